// Building the context on its own thread: a whole record comes back, or a
// compiled-in text that does not parse ends the thread with the unwrap
// report naming the thread and the construction's location.

#include "context/context_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "context/context_texts.h"
#include "context/generate_app_context.h"
#include "trellis/base/panic.h"
#include "trellis/base/semver.h"
#include "trellis/base/thread.h"
#include "trellis/url/url.h"

namespace quillmoor {
namespace {

// Both streams are captured first, so the checks below can show that a successful build prints
// nothing.
TEST(ContextThread, BuildsTheWholeRecordQuietly) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto handle =
      trellis::spawn_named_thread(std::string(kContextThreadName), kContextThreadStackSize, build_context_on_thread);
  ASSERT_TRUE(handle);
  auto outcome = trellis::join_thread(std::move(handle).value());
  // The captures are ended before ASSERT_TRUE, because a failed assertion returns at once and
  // would leave them running.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(outcome);
  const auto& context = outcome.value();
  EXPECT_EQ(context.configuration.app_options.window_definitions.size(), 1u);
  EXPECT_TRUE(context.default_window_icon);
  EXPECT_NE(context.asset_provider, nullptr);
}

TEST(ContextThread, TextsMadeAtRunTimeNeedOnlyLastTheConstruction) {
  // Each text on the heap (past the small-string buffer) and freed when the
  // construction returns, so that a view kept into one is a use after free.
  auto build = [] {
    const std::vector<std::string> storage{
        "Quillmoor Run-Time Edition",          "2.5.0-beta.1+build.7", "com.example.quillmoor.run-time",
        "https://board.quillmoor.example/org/", "http://localhost:4000/", "../run-time-build"};
    // ContextTexts is built from the local strings; the checks below run after the lambda has
    // returned and the strings are gone, so they pass only if the context owns copies.
    return generate_app_context(ContextTexts{storage[0], storage[1], storage[2], storage[3], storage[4], storage[5]});
  };
  auto handle = trellis::spawn_named_thread(std::string(kContextThreadName), kContextThreadStackSize, build);
  ASSERT_TRUE(handle);
  auto outcome = trellis::join_thread(std::move(handle).value());
  ASSERT_TRUE(outcome);
  const auto& context = outcome.value();
  const auto& package = context.package_description;
  EXPECT_EQ(package.package_name, "Quillmoor Run-Time Edition");
  EXPECT_EQ(package.display_name, "Quillmoor Run-Time Edition");
  // The pre-release "-beta.1" and build "+build.7" parts survive the parse and display round trip.
  EXPECT_EQ(trellis::display_form(package.semantic_version), "2.5.0-beta.1+build.7");
  const auto& configuration = context.configuration;
  EXPECT_EQ(configuration.product_name, "Quillmoor Run-Time Edition");
  EXPECT_EQ(configuration.version_text, "2.5.0-beta.1+build.7");
  EXPECT_EQ(configuration.app_identifier, "com.example.quillmoor.run-time");
  const auto& window = configuration.app_options.window_definitions.at(0);
  EXPECT_EQ(window.title, "Quillmoor Run-Time Edition");
  EXPECT_EQ(std::get<trellis::app::ExternalUrl>(window.url).address.href(), "https://board.quillmoor.example/org/");
  ASSERT_TRUE(configuration.build_settings.dev_server_url);
  EXPECT_EQ(configuration.build_settings.dev_server_url->href(), "http://localhost:4000/");
  EXPECT_EQ(std::get<std::filesystem::path>(configuration.build_settings.frontend_directory), "../run-time-build");
}

TEST(ContextThread, ATextThatDoesNotParseEndsTheThreadWithTheUnwrapReport) {
  struct Case {
    const char* name;
    ContextTexts texts;
    // The expected error text comes from the same parser run on the same text, so the table does
    // not hard-code error wording.
    std::string error_debug_form;
  };
  auto url_error = [](std::string_view text) {
    return debug_form(trellis::url::parse_url_text(text).error());
  };
  // Copies the compiled-in texts and applies one change, so each case differs from a good set in a
  // single field.
  auto with = [](auto change) {
    ContextTexts texts = kContextTexts;
    change(texts);
    return texts;
  };
  // Four failures: no scheme, a port above 65535, an empty host, and a version without its patch
  // number.
  const Case cases[] = {
      {"window url without a scheme",
       with([](ContextTexts& t) { t.main_window_url = "www.quillmoor.example/org/index"; }),
       url_error("www.quillmoor.example/org/index")},
      {"window url with a bad port", with([](ContextTexts& t) { t.main_window_url = "https://host:99999/"; }),
       url_error("https://host:99999/")},
      {"development server without a host", with([](ContextTexts& t) { t.dev_server_url = "http://:3000/"; }),
       url_error("http://:3000/")},
      {"version that is not semantic", with([](ContextTexts& t) { t.version_text = "1.0"; }),
       debug_form(trellis::parse_semantic_version("1.0").error())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    auto handle = trellis::spawn_named_thread(std::string(kContextThreadName), kContextThreadStackSize,
                                              [texts = c.texts] { return generate_app_context(texts); });
    ASSERT_TRUE(handle);
    auto outcome = trellis::join_thread(std::move(handle).value());
    // Collected before ASSERT_FALSE, so the capture ends on every path.
    const std::string error_output = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(outcome);
    const std::string message = std::string(trellis::kUnwrapPrefix) + c.error_debug_form;
    EXPECT_EQ(outcome.error().payload, message);
    // Exactly one report line on stderr: the name in quotes is the one the thread was spawned
    // under, then a fixed location, then the same message as the payload.
    EXPECT_EQ(error_output, "thread 'generated trellis context creation' panicked at src\\lib:73:14:\n" + message + "\n");
  }
}

}  // namespace
}  // namespace quillmoor

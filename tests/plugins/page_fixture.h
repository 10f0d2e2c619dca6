#pragma once
// A page of window "main" calling the core plug-ins through the product's
// page-call handling on the headless backend.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shell_fixture.h"

namespace quillmoor::testing_support {

using nlohmann::json;
using trellis::backend::CommandReply;
using trellis::backend::PageCallMessage;

inline constexpr const char* kLocalPage = "trellis://localhost/index.html";
// One address for each remote pattern the capability grants.
inline const std::vector<const char*> kRemotePages = {
    "https://dev.quillmoor.example/board",       "https://qa.quillmoor.example/",
    "https://www.quillmoor.example/org/index",   "https://boards.quillmoor.example/x",
    "trellis://localhost/api/call",              "https://www.quillmoor.example/api/v2",
    "http://localhost:3000/api/dev",
};

class PluginPage : public ShellApp {
 public:
  using ShellApp::ShellApp;

  // The one answer to one call; fails the test when there is not exactly one.
  CommandReply call(const std::string& command, const std::string& arguments = "{}",
                    const std::string& caller = kLocalPage, const std::string& window = "main") {
    PageCallMessage message;
    message.command = command;
    message.arguments = PageCallMessage::Json{arguments};
    return send(std::move(message), caller, window);
  }
  CommandReply call_raw(const std::string& command, std::vector<std::uint8_t> bytes) {
    PageCallMessage message;
    message.command = command;
    message.arguments = PageCallMessage::Raw{std::move(bytes)};
    return send(std::move(message), kLocalPage, "main");
  }
  // The answer's value; fails the test on an error answer.
  json ok(const std::string& command, const std::string& arguments = "{}") {
    CommandReply reply = call(command, arguments);
    EXPECT_TRUE(reply.ok) << command << " " << arguments << ": " << reply.json;
    return json::parse(reply.json, nullptr, false);
  }
  std::string error(const std::string& command, const std::string& arguments = "{}") {
    CommandReply reply = call(command, arguments);
    EXPECT_FALSE(reply.ok) << command << " " << arguments << ": " << reply.json;
    json value = json::parse(reply.json, nullptr, false);
    return value.is_string() ? value.get<std::string>() : reply.json;
  }
  std::size_t resources() const { return state().resources.size(); }

 private:
  CommandReply send(PageCallMessage message, const std::string& caller, const std::string& window) {
    message.callback_id = 1;
    message.error_id = 2;
    message.invoke_key = state().invoke_key;
    message.window_label = window;
    message.webview_label = window;
    message.caller_url = caller;
    auto record = backend->inject_page_call(std::move(message));
    drive();
    EXPECT_EQ(record->replies.size(), 1u);
    EXPECT_TRUE(record->sink_released);
    return record->replies.empty() ? CommandReply{false, "\"no answer\""} : record->replies.front();
  }
};

// The event deliveries the page of window `label` has run since script
// `from`, one per listener, each as its message with the handler's id added.
inline std::vector<json> deliveries(const ShellApp& page, std::size_t from = 0, const std::string& label = "main") {
  const std::string prefix = "window.__TRELLIS_INTERNALS__.runEventListeners(";
  std::vector<json> found;
  const auto& scripts = page.backend->window(label)->evaluated_scripts;
  for (std::size_t i = from; i < scripts.size(); ++i) {
    const std::string& script = scripts[i];
    if (script.rfind(prefix, 0) != 0) continue;
    // The arguments are JSON values: event, payload, [[handler, id], ...].
    json arguments = json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 2) + "]",
                                 nullptr, false);
    EXPECT_TRUE(arguments.is_array() && arguments.size() == 3) << script.substr(0, 200);
    if (!arguments.is_array() || arguments.size() != 3) continue;
    for (const json& listener : arguments[2]) {
      found.push_back(
          {{"event", arguments[0]}, {"id", listener[1]}, {"payload", arguments[1]}, {"handler", listener[0]}});
    }
  }
  return found;
}

// A call that must fail, and the start of its error text.
struct ErrorCase {
  std::string command;
  std::string arguments;
  std::string error;  // the whole text unless `prefix_only`
  bool prefix_only = false;
};

inline void expect_errors(PluginPage& page, const std::vector<ErrorCase>& cases) {
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.command + " " + test_case.arguments.substr(0, 120));
    std::string error = page.error(test_case.command, test_case.arguments);
    if (test_case.prefix_only) {
      EXPECT_EQ(error.substr(0, test_case.error.size()), test_case.error) << error;
    } else {
      EXPECT_EQ(error, test_case.error);
    }
  }
}

}  // namespace quillmoor::testing_support

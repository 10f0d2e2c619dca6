#include "trellis/acl/page_call_decision.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "context/access_table.h"
#include "context/manifests.h"
#include "trellis/url/url.h"
#include "parsed_url.h"

namespace trellis::acl {
namespace {

LocalPageRules rules_for(std::string_view app_page_origin, std::string_view base_address) {
  return LocalPageRules{parsed(app_page_origin), parsed(base_address), {"asset", "trellis"}};
}

struct ClassifyCase {
  const char* request_url;
  bool local;
};

TEST(PageCallDecisionTest, ClassifiesTheCaller) {
  // Our backend: the pages' origin is also the base address (the front end
  // is a directory).
  const LocalPageRules ours = rules_for("trellis://localhost", "trellis://localhost");
  const ClassifyCase our_cases[] = {
      {"trellis://localhost", true},
      {"trellis://localhost/index.html?x#y", true},
      {"trellis://localhost:8080/", true},  // scheme and host decide
      {"trellis://asset.localhost/", true},
      {"trellis://other.localhost/", false},  // not a registered protocol
      {"trellis://asset.quillmoor.example/", false},
      {"trellis://localhost.quillmoor.example/", false},
      {"trellis://ASSET.localhost/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"http://localhost:3000/", false},
      {"https://www.quillmoor.example/", false},
  };
  for (const ClassifyCase& c : our_cases) {
    EXPECT_EQ(classify_caller(parsed(c.request_url), ours).is_local(), c.local) << c.request_url;
  }

  // A front end served from an address: scheme, host and port must all fit.
  const LocalPageRules served = rules_for("trellis://localhost", "http://localhost:3000");
  const ClassifyCase served_cases[] = {
      {"http://localhost:3000/", true},
      {"http://localhost:3000/board/1", true},
      {"http://localhost:3001/", false},
      {"http://localhost/", false},
      {"https://localhost:3000/", false},
      {"http://127.0.0.1:3000/", false},
      {"trellis://localhost/", true},
  };
  for (const ClassifyCase& c : served_cases) {
    EXPECT_EQ(classify_caller(parsed(c.request_url), served).is_local(), c.local) << c.request_url;
  }

  // The http form of the pages' origin, where the registered protocols'
  // hosts are reachable names: only the loopback domain counts.
  const LocalPageRules http_form = rules_for("http://trellis.localhost", "http://trellis.localhost");
  const ClassifyCase http_cases[] = {
      {"http://trellis.localhost/", true},
      {"http://asset.localhost/", true},
      {"http://asset.attacker.example/", false},
      {"http://trellis.attacker.example/", false},
      {"https://asset.localhost/", false},
  };
  for (const ClassifyCase& c : http_cases) {
    EXPECT_EQ(classify_caller(parsed(c.request_url), http_form).is_local(), c.local) << c.request_url;
  }

  const CallerOrigin caller = classify_caller(parsed("https://www.quillmoor.example/org"), ours);
  ASSERT_NE(caller.caller_url(), nullptr);
  EXPECT_EQ(caller.caller_url()->href(), "https://www.quillmoor.example/org");
}

TEST(PageCallDecisionTest, SplitsTheCommandText) {
  const std::pair<const char*, CommandTarget> cases[] = {
      {"plugin:window|title", PluginCommand{"window", "title"}},
      {"plugin:window|title|more", PluginCommand{"window", "title"}},
      {"plugin:window|", PluginCommand{"window", ""}},
      {"plugin:window", PluginCommand{"window", ""}},
      {"plugin:|title", PluginCommand{"", "title"}},
      {"plugin:", PluginCommand{"", ""}},
      {"plugin:__TRELLIS_CHANNEL__|fetch", PluginCommand{"__TRELLIS_CHANNEL__", "fetch"}},
      {"my_custom_command", AppCommand{"my_custom_command"}},
      {"Plugin:window|title", AppCommand{"Plugin:window|title"}},
      {"plugin window|title", AppCommand{"plugin window|title"}},
      {" plugin:window|title", AppCommand{" plugin:window|title"}},
      {"", AppCommand{""}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(split_command_text(text), expected) << text;
  }
}

CommandAuthority product_authority(bool with_app_manifest) {
  ManifestMap manifests = quillmoor::build_manifest_map();
  ResolvedAccessTable table = quillmoor::build_resolved_access_table(manifests);
  if (with_app_manifest) (void)manifests.insert("__app-acl__", PermissionManifest{});
  return build_command_authority(std::move(manifests), std::move(table));
}

struct GateCase {
  const char* command;
  const char* window_label;
  const char* request_url;
  bool admitted;
  std::size_t grants = 0;  // of an admitted call
};

void check_gate(const CommandAuthority& authority, const GateCase& c) {
  SCOPED_TRACE(std::string(c.command) + " in '" + c.window_label + "' from " + c.request_url);
  std::mutex lock;
  const LocalPageRules rules = rules_for("trellis://localhost", "trellis://localhost");
  auto decision = decide_page_call(lock, authority, rules, parsed(c.request_url),
                                   {c.command, c.window_label, c.window_label});
  ASSERT_EQ(decision.is_ok(), c.admitted)
      << (decision ? std::string("admitted") : decision.error().message);
  if (decision) {
    const auto& grants = decision.value().grants;
    EXPECT_EQ(grants ? grants->size() : 0u, c.grants);
    EXPECT_EQ(decision.value().target, split_command_text(c.command));
  } else {
    EXPECT_EQ(decision.error().message, "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

TEST(PageCallDecisionTest, GatesPluginCommandsOnTheirGrants) {
  const CommandAuthority authority = product_authority(false);
  const GateCase cases[] = {
      {"plugin:window|title", "main", "trellis://localhost", true, 1},
      {"plugin:window|title", "main", "https://www.quillmoor.example", true, 2},
      {"plugin:window|title", "Main", "trellis://localhost", false},
      {"plugin:window|title", "main2", "https://www.quillmoor.example", false},
      {"plugin:window|title", "main", "http://localhost:3000", false},
      {"plugin:window|title", "main", "https://www.quillmoor.example.attacker.test", false},
      {"plugin:window|set_title", "main", "trellis://localhost", false},
      {"plugin:shell|open", "main", "trellis://localhost", false},
      {"plugin:notification|notify", "main", "trellis://localhost", false},
      {"plugin:log|log", "main", "trellis://localhost", false},
      {"plugin:window", "main", "trellis://localhost", false},
      {"plugin:window|title|x", "main", "trellis://localhost", false},
      {"plugin:WINDOW|title", "main", "trellis://localhost", false},
      {"plugin:my_custom_command", "main", "trellis://localhost", false},
      // The channel's fetch passes without any grant, from anywhere.
      {"plugin:__TRELLIS_CHANNEL__|fetch", "main", "trellis://localhost", true, 0},
      {"plugin:__TRELLIS_CHANNEL__|fetch", "other", "https://attacker.test", true, 0},
      {"plugin:__trellis_channel__|fetch", "main", "trellis://localhost", false},
      {"plugin:__TRELLIS_CHANNEL__|fetch|x", "main", "trellis://localhost", false},
      // Application commands are not gated: the command table answers them,
      // or the caller reports them not found.
      {"my_custom_command", "main", "trellis://localhost", true, 0},
      {"my_custom_command", "other", "https://attacker.test", true, 0},
      {"Plugin:window|title", "main", "trellis://localhost", true, 0},
      {"no_such_command", "main", "trellis://localhost", true, 0},
  };
  for (const GateCase& c : cases) check_gate(authority, c);
}

TEST(PageCallDecisionTest, AnAppManifestGatesApplicationCommandsToo) {
  const CommandAuthority authority = product_authority(true);
  const GateCase cases[] = {
      {"my_custom_command", "main", "trellis://localhost", false},
      {"Plugin:window|title", "main", "trellis://localhost", false},
      {"plugin:window|title", "main", "trellis://localhost", true, 1},
      {"plugin:__TRELLIS_CHANNEL__|fetch", "main", "trellis://localhost", true, 0},
  };
  for (const GateCase& c : cases) check_gate(authority, c);
}

// Whether another thread waits for `lock`. glibc marks a contended mutex
// by setting its futex word to 2 before the waiter sleeps, so this says
// that a thread is blocked in lock() and not merely on its way there.
bool has_waiter(std::mutex& lock) {
  return __atomic_load_n(&lock.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2;
}

TEST(PageCallDecisionTest, AsksTheAuthorityUnderItsLock) {
  const CommandAuthority authority = product_authority(false);
  const LocalPageRules rules = rules_for("trellis://localhost", "trellis://localhost");
  const url::Url request_url = parsed("trellis://localhost");
  std::mutex lock;
  std::atomic<bool> decided{false};

  std::unique_lock<std::mutex> held(lock);
  std::thread caller([&] {
    auto decision = decide_page_call(lock, authority, rules, request_url,
                                     {"plugin:window|title", "main", "main"});
    EXPECT_TRUE(decision);
    decided = true;
  });
  // The caller must come to wait for the lock, however slowly it starts; a
  // decision taken without the lock would end the wait first.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_waiter(lock) && !decided && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_TRUE(has_waiter(lock));
  EXPECT_FALSE(decided);
  held.unlock();
  caller.join();
  EXPECT_TRUE(decided);
  // Released again once the decision is made.
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace trellis::acl

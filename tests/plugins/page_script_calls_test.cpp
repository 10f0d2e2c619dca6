// The page scripts against the native side, both real: node runs the
// scripts the core injects into a page (page_script_calls.mjs) and uses
// every module as a page would; each call its bridge makes is read here by
// the bridge reader and answered by the page-call handling of the product's
// application on the headless backend. What one side sends, the other must
// read: a call is answered, or refused by the access gate or by a plug-in
// that has no commands yet, never with an error about its arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "page_fixture.h"
#include "trellis/app/bridge_protocol.h"

extern char** environ;

namespace quillmoor::testing_support {
namespace {

// node running the page, a JSON line each way; ended by its PID.
class PageProcess {
 public:
  explicit PageProcess(const std::string& transport) {
    // The page may end while an answer is on its way.
    ::signal(SIGPIPE, SIG_IGN);
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string script = std::string(QUILLMOOR_SOURCE_DIR) + "/tests/plugins/page_script_calls.mjs";
    std::vector<char*> argv = {const_cast<char*>(QUILLMOOR_NODE), const_cast<char*>(script.c_str()),
                               const_cast<char*>(transport.c_str()), nullptr};
    if (::posix_spawn(&pid_, QUILLMOOR_NODE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
  }
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;
  ~PageProcess() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void send(const json& line) {
    const std::string text = line.dump() + "\n";
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t written = ::write(to_, text.data() + at, text.size() - at);
      if (written <= 0) return;
      at += static_cast<std::size_t>(written);
    }
  }
  // The next line, or none when the page ended or said nothing for a while.
  std::optional<json> receive() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        json line = json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{from_, POLLIN, 0};
      if (::poll(&ready, 1, 30'000) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// The refusals that say nothing about the arguments: the access gate's, and
// that of a plug-in whose commands are not built yet.
bool refused_before_the_arguments(const std::string& command, const std::string& error) {
  return error == "Command " + command + " not allowed by ACL" || error == command + " is not available";
}

// The plug-ins the application grants pages nothing of, or that have no
// commands yet: their calls are refused, never answered.
bool refused_plugin(const std::string& command) {
  for (const char* prefix : {"plugin:log|", "plugin:notification|", "plugin:shell|"}) {
    if (command.starts_with(prefix)) return true;
  }
  return false;
}

using CallRead = trellis::Result<trellis::backend::PageCallMessage, trellis::app::BridgeReadError>;

// Reads one call as the backend of its transport would: a posted message's
// text with the posting page's URL, or a request with the Origin header the
// web engine adds and the shown page's URL.
CallRead read_call(const json& line) {
  if (line.contains("post")) {
    return trellis::app::read_bridge_message(line["post"].get<std::string>(), kLocalPage, "main", "main");
  }
  const json& request = line["request"];
  std::vector<std::string> texts;
  for (const json& header : request["headers"]) {
    texts.push_back(header[0].get<std::string>());
    texts.push_back(header[1].get<std::string>());
  }
  texts.push_back("Origin");
  texts.push_back("trellis://localhost");
  std::vector<trellis::app::BridgeRequest::Header> headers;
  for (std::size_t i = 0; i < texts.size(); i += 2) headers.push_back({texts[i], texts[i + 1]});
  std::vector<std::uint8_t> body;
  if (request.contains("text")) {
    const std::string text = request["text"];
    body.assign(text.begin(), text.end());
  } else {
    body = request["bytes"].get<std::vector<std::uint8_t>>();
  }
  const std::string url = request["url"];
  const std::string method = request["method"];
  return trellis::app::read_bridge_request({url, method, headers, std::move(body)}, "main", "main");
}

class PageScriptCalls : public ::testing::TestWithParam<const char*> {};

TEST_P(PageScriptCalls, EveryCallIsReadAndReachesItsCommand) {
  if (std::string_view(QUILLMOOR_NODE).empty()) GTEST_SKIP() << "node not found";
  const std::string transport = GetParam();
  PluginPage page;
  page.backend->set_cursor(PhysicalPoint{20, 30});
  PageProcess node(transport);
  ASSERT_TRUE(node.started());
  node.send({{"scripts", page.main_window().init_scripts}});
  std::size_t scripts_seen = page.main_window().evaluated_scripts.size();
  std::set<std::string> answered;
  std::optional<json> done;
  while (!done) {
    std::optional<json> line = node.receive();
    ASSERT_TRUE(line && line->is_object()) << "the page ended without saying it was done";
    if (line->contains("done")) {
      done = (*line)["done"];
      break;
    }
    CallRead call = read_call(*line);
    ASSERT_TRUE(call) << call.error().message << "\n" << line->dump();
    const std::string command = call.value().command;
    SCOPED_TRACE(command);
    auto record = page.backend->inject_page_call(std::move(call).value());
    page.drive();
    ASSERT_EQ(record->replies.size(), 1u);
    const CommandReply reply = record->replies.front();
    const json value = json::parse(reply.json, nullptr, false);
    if (refused_plugin(command)) {
      EXPECT_FALSE(reply.ok) << reply.json;
      EXPECT_TRUE(value.is_string() && refused_before_the_arguments(command, value.get<std::string>())) << reply.json;
    } else if (!reply.ok) {
      // What the capability does not grant (the drag region's command).
      EXPECT_TRUE(value.is_string() && refused_before_the_arguments(command, value.get<std::string>()))
          << reply.json << "\n" << line->dump();
    } else {
      answered.insert(command);
    }
    json answer{{"scripts", json::array()}};
    const auto& scripts = page.main_window().evaluated_scripts;
    for (; scripts_seen < scripts.size(); ++scripts_seen) answer["scripts"].push_back(scripts[scripts_seen]);
    if (transport == "message") {
      answer["reply"] = trellis::app::bridge_message_reply(reply);
    } else {
      answer["ok"] = reply.ok;
      answer["body"] = reply.json;
    }
    node.send(answer);
  }
  EXPECT_EQ((*done)["failures"], json::array());
  // Removing a notification listener needs one, and registering is refused.
  EXPECT_EQ((*done)["unreached"], json::array({"plugin:notification|remove_listener"}));
  // The log module's listener, through the event commands.
  EXPECT_TRUE(answered.contains("plugin:event|listen") && answered.contains("plugin:event|unlisten"));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, PageScriptCalls, ::testing::Values("message", "request"));

}  // namespace
}  // namespace quillmoor::testing_support

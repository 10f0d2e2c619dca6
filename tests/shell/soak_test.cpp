// Many calls, clicks and close requests from four threads while the loop
// runs: every call with a valid key answered exactly once, none with a wrong
// key, the window still open, the loop ending cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "shell_fixture.h"

namespace quillmoor::testing_support {
namespace {

using trellis::backend::PageCallMessage;
using trellis::backend::Transport;

// Runs the shell's loop on the test thread while a driver thread starts four workers that inject
// page calls, tray clicks and close requests into the headless backend, then selects the quit menu
// item once all of them have joined. Each injected call keeps its record, so after the loop ends
// the test checks every call's replies and counts lines in the captured stdout and stderr against
// what was sent.
TEST(Soak, TenThousandCallsAThousandClicksAndAHundredClosesFromFourThreads) {
  ShellApp shell;
  shell.backend->set_run_until_idle(false);
  const std::string key = shell.state().invoke_key;
  // Clicks come every 2500 / 250 = 10th call (i = 0, 10, ..., 2490) and closes every 2500 / 25 =
  // 100th call, so each thread sends 250 clicks and 25 closes.
  constexpr int kThreads = 4, kCallsPerThread = 2500, kClicksPerThread = 250, kClosesPerThread = 25;
  struct Sent {
    std::shared_ptr<const headless::PageCallRecord> record;
    bool valid_key;
    bool custom;
  };
  // One list per worker, each written only by its own thread, so the pushes need no lock.
  std::vector<std::vector<Sent>> sent(kThreads);
  const PhysicalRect rect = shell.tray_rect();
  const std::string tray = shell.tray_id();

  ::testing::internal::CaptureStdout();
  std::thread driver([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < kCallsPerThread; ++i) {
          PageCallMessage call;
          // i % 10 == 9 gives every tenth call a wrong key: 250 per thread, 1000 in all.
          bool valid = i % 10 != 9;
          bool custom = i % 3 != 2;
          call.command = custom ? "my_custom_command" : "plugin:window|my_custom_command";
          // The wrong key drops the first character of the valid one and appends "x", so it keeps
          // the key's length.
          call.invoke_key = valid ? key : key.substr(1) + "x";
          call.window_label = call.webview_label = "main";
          call.caller_url = i % 2 ? "trellis://localhost/" : "https://www.quillmoor.example/org/index";
          call.transport = i % 2 ? Transport::kRequest : Transport::kPostedMessage;
          sent[t].push_back({shell.backend->inject_page_call(std::move(call)), valid, custom});
          if (i % (kCallsPerThread / kClicksPerThread) == 0) {
            shell.backend->inject_tray_input(tray, {TrayInput::Kind::kButtonDown, MouseButton::kLeft, PhysicalPoint{801, 1}, rect});
            shell.backend->inject_tray_input(tray, {TrayInput::Kind::kButtonUp, MouseButton::kLeft, PhysicalPoint{801, 1}, rect});
          }
          if (i % (kCallsPerThread / kClosesPerThread) == 0) shell.backend->inject_close_request("main");
        }
      });
    }
    for (auto& worker : workers) worker.join();
    // Sent only after every worker has joined, so every call, click and close is injected before
    // the quit.
    shell.backend->inject_menu_selection("quit");
  });
  ::testing::internal::CaptureStderr();
  auto outcome = shell.drive();
  driver.join();
  std::string errors = ::testing::internal::GetCapturedStderr();
  std::string output = ::testing::internal::GetCapturedStdout();

  EXPECT_TRUE(outcome.ended);
  int answered_custom = 0, wrong_keys = 0;
  for (const auto& thread_sent : sent) {
    ASSERT_EQ(thread_sent.size(), std::size_t(kCallsPerThread));
    for (const auto& call : thread_sent) {
      EXPECT_TRUE(call.record->sink_released);
      if (!call.valid_key) {
        EXPECT_TRUE(call.record->replies.empty());
        ++wrong_keys;
        continue;
      }
      ASSERT_EQ(call.record->replies.size(), 1u);
      EXPECT_EQ(call.record->replies[0].ok, call.custom);
      answered_custom += call.custom;
    }
  }
  auto lines_with = [&](std::string_view text) {
    std::size_t count = 0;
    // Searching again from at + 1 counts every occurrence of the text in the output.
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(lines_with("I was invoked from JavaScript!\n"), std::size_t(answered_custom));
  EXPECT_EQ(lines_with("button: Left, button_state: Down }\n"), std::size_t(kThreads * kClicksPerThread));
  EXPECT_EQ(lines_with("quit menu item was clicked\n"), 1u);
  // Each rejected wrong-key call is expected to write exactly one line to stderr.
  EXPECT_EQ(std::size_t(std::count(errors.begin(), errors.end(), '\n')), std::size_t(wrong_keys));
  // A hundred close requests must not destroy the main window.
  EXPECT_FALSE(shell.main_window().destroyed);
}

}  // namespace
}  // namespace quillmoor::testing_support

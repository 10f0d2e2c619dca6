// Other threads against the running loop: posts, window operations and the
// loop's end.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "shell_fixture.h"
#include "trellis/app/quit_signals.h"
#include "trellis/app/windows.h"

namespace quillmoor::testing_support {
namespace {

// Runs the loop on this thread (the main thread) until it ends, while
// `others` runs on another thread.
trellis::app::LoopOutcome run_while(ShellApp& shell, std::function<void()> others) {
  shell.backend->set_run_until_idle(false);
  std::thread other(std::move(others));
  auto outcome = shell.drive();
  other.join();
  return outcome;
}

TEST(LoopThreads, PostsFromFourThreadsArriveInEachProducersOrder) {
  ShellApp shell;
  constexpr int kPerThread = 20000;
  std::array<int, 4> next{};  // loop thread only
  int out_of_order = 0;
  auto handle = shell.handle();
  auto outcome = run_while(shell, [&] {
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kPerThread; ++i) {
          ASSERT_TRUE(trellis::app::post_to_event_loop(handle, [&, p, i] {
            if (next[p] != i) ++out_of_order;
            next[p] = i + 1;
          }));
        }
      });
    }
    for (auto& producer : producers) producer.join();
    trellis::app::exit_application(handle, 3);
  });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);  // whatever code was asked for
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(next, (std::array<int, 4>{kPerThread, kPerThread, kPerThread, kPerThread}));
  EXPECT_FALSE(trellis::app::post_to_event_loop(handle, [] {}));
}

TEST(LoopThreads, WindowOperationsFromOtherThreadsArePostedAndFailOnceTheLoopHasEnded) {
  ShellApp shell;
  auto window = *trellis::app::find_window_by_label(shell.handle(), "main");
  auto outcome = run_while(shell, [&] {
    EXPECT_TRUE(trellis::app::minimise_window(window));
    trellis::app::exit_application(shell.handle(), 0);
  });
  EXPECT_TRUE(outcome.ended);
  EXPECT_TRUE(shell.main_window().minimised);
  std::thread late([&] {
    EXPECT_FALSE(trellis::app::show_window(window));
    EXPECT_FALSE(trellis::app::focus_window(window));
  });
  late.join();
}

TEST(LoopThreads, AListenerAddedFromAnotherThreadTakesEffectOnALaterTurn) {
  ShellApp shell;
  auto window = *trellis::app::find_window_by_label(shell.handle(), "main");
  int close_requests = 0;  // loop thread only
  ::testing::internal::CaptureStdout();
  auto outcome = run_while(shell, [&] {
    trellis::app::add_window_event_listener(window, [&](const trellis::app::WindowEvent& event) {
      if (std::holds_alternative<trellis::app::WindowCloseRequest>(event)) ++close_requests;
    });
    // Posted after the registration, so handled after it.
    trellis::app::post_to_event_loop(shell.handle(), [&] {
      shell.backend->inject_close_request("main");
      shell.backend->inject_menu_selection("quit");
    });
  });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(close_requests, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quit menu item was clicked\n");
}

// The end of the application races the threads that post to it and the
// quit signal's handler: neither may wake a backend already gone.
TEST(LoopThreads, AnApplicationDestroyedWhileFourThreadsPostAndSignalsArrive) {
  std::atomic<bool> signalling{true};
  std::thread signaller;
  for (int round = 0; round < 100; ++round) {
    ShellApp shell;
    // Once an application has put the quit handlers in place.
    if (!signaller.joinable()) {
      signaller = std::thread([&] {
        while (signalling) {
          ::raise(SIGHUP);
          std::this_thread::yield();
        }
      });
    }
    auto handle = shell.handle();
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&] {
        while (trellis::app::post_to_event_loop(handle, [] {})) ++posted;
      });
    }
    // Each turn that finds the queue empty makes the next post wake. A quit
    // signal may end the loop first.
    while (posted < 100 && !shell.drive().ended) {
    }
    shell.app.reset();
    for (auto& poster : posters) poster.join();
    EXPECT_FALSE(trellis::app::post_to_event_loop(handle, [] {}));
  }
  signalling = false;
  signaller.join();
  (void)trellis::app::take_quit_signal();  // the next test starts without one
}

TEST(LoopThreads, ASignalQuitsTheRunningLoop) {
  ShellApp shell;
  auto outcome = run_while(shell, [] { ::raise(SIGTERM); });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
}  // namespace quillmoor::testing_support

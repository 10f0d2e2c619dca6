// The test program built from the product's sources, run as a process: its
// exit status, standard output and standard error on each road out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "src/lib/context_handover.h"

namespace quillmoor {
namespace {

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
  return text;
}

// Standard streams the program starts without.
enum Closed : unsigned { kNoneClosed = 0, kStdoutClosed = 1, kStderrClosed = 2 };

// Runs the program with QUILLMOOR_TEST_FAULT=fault. With `signal_after`,
// sends that signal once the program has written its first line.
Finished run_program(const char* fault, int signal_after = 0, unsigned closed = kNoneClosed) {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(::pipe(out_pipe), 0);
  EXPECT_EQ(::pipe(err_pipe), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (closed & kStdoutClosed) ::close(1);
    if (closed & kStderrClosed) ::close(2);
    ::setenv("QUILLMOOR_TEST_FAULT", fault, 1);
    ::execl(QUILLMOOR_HEADLESS_PROGRAM, QUILLMOOR_HEADLESS_PROGRAM, "--ignored-argument", nullptr);
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Finished finished;
  std::thread errors([&] { finished.err = read_all(err_pipe[0]); });
  if (signal_after) {
    char first;
    if (::read(out_pipe[0], &first, 1) == 1) finished.out += first;
    while (finished.out.back() != '\n' && ::read(out_pipe[0], &first, 1) == 1) finished.out += first;
    ::kill(child, signal_after);
  }
  finished.out += read_all(out_pipe[0]);
  errors.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  return finished;
}

constexpr const char* kRightClickLines =
    "left unhandled event Click { id: TrayIconId(\"1\"), position: PhysicalPosition { x: 810.0, y: 12.0 }, rect: "
    "Rect { position: Physical(PhysicalPosition { x: 800, y: 0 }), size: Physical(PhysicalSize { width: 24, height: "
    "24 }) }, button: Right, button_state: Down }\n"
    "left unhandled event Click { id: TrayIconId(\"1\"), position: PhysicalPosition { x: 810.0, y: 12.0 }, rect: "
    "Rect { position: Physical(PhysicalPosition { x: 800, y: 0 }), size: Physical(PhysicalSize { width: 24, height: "
    "24 }) }, button: Right, button_state: Up }\n";

constexpr const char* kLeftDownLine =
    "left unhandled event Click { id: TrayIconId(\"1\"), position: PhysicalPosition { x: 810.0, y: 12.0 }, rect: "
    "Rect { position: Physical(PhysicalPosition { x: 800, y: 0 }), size: Physical(PhysicalSize { width: 24, height: "
    "24 }) }, button: Left, button_state: Down }\n";

struct OrderlyEnd {
  const char* fault;
  std::string out;
};

TEST(ExitRoads, EveryOrderlyEndIsStatusZero) {
  const OrderlyEnd cases[] = {
      {"quit", std::string(kRightClickLines) + "quit menu item was clicked\n"},
      {"close-click", std::string(kLeftDownLine) + "quit menu item was clicked\n"},
      {"last-window", ""},
      // Window events other than a close leave no line and no minimise.
      {"window-events", "quit menu item was clicked\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.fault);
    Finished run = run_program(test_case.fault);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, test_case.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ExitRoads, TheSystemsQuitSignalsEndWithZero) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Finished run = run_program("wait", signal_number);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "waiting\n");
    EXPECT_EQ(run.err, "");
  }
}

// A failure: status 101, nothing on standard output, and standard error as
// one report (its location left open) and, for the context, the step's line.
struct Failure {
  const char* fault;
  std::string err_start;
  std::string err_end;
};

TEST(ExitRoads, EveryFailureIsStatus101WithOneReport) {
  const Failure cases[] = {
      {"setup", "thread 'main' panicked at ",
       ":\nFailed to setup app: error encountered during setup hook: the settings of plugin shell must be an object, "
       "not number\n"},
      {"assembly", "thread 'main' panicked at src/lib/run.cpp:",
       ":\nerror while running trellis application: PluginInitialisation { subject: \"path\", message: \"the "
       "settings of plugin path must be an object, not number\" }\n"},
      {"context", "thread 'generated trellis context creation' panicked at ",
       "\n" + std::string(kContextPanicMessage) + "\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.fault);
    Finished run = run_program(test_case.fault);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(test_case.err_start)) << run.err;
    EXPECT_TRUE(run.err.ends_with(test_case.err_end)) << run.err;
    EXPECT_EQ(run.err.find("panicked at", test_case.err_start.size()), std::string::npos) << run.err;
  }
}

// As some launchers start a program: the lines meant for a closed stream are
// lost, and nothing else changes.
TEST(ExitRoads, AClosedStandardStreamChangesNoRoad) {
  struct Road {
    const char* fault;
    int signal_after;
  };
  const Road roads[] = {{"quit", 0},        {"close-click", 0}, {"last-window", 0},
                        {"wait", SIGTERM},  {"setup", 0},       {"context", 0}};
  const unsigned closings[] = {kStdoutClosed, kStderrClosed, kStdoutClosed | kStderrClosed};
  for (const Road& road : roads) {
    const Finished open = run_program(road.fault, road.signal_after);
    for (unsigned closed : closings) {
      // Without standard output the test cannot see when to signal.
      if (road.signal_after != 0 && (closed & kStdoutClosed)) continue;
      SCOPED_TRACE(std::string(road.fault) + " with closed streams " + std::to_string(closed));
      const Finished run = run_program(road.fault, road.signal_after, closed);
      EXPECT_EQ(run.status, open.status);
      EXPECT_EQ(run.out, closed & kStdoutClosed ? "" : open.out);
      EXPECT_EQ(run.err, closed & kStderrClosed ? "" : open.err);
    }
  }
}

}  // namespace
}  // namespace quillmoor

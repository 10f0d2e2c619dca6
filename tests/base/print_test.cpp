/*
 * Tests print_line and print_error_line. RedirectedStdout points file descriptor 1 at a pipe, at
 * /dev/full or at nothing, and the test then reads back what arrived. The cases cover plain
 * output, lines that stay whole under concurrent writers, silent discard when stdout is closed,
 * panics that carry the OS error when a write fails, and stderr output.
 */
#include "trellis/base/print.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace trellis {
namespace {

// Points standard output at another file for the life of the object.
class RedirectedStdout {
 public:
  // saved_ keeps a duplicate of the real stdout so the destructor can restore it. The stdio buffer
  // is flushed before the swap so earlier buffered text lands in the old target. A negative fd
  // closes stdout outright.
  explicit RedirectedStdout(int fd) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    if (fd < 0) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(fd, STDOUT_FILENO);
    }
  }
  ~RedirectedStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Loops until read returns 0 (end of file) or -1. End of file comes only after every write end of
// the pipe is closed, so callers close theirs first or this blocks forever.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(PrintLineTest, WritesTheTextAndALineFeed) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  {
    RedirectedStdout redirect(pipe_fds[1]);
    print_line("quit menu item was clicked");
    print_line("");
  }
  ::close(pipe_fds[1]);
  // The empty string still yields its line feed, so two calls give the text, a line feed, and a
  // second lone line feed.
  EXPECT_EQ(drain(pipe_fds[0]), "quit menu item was clicked\n\n");
  ::close(pipe_fds[0]);
}

TEST(PrintLineTest, LinesFromManyThreadsStayWhole) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::string output;
  // The reader drains the pipe while the writers run, so writers never wait on a full pipe that
  // nobody is emptying.
  std::thread reader([&] { output = drain(pipe_fds[0]); });
  const std::string line(1000, 'x');
  {
    RedirectedStdout redirect(pipe_fds[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&line] {
        for (int i = 0; i < 50; ++i) print_line(line);
      });
    }
    for (auto& writer : writers) writer.join();
  }
  ::close(pipe_fds[1]);
  reader.join();
  ::close(pipe_fds[0]);
  // 4 threads × 50 lines × (1000 + 1) bytes = 200200 bytes.
  ASSERT_EQ(output.size(), 200 * (line.size() + 1));
  // The loop steps in 1001-byte chunks, so any line split by another thread's write would misalign
  // some chunk.
  for (std::size_t at = 0; at < output.size(); at += line.size() + 1) {
    ASSERT_EQ(output.substr(at, line.size() + 1), line + "\n") << "at " << at;
  }
}

TEST(PrintLineTest, ClosedStandardOutputDiscardsSilently) {
  // With -1, stdout is closed, and print_line must return quietly rather than throw.
  RedirectedStdout redirect(-1);
  EXPECT_NO_THROW(print_line("nobody hears this"));
}

TEST(PrintLineTest, FailingAttachedOutputPanicsWithTheError) {
  struct Case {
    const char* what;
    std::string expected;
  };
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored just above, so writing to a pipe with no reader fails with EPIPE instead of
  // killing the process.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // a reader that went away
  // Every write to /dev/full fails with ENOSPC.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Each expected message is "failed printing to stdout: " followed by the OsError display form
  // for errno 32 and errno 28.
  const std::pair<int, std::string> cases[] = {
      {pipe_fds[1], "failed printing to stdout: Broken pipe (os error 32)"},
      {full, "failed printing to stdout: No space left on device (os error 28)"},
  };
  for (const auto& [fd, expected] : cases) {
    testing::internal::CaptureStderr();
    std::string message;
    {
      RedirectedStdout redirect(fd);
      try {
        print_line("lost");
      } catch (const Panic& raised) {
        message = raised.message();
      }
    }
    // Stderr is read only after the redirect has ended and stdout has been restored.
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, expected);
    EXPECT_NE(report.find(expected), std::string::npos) << report;
    // The report names the caller, not the printing code.
    EXPECT_NE(report.find("print_test.cpp"), std::string::npos) << report;
  }
  ::close(pipe_fds[1]);
  ::close(full);
}

TEST(PrintErrorLineTest, WritesToStandardErrorAndNeverPanics) {
  testing::internal::CaptureStderr();
  print_error_line("context failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "context failed\n");
}

}  // namespace
}  // namespace trellis

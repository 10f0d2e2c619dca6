/*
 * Death tests for run_main and exit_process, each run in a child process and judged by its exit
 * status or killing signal and by a regex over its stderr. The cases cover status 0 on return,
 * status 101 after a panic with exactly one report, the process name, flushing of buffered stdout,
 * stack-overflow reports that end in SIGSEGV, the alternate signal stack's size, and aborting on
 * failed allocation. Death tests match only stderr, so stdout checks pass through a file in /tmp
 * named after the parent's process id.
 */
#include "trellis/base/start_routine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <new>
#include <string>

#include "trellis/base/panic.h"
#include "trellis/base/print.h"
#include "trellis/base/signal_stack.h"
#include "trellis/base/thread.h"

namespace trellis {
namespace {

class StartRoutineTest : public testing::Test {
 protected:
  // The threadsafe style starts the child by re-running the test binary instead of forking the
  // current process, which matters because these tests spawn threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartRoutineTest, StatusZeroWhenMainReturns) {
  // std::_Exit hands run_main's status straight to the OS without further cleanup, so the status
  // checked is run_main's own. The empty regex accepts any stderr.
  EXPECT_EXIT(std::_Exit(run_main([] { print_line("ran"); })), testing::ExitedWithCode(0), "");
}

TEST_F(StartRoutineTest, StatusHundredAndOneAfterAPanicAndOneReportOnTheMainThread) {
  // In the regex, "src\\\\lib" matches the single backslash. ^ and $ require stderr to hold one
  // report and nothing else.
  EXPECT_EXIT(std::_Exit(run_main([] { panic("setup failed", SourceLocation{"src\\lib", 9, 3}); })),
              testing::ExitedWithCode(101), "^thread 'main' panicked at src\\\\lib:9:3:\nsetup failed\n$");
}

// Tools that list processes read the main thread's system name: it stays
// the program's, while reports still name the thread "main".
TEST_F(StartRoutineTest, TheProcessKeepsTheProgramsNameAndReportsSayMain) {
  EXPECT_EXIT(std::_Exit(run_main([] {
                std::ifstream comm_file("/proc/self/comm");
                std::string comm;
                std::getline(comm_file, comm);
                // Linux keeps at most 15 bytes of a thread's system name, so the program name is
                // cut the same way before comparing.
                const std::string program = std::string(program_invocation_short_name).substr(0, 15);
                print_error_line(comm == program ? "comm is the program's" : "comm is " + comm);
                // The regex only requires that the report follow the line above and begin with the
                // main thread's header.
                panic("named");
              })),
              testing::ExitedWithCode(101), "^comm is the program's\nthread 'main' panicked at ");
}

// A death-test child's standard output is not visible to the parent, so the
// child writes it to a file named after the parent's process id.
std::string child_output_path(pid_t parent) { return "/tmp/trellis-child-stdout-" + std::to_string(parent); }

void send_stdout_to_parent() {
  // Truncates the parent's file and puts it in place of descriptor 1 for the rest of the child.
  int fd = ::open(child_output_path(::getppid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
}

// Runs in the parent: reads and deletes the child's file. A missing file yields empty text.
std::string take_child_output() {
  std::string path = child_output_path(::getpid());
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    std::fclose(file);
  }
  ::unlink(path.c_str());
  return text;
}

TEST_F(StartRoutineTest, BufferedStandardOutputIsFlushedAtExit) {
  // "buffered" has no line feed and sits in std::cout's buffer. _Exit flushes nothing, so it
  // reaches the file only if run_main flushes on the way out.
  EXPECT_EXIT(
      {
        send_stdout_to_parent();
        std::_Exit(run_main([] { std::cout << "buffered"; }));
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(take_child_output().ends_with("buffered"));
}

TEST_F(StartRoutineTest, ExitProcessEndsWithTheStatusAndFlushes) {
  // exit_process is called directly, outside run_main, and must still flush.
  EXPECT_EXIT(
      {
        send_stdout_to_parent();
        std::cout << "pending";
        exit_process(101);
      },
      testing::ExitedWithCode(101), "");
  EXPECT_TRUE(take_child_output().ends_with("pending"));
}

// Deep enough recursion to run any stack out; volatile keeps the frames.
volatile int recursion_limit = 1 << 30;
// Each frame holds a 1024-byte volatile array, and the limit of 2^30 is far beyond any stack.
// Adding frame[0] after the call keeps the recursion from being turned into a loop.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == recursion_limit) return 0;
  return recurse(depth + 1) + frame[0];
}

TEST_F(StartRoutineTest, StackOverflowOnANamedThreadIsReportedAndEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports stack overflows itself";
#endif
  EXPECT_EXIT(
      {
        std::_Exit(run_main([] {
          // A 256 KiB stack overflows quickly. The report must name the thread given to
          // spawn_named_thread before the process dies by SIGSEGV.
          auto handle = unwrap(spawn_named_thread("deep worker", 256 * 1024, [] { return recurse(0); }));
          (void)join_thread(std::move(handle));
        }));
      },
      testing::KilledBySignal(SIGSEGV), "thread 'deep worker' has overflowed its stack");
}

TEST_F(StartRoutineTest, StackOverflowOnTheMainThreadNamesMain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports stack overflows itself";
#endif
  EXPECT_EXIT(std::_Exit(run_main([] { (void)recurse(0); })), testing::KilledBySignal(SIGSEGV),
              "thread 'main' has overflowed its stack");
}

TEST_F(StartRoutineTest, SignalStackIsAtLeastTheGuarantee) {
  // Passing null to sigaltstack only queries. Checking on a fresh thread shows that each spawned
  // thread gets its own alternate stack.
  auto handle = unwrap(spawn_named_thread("probe", 1 << 20, [] {
    stack_t current{};
    sigaltstack(nullptr, &current);
    return current.ss_size;
  }));
  auto size = join_thread(std::move(handle));
  ASSERT_TRUE(size);
  EXPECT_GE(size.value(), kSignalStackGuarantee);
}

TEST_F(StartRoutineTest, FailedAllocationReportsTheSizeAndAbortsWithoutUnwinding) {
  // Under AddressSanitizer this relies on allocator_may_return_null=1, which
  // the test command sets.
  EXPECT_EXIT(
      {
        std::_Exit(run_main([] {
          // Witness prints "unwound" if its destructor runs. The regex ends with $ after the
          // allocation message, so any output after it fails the test.
          struct Witness {
            ~Witness() { print_error_line("unwound"); }
          } witness;
          // 1 << 62 is 4611686018427387904 bytes, the number the message must show.
          void* memory = ::operator new(std::size_t{1} << 62);
          ::operator delete(memory);
        }));
      },
      testing::KilledBySignal(SIGABRT), "memory allocation of 4611686018427387904 bytes failed\n$");
}

}  // namespace
}  // namespace trellis

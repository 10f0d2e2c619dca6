#include "trellis/base/start_routine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "trellis/base/panic.h"
#include "trellis/base/signal_stack.h"
#include "trellis/base/thread_name.h"

namespace trellis {
namespace {

// A launcher may start the program with a standard stream closed. The next
// file opened would take its number: lines meant for standard output would
// land in whatever that is (an eventfd, the X connection). /dev/null holds
// the place, so that the lines are discarded.
void fill_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd < 0) continue;  // nothing better to offer: the stream stays closed
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

void run_exit_cleanup() {
  std::cout.flush();
  std::fflush(nullptr);
}

}  // namespace

int run_main(void (*app_main)()) {
  // First: nothing else may open a file before the standard streams are in place.
  fill_closed_standard_streams();
  install_stack_overflow_handler();
  ThreadSignalStack signal_stack;
  ScopedThreadName name("main");
  ::signal(SIGPIPE, SIG_IGN);

  int status = 0;
  try {
    app_main();
  } catch (const Panic&) {
    // Reported where it was raised; everything it unwound is released.
    status = 101;
  }
  run_exit_cleanup();
  return status;
}

void exit_process(int status) {
  run_exit_cleanup();
  std::_Exit(status);
}

}  // namespace trellis

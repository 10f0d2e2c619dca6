#include "trellis/base/start_routine.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "trellis/base/panic.h"
#include "trellis/base/signal_stack.h"
#include "trellis/base/thread_name.h"

namespace trellis {
namespace {

void run_exit_cleanup() {
  std::cout.flush();
  std::fflush(nullptr);
}

}  // namespace

int run_main(void (*app_main)()) {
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

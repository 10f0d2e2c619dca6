#pragma once
// The process's start: what runs between `main` and the program's own main
// function, and the one way to end the process early.

namespace trellis {

// Prepares the process and runs `app_main` on the main thread:
//  0. /dev/null on each standard stream that is closed;
//  1. a process-wide stack-overflow handler, an alternate signal stack of at
//     least 20,480 bytes for the main thread;
//  2. the main thread named "main" for fatal-error reports (its system
//     name stays the program's, which is the process's name);
//  3. SIGPIPE ignored, so a closed pipe is a write error, not a silent death;
//  4. `app_main`, with a panic that leaves it turned into status 101;
//  5. the exit clean-up (standard output flushed).
// Returns the exit status: 0, or 101 after a panic.
int run_main(void (*app_main)());

// Runs the exit clean-up and ends the process with `status` at once, without
// unwinding and without running static destructors (other threads may still
// be using what they would destroy).
[[noreturn]] void exit_process(int status);

}  // namespace trellis

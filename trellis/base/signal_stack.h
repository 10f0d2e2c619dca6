#pragma once
// Stack-overflow reporting. Each thread that the runtime starts runs on a
// guarded stack and owns an alternate signal stack, on which the process-wide
// handler can still run when the thread's own stack is exhausted.

#include <cstddef>

namespace trellis {

// At least this much stack stays available to the overflow handler.
inline constexpr std::size_t kSignalStackGuarantee = 20480;

// Installs the process-wide handler: an overflow on any thread writes
// "thread '<name>' has overflowed its stack" to standard error and then lets
// the signal end the process, with the operating system's status.
void install_stack_overflow_handler();

// The calling thread's alternate signal stack and the bounds of its stack
// guard, for as long as the object lives. One per thread, made at its start.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

}  // namespace trellis

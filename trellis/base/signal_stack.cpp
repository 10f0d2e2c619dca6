#include "trellis/base/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

// The guard of the calling thread's stack: a fault inside it is an overflow.
thread_local std::uintptr_t guard_start = 0;
thread_local std::uintptr_t guard_end = 0;

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void record_stack_guard() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard_size = 0;
  pthread_attr_getstack(&attr, &stack_low, &stack_size);
  pthread_attr_getguardsize(&attr, &guard_size);
  pthread_attr_destroy(&attr);
  // The main thread's guard is the kernel's gap below the stack, larger than
  // any pthread guard; a generous window below the lowest address covers both.
  std::size_t window = std::max<std::size_t>(guard_size, 64 * 1024);
  auto low = reinterpret_cast<std::uintptr_t>(stack_low);
  guard_start = low > window ? low - window : 0;
  guard_end = low + page_size();
}

void write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void on_fault(int signal_number, siginfo_t* info, void*) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (address >= guard_start && address < guard_end) {
    // Only async-signal-safe calls from here on.
    write_all("\nthread '");
    write_all(current_thread_name());
    write_all("' has overflowed its stack\nfatal runtime error: stack overflow\n");
  }
  // Returning re-runs the faulting access, which now ends the process with
  // the signal's default action.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
}

}  // namespace

void install_stack_overflow_handler() {
  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

ThreadSignalStack::ThreadSignalStack() {
  record_stack_guard();
  std::size_t page = page_size();
  std::size_t usable = std::max<std::size_t>(kSignalStackGuarantee,
                                             static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
  usable = (usable + page - 1) / page * page;
  // One inaccessible page below the signal stack, so that the handler itself
  // cannot overflow silently into other memory.
  mapping_size_ = usable + page;
  void* mapping = ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    mapping_size_ = 0;
    return;  // no alternate stack: an overflow then ends the process unreported
  }
  mapping_ = mapping;
  ::mprotect(mapping_, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping_) + page;
  stack.ss_size = usable;
  ::sigaltstack(&stack, nullptr);
}

ThreadSignalStack::~ThreadSignalStack() {
  guard_start = guard_end = 0;
  if (mapping_ == nullptr) return;
  stack_t disabled{};
  disabled.ss_flags = SS_DISABLE;
  ::sigaltstack(&disabled, nullptr);
  ::munmap(mapping_, mapping_size_);
}

}  // namespace trellis

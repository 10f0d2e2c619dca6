/*
 * Starts POSIX threads for the thread API. spawn_native_thread builds a Launch holding the name
 * and the start packet, hands the Launch to the new thread, and returns a NativeThread holding the
 * pthread id. On the new thread, thread_main sets up the alternate signal stack and the report
 * name, then runs the packet. A NativeThread is joined at most once; one that is dropped or
 * overwritten while still joinable is detached.
 */
#include "trellis/base/thread.h"

#include <pthread.h>

#include <algorithm>
#include <climits>

#include "trellis/base/debug_form.h"
#include "trellis/base/signal_stack.h"
#include "trellis/base/thread_name.h"

namespace trellis {
namespace detail {
namespace {

// What a new thread receives: its name and the body's packet. The new thread
// owns it from its first instruction.
struct Launch {
  std::string name;
  std::shared_ptr<ThreadStart> start;
};

void* thread_main(void* argument) {
  // The Launch goes back into a unique_ptr first, so it is freed when thread_main ends; the signal
  // stack and name are declared before the body runs, so they outlive it.
  std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
  ThreadSignalStack signal_stack;
  ScopedThreadName name(std::move(launch->name));
  launch->start->run();
  return nullptr;
}

}  // namespace

NativeThread::NativeThread(NativeThread&& other) noexcept
    : id_(std::exchange(other.id_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    // The thread being replaced is detached rather than joined, so assignment never waits.
    if (joinable_) pthread_detach(static_cast<pthread_t>(id_));
    id_ = std::exchange(other.id_, 0);
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

NativeThread::~NativeThread() {
  if (joinable_) pthread_detach(static_cast<pthread_t>(id_));
}

void NativeThread::join() {
  if (!joinable_) panic("join of a thread that is not joinable");
  // Cleared before the wait, so a second join panics even when this one fails.
  joinable_ = false;
  int rc = pthread_join(static_cast<pthread_t>(id_), nullptr);
  if (rc != 0) panic("failed to join thread: " + display_form(OsError{rc}));
}

Result<NativeThread, OsError> spawn_native_thread(std::string name, std::size_t stack_size,
                                                  std::shared_ptr<ThreadStart> start) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Err(OsError{rc});
  // A request below the platform minimum, zero included, is raised to PTHREAD_STACK_MIN.
  std::size_t size = std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN);
  // A failure here skips pthread_create but still reaches pthread_attr_destroy below.
  int rc = pthread_attr_setstacksize(&attr, size);
  auto launch = std::make_unique<Launch>(Launch{std::move(name), std::move(start)});
  pthread_t id{};
  if (rc == 0) rc = pthread_create(&id, &attr, &thread_main, launch.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(OsError{rc});  // the body is released unrun with `launch`
  (void)launch.release();                // now owned by the new thread
  NativeThread thread;
  thread.id_ = static_cast<unsigned long>(id);
  thread.joinable_ = true;
  return thread;
}

}  // namespace detail

std::string debug_form(const ThreadFailure& failure) {
  return wrapped_debug_form("ThreadFailure", debug_form(failure.payload));
}

}  // namespace trellis

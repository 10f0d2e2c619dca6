#pragma once
// Named threads with a chosen stack size, whose outcome is the body's value
// or the payload of the panic that ended it.
//
//   auto handle = unwrap(spawn_named_thread("worker", 8 << 20, [] { return 42; }));
//   Result<int, ThreadFailure> outcome = join_thread(std::move(handle));
//
// Every thread started here gets an alternate signal stack, so that a stack
// overflow can still be reported, and is named both for the operating system
// (whose limit is 15 bytes) and, in full, for panic reports.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "trellis/base/os_error.h"
#include "trellis/base/panic.h"
#include "trellis/base/result.h"

namespace trellis {

// The name of the calling thread in reports: "main" for the main thread once
// the start routine has named it, "<unnamed>" for threads started elsewhere.
std::string_view current_thread_name();

// What a thread that ended by panicking leaves behind: the panic's text.
struct ThreadFailure {
  std::string payload;
};
std::string debug_form(const ThreadFailure& failure);

namespace detail {

// The part of a thread's start that does not depend on the body's type.
class ThreadStart {
 public:
  virtual ~ThreadStart() = default;
  // Runs the body and stores its outcome; a panic becomes a failure.
  virtual void run() = 0;
};

class NativeThread {
 public:
  NativeThread() = default;
  NativeThread(NativeThread&& other) noexcept;
  NativeThread& operator=(NativeThread&& other) noexcept;
  ~NativeThread();  // a thread that was never joined is detached

  // Waits for the end of the thread. Panics when the wait itself fails.
  void join();

 private:
  friend Result<NativeThread, OsError> spawn_native_thread(std::string name, std::size_t stack_size,
                                                           std::shared_ptr<ThreadStart> start);
  unsigned long id_ = 0;  // pthread_t
  bool joinable_ = false;
};

Result<NativeThread, OsError> spawn_native_thread(std::string name, std::size_t stack_size,
                                                  std::shared_ptr<ThreadStart> start);

template <class T>
struct ThreadResultSlot : ThreadStart {
  std::optional<Result<T, ThreadFailure>> outcome;
};

template <class T, class F>
struct ThreadPacket final : ThreadResultSlot<T> {
  explicit ThreadPacket(F&& f) : body(std::move(f)) {}

  void run() override {
    try {
      if constexpr (std::is_void_v<T>) {
        (*body)();
        this->outcome.emplace();
      } else {
        this->outcome.emplace((*body)());
      }
    } catch (Panic& panic) {
      // The report was written where the panic was raised.
      this->outcome.emplace(Err(ThreadFailure{panic.message()}));
    }
    // What the body captured is released on its own thread.
    body.reset();
  }

  std::optional<F> body;
};

}  // namespace detail

template <class T>
class JoinHandle {
 public:
  JoinHandle(detail::NativeThread thread, std::shared_ptr<detail::ThreadResultSlot<T>> packet)
      : thread_(std::move(thread)), packet_(std::move(packet)) {}

 private:
  template <class U>
  friend Result<U, ThreadFailure> join_thread(JoinHandle<U>&& handle);
  detail::NativeThread thread_;
  std::shared_ptr<detail::ThreadResultSlot<T>> packet_;
};

// Starts `body` on a new thread named `name` with a stack of `stack_size`
// bytes. An error when the operating system cannot create the thread; the body
// is then released without having run.
template <class F, class T = std::invoke_result_t<std::decay_t<F>&>>
Result<JoinHandle<T>, OsError> spawn_named_thread(std::string name, std::size_t stack_size, F&& body) {
  using Body = std::decay_t<F>;
  auto packet = std::make_shared<detail::ThreadPacket<T, Body>>(Body(std::forward<F>(body)));
  auto thread = detail::spawn_native_thread(std::move(name), stack_size, packet);
  if (!thread) return Err(thread.error());
  return JoinHandle<T>(std::move(thread).value(), std::move(packet));
}

// Waits for the thread's end and takes its outcome.
template <class T>
Result<T, ThreadFailure> join_thread(JoinHandle<T>&& handle) {
  handle.thread_.join();
  auto packet = std::move(handle.packet_);
  // join orders the thread's write of the outcome before this read.
  return std::move(*packet->outcome);
}

}  // namespace trellis

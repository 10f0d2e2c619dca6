#pragma once
// The event loop's queue of posted messages: any thread posts, the loop
// thread drains in post order. Only the first post after the loop found the
// queue empty wakes it, so a burst of posts costs one wake-up.

#include <deque>
#include <functional>
#include <mutex>

namespace trellis::app {

using LoopMessage = std::function<void()>;

class MessageQueue {
 public:
  // `wake` must be safe from any thread and must not post. It is called
  // under the queue's lock: once close() has returned no call is under way
  // or to come, so what it wakes may go.
  explicit MessageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // False once the queue is closed (the loop has ended); the message is dropped.
  bool post(LoopMessage message);
  // Moves every queued message into `into` (which must be empty); the loop
  // runs them in order. Finding none marks the loop as going to sleep, so
  // that the next post wakes it.
  void take_all(std::deque<LoopMessage>& into);
  // Refuses every later post, drops what is queued and lets go of `wake`.
  void close();
  bool is_closed() const;

 private:
  mutable std::mutex lock_;
  std::deque<LoopMessage> messages_;
  bool closed_ = false;
  bool loop_awake_ = false;  // a wake is pending or the loop is draining
  std::function<void()> wake_;
};

}  // namespace trellis::app

#include "trellis/app/message_queue.h"

#include <utility>

namespace trellis::app {

bool MessageQueue::post(LoopMessage message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  messages_.push_back(std::move(message));
  // Under the lock: a close on another thread cannot let the woken backend
  // go between the check above and this call.
  if (!loop_awake_) wake_();
  loop_awake_ = true;
  return true;
}

void MessageQueue::take_all(std::deque<LoopMessage>& into) {
  std::lock_guard<std::mutex> hold(lock_);
  into.swap(messages_);
  if (into.empty()) loop_awake_ = false;
}

void MessageQueue::close() {
  // Released after the lock: a dropped message's destructor may post.
  std::deque<LoopMessage> dropped;
  std::function<void()> wake;
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  dropped.swap(messages_);
  wake.swap(wake_);
}

bool MessageQueue::is_closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

}  // namespace trellis::app

#include "trellis/app/message_queue.h"

#include <utility>

namespace trellis::app {

bool MessageQueue::post(LoopMessage message) {
  bool needs_wake;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return false;
    messages_.push_back(std::move(message));
    needs_wake = !loop_awake_;
    loop_awake_ = true;
  }
  if (needs_wake) wake_();
  return true;
}

void MessageQueue::take_all(std::deque<LoopMessage>& into) {
  std::lock_guard<std::mutex> hold(lock_);
  into.swap(messages_);
  if (into.empty()) loop_awake_ = false;
}

void MessageQueue::close() {
  std::deque<LoopMessage> dropped;
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  dropped.swap(messages_);
}

bool MessageQueue::is_closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return closed_;
}

}  // namespace trellis::app

#pragma once
// Waiting in tests on the condition a step needs, never for a fixed time:
// the condition is polled at a short interval up to a deadline.

#include <chrono>
#include <functional>
#include <thread>

namespace quillmoor::testing_support {

// Calls `done` until it is true or `limit` passes; true when it became true.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace quillmoor::testing_support

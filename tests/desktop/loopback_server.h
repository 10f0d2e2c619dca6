#pragma once
// A small HTTP server on 127.0.0.1 for pages of a remote origin: each GET is
// answered with the page that `pages` gives for its target, and every
// target is recorded.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmoor::desktop_test {

class LoopbackServer {
 public:
  using Pages = std::function<std::string(const std::string& target)>;
  // Port 0 takes any free port.
  explicit LoopbackServer(Pages pages, std::uint16_t port = 0);
  explicit LoopbackServer(std::string page, std::uint16_t port = 0)
      : LoopbackServer([page](const std::string&) { return page; }, port) {}
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  std::uint16_t port() const { return port_; }  // 0 when it could not listen
  std::vector<std::string> targets() const;      // in arrival order

 private:
  void serve();

  Pages pages_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::thread thread_;
};

}  // namespace quillmoor::desktop_test

#pragma once
// A one-page HTTP server on 127.0.0.1 for pages of a remote origin: every
// GET is answered with the same HTML.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace quillmoor::desktop_test {

class LoopbackServer {
 public:
  // Port 0 takes any free port.
  explicit LoopbackServer(std::string page, std::uint16_t port = 0);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  std::uint16_t port() const { return port_; }  // 0 when it could not listen

 private:
  void serve();

  std::string page_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quillmoor::desktop_test

#include "tests/desktop/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmoor::desktop_test {

LoopbackServer::LoopbackServer(Pages pages, std::uint16_t port) : pages_(std::move(pages)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname gives the port the kernel chose when port is 0; if any step fails, port_ stays 0
  // and no thread starts.
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void LoopbackServer::serve() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    // The 100 ms poll lets the loop see stopping_, so the destructor's join waits about that long
    // at most.
    if (poll(&wait, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The request itself does not matter; read its head and answer.
    std::string request;
    char buffer[2048];
    // Reading stops at the blank line that ends the head, after 2 seconds of silence, or at end of
    // stream; any body is left unread.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{client, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) break;
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // "GET <target> HTTP/1.1"
    const auto start = request.find(' ');
    // For "GET /a?b HTTP/1.1", start is 3 and end is 8, giving "/a?b"; a head with fewer than two
    // spaces records an empty target.
    const auto end = start == std::string::npos ? start : request.find(' ', start + 1);
    const std::string target = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    const std::string page = pages_(target);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    std::size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t wrote = write(client, answer.data() + sent, answer.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    close(client);
  }
}

std::vector<std::string> LoopbackServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

}  // namespace quillmoor::desktop_test

/*
 * Writes whole lines to standard output or error through write_line, which holds a per-stream
 * mutex and loops until the text and the line feed are out. Its outcome separates an absent stream
 * (EBADF) from a real failure, and only print_line turns a failure into a panic.
 */
#include "trellis/base/print.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "trellis/base/os_error.h"
#include "trellis/base/panic.h"

namespace trellis {
namespace {

enum class WriteOutcome { kWritten, kNoStream, kFailed };

// Writes text and a line feed to fd, resuming after partial writes and
// signals. The lock keeps the line whole against other threads.
WriteOutcome write_line(int fd, std::string_view text, std::mutex& lock, OsError& error) {
  std::lock_guard guard(lock);
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&newline, 1}};
  iovec* next = parts;
  int remaining = 2;
  while (remaining > 0) {
    ssize_t written = ::writev(fd, next, remaining);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return WriteOutcome::kNoStream;
      error = OsError::last();
      return WriteOutcome::kFailed;
    }
    auto done = static_cast<std::size_t>(written);
    // Drops fully written parts. With 5 bytes of text and 3 written, 2 bytes of parts[0] remain; a
    // later write of 3 covers those 2 and the line feed, which ends the loop.
    while (remaining > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --remaining;
    }
    if (remaining > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return WriteOutcome::kWritten;
}

std::mutex stdout_lock;
std::mutex stderr_lock;

}  // namespace

void print_line(std::string_view text, SourceLocation location) {
  OsError error;
  if (write_line(STDOUT_FILENO, text, stdout_lock, error) == WriteOutcome::kFailed) {
    // write_line has released stdout_lock by now, and the report goes out under stderr_lock.
    panic("failed printing to stdout: " + display_form(error), location);
  }
}

void print_error_line(std::string_view text) {
  OsError ignored;
  (void)write_line(STDERR_FILENO, text, stderr_lock, ignored);
}

}  // namespace trellis

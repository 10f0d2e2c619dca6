#pragma once
// The calling thread's name, as panic reports and the stack-overflow handler
// read it. The handler may run at any moment, so the name is kept in plain
// thread-local storage that reading never allocates.

#include <string>
#include <string_view>

namespace trellis {

// Names the calling thread for its lifetime: in full for reports, and for
// the operating system as far as its limit of 15 bytes allows, except on
// the process's main thread, whose system name stays the program's.
class ScopedThreadName {
 public:
  explicit ScopedThreadName(std::string name);
  ~ScopedThreadName();
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

 private:
  std::string name_;
};

}  // namespace trellis

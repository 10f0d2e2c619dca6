#include "trellis/base/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

thread_local const char* name_data = nullptr;
thread_local std::size_t name_size = 0;

// The kernel keeps 15 bytes; cutting inside a UTF-8 sequence would leave an
// invalid name in the system's tools.
std::string system_name(std::string_view name) {
  std::size_t length = std::min<std::size_t>(name.size(), 15);
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::string result(name.substr(0, length));
  if (auto nul = result.find('\0'); nul != std::string::npos) result.resize(nul);
  return result;
}

// The main thread's system name is the process's: ps, top, pkill and
// /proc/PID/comm show it, and every thread started later inherits it.
bool is_process_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

ScopedThreadName::ScopedThreadName(std::string name) : name_(std::move(name)) {
  name_data = name_.data();
  name_size = name_.size();
  if (!is_process_main_thread()) pthread_setname_np(pthread_self(), system_name(name_).c_str());
}

ScopedThreadName::~ScopedThreadName() {
  name_data = nullptr;
  name_size = 0;
}

std::string_view current_thread_name() {
  if (name_data == nullptr) return "<unnamed>";
  return {name_data, name_size};
}

}  // namespace trellis

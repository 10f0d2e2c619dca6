#include "trellis/app/quit_signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

namespace trellis::app {
namespace {

std::atomic<backend::Backend*> woken_backend{nullptr};
std::atomic<bool> quit_requested{false};
// Handlers that may hold the backend they read: a backend is let go only
// once none does.
std::atomic<int> handlers_waking{0};
static_assert(std::atomic<backend::Backend*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void on_quit_signal(int) {
  const int interrupted_errno = errno;  // the interrupted code may be about to read it
  quit_requested.store(true);
  handlers_waking.fetch_add(1);
  if (backend::Backend* backend = woken_backend.load()) backend->wake();
  handlers_waking.fetch_sub(1);
  errno = interrupted_errno;
}

}  // namespace

void route_quit_signals_to(backend::Backend* backend) {
  woken_backend.store(backend);
  // A handler on another thread may be waking the backend replaced. (One on
  // this thread has returned by now.)
  while (handlers_waking.load() != 0) std::this_thread::yield();
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = &on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
  });
}

bool take_quit_signal() { return quit_requested.exchange(false); }

}  // namespace trellis::app

#include "trellis/app/quit_signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace trellis::app {
namespace {

std::atomic<backend::Backend*> woken_backend{nullptr};
std::atomic<bool> quit_requested{false};
static_assert(std::atomic<backend::Backend*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void on_quit_signal(int) {
  quit_requested.store(true);
  if (backend::Backend* backend = woken_backend.load()) backend->wake();
}

}  // namespace

void route_quit_signals_to(backend::Backend* backend) {
  woken_backend.store(backend);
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

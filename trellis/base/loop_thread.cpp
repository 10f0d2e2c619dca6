/*
 * Stores the loop thread's id; under TRELLIS_THREAD_CHECKS, a call from any other thread panics
 * and names the calling thread.
 */
#include "trellis/base/loop_thread.h"

#include <atomic>
#include <string>
#include <thread>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

// Holds no thread's id until record_loop_thread runs, so every check panics before then.
std::atomic<std::thread::id> loop_thread;

}  // namespace

void record_loop_thread() { loop_thread.store(std::this_thread::get_id()); }

#ifdef TRELLIS_THREAD_CHECKS
void assert_on_loop_thread(SourceLocation where) {
  if (std::this_thread::get_id() == loop_thread.load()) return;
  panic("called on thread '" + std::string(current_thread_name()) + "', but only the event loop's thread may call here",
        where);
}
#endif

}  // namespace trellis

#pragma once
// The thread that runs the event loop, and the check at each entry that only
// that thread may call. The check is built into the debug and sanitizer
// trees (TRELLIS_THREAD_CHECKS); a release build compiles it away.
//
//   void dispatch(...) {
//     assert_on_loop_thread();  // panics on any other thread
//     ...

#include "trellis/base/panic.h"

namespace trellis {

// The calling thread becomes the loop's: the loop is created on it.
void record_loop_thread();

#ifdef TRELLIS_THREAD_CHECKS
void assert_on_loop_thread(SourceLocation where = SourceLocation::current());
#else
inline void assert_on_loop_thread() {}
#endif

}  // namespace trellis

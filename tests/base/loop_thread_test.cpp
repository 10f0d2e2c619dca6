#include "trellis/base/loop_thread.h"

#include <gtest/gtest.h>

#include <string>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

constexpr std::size_t kStack = 1 << 20;

// The loop's thread passes the check; another thread panics, named in the
// text, in the trees that build the check in. A release build calls freely.
TEST(LoopThread, OnlyTheRecordedThreadPassesTheCheck) {
  record_loop_thread();
  assert_on_loop_thread();
  testing::internal::CaptureStderr();
  auto handle = spawn_named_thread("script", kStack, [] { assert_on_loop_thread(); });
  ASSERT_TRUE(handle);
  auto outcome = join_thread(std::move(handle).value());
  const std::string reports = testing::internal::GetCapturedStderr();
#ifdef TRELLIS_THREAD_CHECKS
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().payload, "called on thread 'script', but only the event loop's thread may call here");
  EXPECT_NE(reports.find("thread 'script' panicked at tests/base/loop_thread_test.cpp:"), std::string::npos)
      << reports;
#else
  EXPECT_TRUE(outcome);
  EXPECT_EQ(reports, "");
#endif
}

}  // namespace
}  // namespace trellis

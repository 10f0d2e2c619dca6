/*
 * Tests spawn_named_thread and join_thread. Spawning yields a Result holding a handle or an
 * OsError, and joining consumes the handle and yields a Result with the body's return value or the
 * panic's payload. Other cases check the thread's name in reports and in the system, destructor
 * order while a panic unwinds, stack size, the placeholder name of threads started elsewhere, and
 * OsError's text forms.
 */
#include "trellis/base/thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include "trellis/base/panic.h"

namespace trellis {
namespace {

constexpr std::size_t kStack = 1 << 20;

TEST(ThreadTest, OutcomeIsTheBodysValue) {
  // A move-only return value shows that the outcome carries the body's result out by move.
  auto handle = spawn_named_thread("worker", kStack, [] { return std::make_unique<int>(42); });
  ASSERT_TRUE(handle);
  // The handle is moved out of the spawn Result, and join_thread consumes it.
  auto outcome = join_thread(std::move(handle).value());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome.value(), 42);
}

TEST(ThreadTest, VoidBodySucceeds) {
  bool ran = false;
  auto handle = spawn_named_thread("void", kStack, [&ran] { ran = true; });
  ASSERT_TRUE(handle);
  EXPECT_TRUE(join_thread(std::move(handle).value()));
  EXPECT_TRUE(ran);
}

TEST(ThreadTest, PanicBecomesFailureAndReportNamesTheThread) {
  testing::internal::CaptureStderr();
  auto handle = spawn_named_thread("generated trellis context creation", kStack, []() -> int {
    // The explicit int return type gives the body a value type even though it only panics.
    panic("compiled-in text is malformed", SourceLocation{"src\\lib", 73, 14});
  });
  ASSERT_TRUE(handle);
  auto outcome = join_thread(std::move(handle).value());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(outcome);
  // The failure's payload is the panic message, and the report names the thread by its full name.
  EXPECT_EQ(outcome.error().payload, "compiled-in text is malformed");
  EXPECT_EQ(err,
            "thread 'generated trellis context creation' panicked at src\\lib:73:14:\n"
            "compiled-in text is malformed\n");
}

// Guard records its id when destroyed. The order 2 then 1 shows that a panic on the thread runs
// destructors newest first while unwinding.
TEST(ThreadTest, UnwindingReleasesHeldValuesNewestFirst) {
  std::vector<int> released;
  struct Guard {
    std::vector<int>* log;
    int id;
    ~Guard() { log->push_back(id); }
  };
  testing::internal::CaptureStderr();
  auto handle = spawn_named_thread("unwinder", kStack, [&released] {
    Guard first{&released, 1};
    Guard second{&released, 2};
    panic("stop");
  });
  auto outcome = join_thread(std::move(handle).value());
  (void)testing::internal::GetCapturedStderr();
  EXPECT_FALSE(outcome);
  EXPECT_EQ(released, (std::vector<int>{2, 1}));
}

TEST(ThreadTest, SystemNameIsCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string system_name;
  };
  // "main" fits as is. The 34-byte name is cut to its first 15 bytes. In the third name the 14
  // ASCII bytes plus the two bytes of "é" make 16, so a cut at 15 would split "é" and it falls
  // back to 14.
  const Case cases[] = {
      {"main", "main"},
      {"generated trellis context creation", "generated trell"},
      {"abcdefghijklmn\xc3\xa9", "abcdefghijklmn"},  // "é" would be cut in half
  };
  for (const Case& c : cases) {
    auto handle = spawn_named_thread(c.name, kStack, [] {
      std::array<char, 64> buffer{};
      pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
      // pthread_getname_np reads the system's copy of the name, and current_thread_name reads the
      // library's full name.
      return std::make_pair(std::string(buffer.data()), std::string(current_thread_name()));
    });
    auto names = join_thread(std::move(handle).value());
    ASSERT_TRUE(names);
    EXPECT_EQ(names.value().first, c.system_name);
    EXPECT_EQ(names.value().second, c.name);  // reports keep the whole name
  }
}

TEST(ThreadTest, UncreatableThreadIsAnOsErrorAndReleasesTheBodyUnrun) {
  auto witness = std::make_shared<int>(0);
  bool ran = false;
  // No system can reserve an exabyte of stack.
  auto handle = spawn_named_thread("huge", std::size_t{1} << 60, [witness, &ran] { ran = true; });
  // Failing to create a thread is returned as an error, not raised as a panic.
  ASSERT_FALSE(handle);
  EXPECT_NE(handle.error().code, 0);
  // A use count of 1 means the body's copy of witness was already destroyed, so the body was
  // released without running.
  EXPECT_EQ(witness.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST(ThreadTest, StackOfTheRequestedSize) {
  constexpr std::size_t kEight = 8u << 20;
  auto handle = spawn_named_thread("sized", kEight, [] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
  });
  auto size = join_thread(std::move(handle).value());
  ASSERT_TRUE(size);
  // Checked with at least, because the system may round the stack up.
  EXPECT_GE(size.value(), kEight);
}

TEST(ThreadTest, UnnamedThreadsReportAPlaceholder) {
  std::string name;
  // A std::thread bypasses spawn_named_thread, so no name is recorded for it.
  std::thread foreign([&name] { name = std::string(current_thread_name()); });
  foreign.join();
  EXPECT_EQ(name, "<unnamed>");
}

TEST(OsErrorTest, DisplayAndDebugForms) {
  // errno 32 maps to kBrokenPipe. The display form is the message followed by the code, and the
  // debug form lists code, kind and message.
  OsError error{32};
  EXPECT_EQ(error.kind(), OsErrorKind::kBrokenPipe);
  EXPECT_EQ(display_form(error), "Broken pipe (os error 32)");
  EXPECT_EQ(debug_form(error), R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
}

}  // namespace
}  // namespace trellis

#include "trellis/base/panic.h"

#include <gtest/gtest.h>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

struct ParseFailure {};
std::string debug_form(const ParseFailure&) { return "ParseFailure"; }

Result<int, ParseFailure> parse(bool ok) {
  if (ok) return 7;
  return Err(ParseFailure{});
}

TEST(PanicTest, ReportNamesThreadLocationAndText) {
  EXPECT_EQ(format_panic_report("main", SourceLocation{"src\\lib", 73, 14}, "boom"),
            "thread 'main' panicked at src\\lib:73:14:\nboom");
}

TEST(PanicTest, IsReportedWhereRaisedAndCarriesTextAndLocation) {
  const SourceLocation where{"here.cpp", 5, 9};
  testing::internal::CaptureStderr();
  try {
    panic("it broke", where);
    FAIL() << "panic returned";
  } catch (const Panic& raised) {
    EXPECT_EQ(raised.message(), "it broke");
    EXPECT_EQ(raised.location(), where);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            format_panic_report(current_thread_name(), where, "it broke") + "\n");
}

TEST(PanicTest, ResumedPanicIsNotReportedAgain) {
  Panic held("held", SourceLocation{"x", 1, 1});
  testing::internal::CaptureStderr();
  EXPECT_THROW(resume_panic(held), Panic);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(UnwrapTest, GivesTheValueOfASuccess) { EXPECT_EQ(unwrap(parse(true)), 7); }

TEST(UnwrapTest, PanicsWithTheErrorsDebugFormAtTheGivenLocation) {
  testing::internal::CaptureStderr();
  try {
    (void)unwrap(parse(false), SourceLocation{"src\\lib", 73, 14});
    FAIL() << "unwrap returned";
  } catch (const Panic& raised) {
    EXPECT_EQ(raised.message(), "called `Result::unwrap()` on an `Err` value: ParseFailure");
    EXPECT_EQ(raised.location(), (SourceLocation{"src\\lib", 73, 14}));
  }
  (void)testing::internal::GetCapturedStderr();
}

TEST(UnwrapTest, DefaultLocationIsTheCaller) {
  testing::internal::CaptureStderr();
  try {
    (void)unwrap(parse(false));
  } catch (const Panic& raised) {
    EXPECT_TRUE(raised.location().file.ends_with("panic_test.cpp")) << raised.location().file;
  }
  (void)testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace trellis

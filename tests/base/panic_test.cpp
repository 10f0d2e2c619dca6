/*
 * Tests the panic machinery: how format_panic_report lays out a report, how panic throws a Panic
 * after writing one report to stderr, how resume_panic rethrows without reporting again, how
 * panic_from_current_exception turns whatever was caught into a Panic, and how unwrap behaves on a
 * Result. Every test that can trigger a report wraps it in gtest's stderr capture. The captured
 * text is then compared exactly or simply thrown away, so reports never reach the console.
 */
#include "trellis/base/panic.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "trellis/base/thread.h"

namespace trellis {
namespace {

// A payload-free error type whose debug_form text is what unwrap puts after its fixed prefix in
// the panic message.
struct ParseFailure {};
std::string debug_form(const ParseFailure&) { return "ParseFailure"; }

// Gives a success holding 7 or an error, so the unwrap tests can reach either branch from one
// function.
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
    // Reached only if panic returns instead of throwing.
    FAIL() << "panic returned";
  } catch (const Panic& raised) {
    EXPECT_EQ(raised.message(), "it broke");
    EXPECT_EQ(raised.location(), where);
  }
  // Exactly one report is written, at the raise, and it ends with a line feed that
  // format_panic_report itself does not add.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            format_panic_report(current_thread_name(), where, "it broke") + "\n");
}

TEST(PanicTest, ResumedPanicIsNotReportedAgain) {
  Panic held("held", SourceLocation{"x", 1, 1});
  testing::internal::CaptureStderr();
  // resume_panic is given a panic that was already reported, so it throws again but writes
  // nothing.
  EXPECT_THROW(resume_panic(held), Panic);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What a boundary that no exception may cross holds: a panic as it is,
// anything else as a fatal error reported there.
TEST(PanicTest, ACaughtExceptionBecomesAFatalErrorReportedOnce) {
  struct Case {
    std::function<void()> raise;
    std::string message;
    bool reported_at_the_boundary;
  };
  const SourceLocation boundary{"boundary.cpp", 3, 1};
  // The first case is a real Panic, which keeps its own location and was already reported when it
  // was raised. Standard exceptions become their type name, then " escaped " and the context
  // argument, then ": " and their what() text. An int has no text, so only its type name and the
  // context appear.
  const Case cases[] = {
      {[] { panic("first", SourceLocation{"raiser.cpp", 2, 2}); }, "first", false},
      {[] { throw std::runtime_error("boom"); }, "std::runtime_error escaped a callback: boom", true},
      {[] { throw std::out_of_range("index 9"); }, "std::out_of_range escaped a callback: index 9", true},
      {[] { throw 7; }, "int escaped a callback", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStderr();
    std::optional<Panic> held;
    try {
      c.raise();
    } catch (...) {
      // This must run inside the catch block, because it inspects the exception currently being
      // handled.
      held.emplace(panic_from_current_exception("a callback", boundary));
    }
    const std::string reports = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->message(), c.message);
    if (c.reported_at_the_boundary) {
      EXPECT_EQ(held->location(), boundary);
      EXPECT_EQ(reports, format_panic_report(current_thread_name(), boundary, c.message) + "\n");
    } else {
      // For the Panic case the boundary adds nothing: the location stays the raiser's, and the
      // only report is the one panic wrote.
      EXPECT_EQ(held->location(), (SourceLocation{"raiser.cpp", 2, 2}));
      EXPECT_EQ(reports, format_panic_report(current_thread_name(), held->location(), "first") + "\n");
    }
  }
}

TEST(UnwrapTest, GivesTheValueOfASuccess) { EXPECT_EQ(unwrap(parse(true)), 7); }

TEST(UnwrapTest, PanicsWithTheErrorsDebugFormAtTheGivenLocation) {
  testing::internal::CaptureStderr();
  try {
    (void)unwrap(parse(false), SourceLocation{"src\\lib", 73, 14});
    FAIL() << "unwrap returned";
  } catch (const Panic& raised) {
    // The message is a fixed prefix followed by the error's debug_form.
    EXPECT_EQ(raised.message(), "called `Result::unwrap()` on an `Err` value: ParseFailure");
    EXPECT_EQ(raised.location(), (SourceLocation{"src\\lib", 73, 14}));
  }
  (void)testing::internal::GetCapturedStderr();
}

// The location that unwrap uses by default is taken where unwrap is called, so the file is this
// test file and not a header.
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

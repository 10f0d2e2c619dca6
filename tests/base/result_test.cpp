// Reading the alternative that a Result does not hold is a panic in every
// build (these run in the release tree too, where asserts are gone),
// attributed to the line that read it.

#include "trellis/base/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "trellis/base/panic.h"

namespace trellis {
namespace {

// Carries a code so the final checks can confirm that the error survives the failed reads.
struct Failure {
  int code;
};

// The panic that `read` raises, if any.
std::optional<Panic> panic_of(const std::function<void()>& read) {
  // Stderr is captured only to keep the panic's report off the console. If read does not panic,
  // the optional stays empty.
  testing::internal::CaptureStderr();
  std::optional<Panic> raised;
  try {
    read();
  } catch (const Panic& panic) {
    raised = panic;
  }
  (void)testing::internal::GetCapturedStderr();
  return raised;
}

TEST(ResultTest, ReadingTheAbsentAlternativePanicsAtTheCaller) {
  // The checks after the loop confirm that even the && reads, which go through std::move, left
  // this string intact.
  Result<std::string, Failure> ok = std::string(40, 'x');
  Result<std::string, Failure> err = Err(Failure{3});
  const auto& const_ok = ok;
  const auto& const_err = err;
  // A default-constructed Result<void, Failure> is a success, which is why its error() cases
  // expect kErrorOfOkPanic.
  Result<void, Failure> void_ok;
  Result<void, Failure> void_err = Err(Failure{4});
  const auto& const_void_ok = void_ok;

  struct Case {
    const char* read;
    std::uint32_t line;
    std::function<void()> run;
    std::string_view message;
  };
  // Each case takes __LINE__ on the same line as its lambda. Matching it exactly shows that
  // value() and error() record their caller's location, not their own.
  const Case cases[] = {
      {"value() &", __LINE__, [&] { (void)err.value(); }, kValueOfErrPanic},
      {"value() const&", __LINE__, [&] { (void)const_err.value(); }, kValueOfErrPanic},
      {"value() &&", __LINE__, [&] { (void)std::move(err).value(); }, kValueOfErrPanic},
      {"error() &", __LINE__, [&] { (void)ok.error(); }, kErrorOfOkPanic},
      {"error() const&", __LINE__, [&] { (void)const_ok.error(); }, kErrorOfOkPanic},
      {"error() &&", __LINE__, [&] { (void)std::move(ok).error(); }, kErrorOfOkPanic},
      {"void value()", __LINE__, [&] { void_err.value(); }, kValueOfErrPanic},
      {"void error() &", __LINE__, [&] { (void)void_ok.error(); }, kErrorOfOkPanic},
      {"void error() const&", __LINE__, [&] { (void)const_void_ok.error(); }, kErrorOfOkPanic},
      {"void error() &&", __LINE__, [&] { (void)std::move(void_ok).error(); }, kErrorOfOkPanic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    const auto raised = panic_of(c.run);
    // ASSERT ends the test at the first read that fails to panic.
    ASSERT_TRUE(raised) << "no panic";
    EXPECT_EQ(raised->message(), c.message);
    EXPECT_TRUE(raised->location().file.ends_with("result_test.cpp")) << raised->location().file;
    EXPECT_EQ(raised->location().line, c.line);
  }
  // A failed read takes nothing from the Result.
  EXPECT_EQ(ok.value(), std::string(40, 'x'));
  EXPECT_EQ(err.error().code, 3);
  EXPECT_EQ(void_err.error().code, 4);
}

TEST(ResultTest, ThePanicIsReportedWhereRaised) {
  Result<int, Failure> err = Err(Failure{1});
  testing::internal::CaptureStderr();
  // Reading value() on an Err throws even through a plain int Result.
  EXPECT_THROW((void)err.value(), Panic);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("panicked at"), std::string::npos) << report;
  // The report opens with a header containing "panicked at" and ends with the panic text and a
  // line feed.
  EXPECT_TRUE(report.ends_with(std::string(kValueOfErrPanic) + "\n")) << report;
}

}  // namespace
}  // namespace trellis

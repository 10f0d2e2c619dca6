#pragma once
// Fatal errors. `panic` writes one report to standard error where it is raised
// (the raising thread's name, the source location, the text) and then throws a
// `Panic`, which unwinds through RAII to one of the catch points: the start
// routine (exit status 101), a named thread's body (a failed outcome), or the
// event loop's handler (held and raised again).

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "trellis/base/debug_form.h"
#include "trellis/base/result.h"

namespace trellis {

// Where a panic is attributed. Usually the caller's own location; code that
// reports on behalf of a fixed place names it explicitly.
struct SourceLocation {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  static constexpr SourceLocation current(
      std::source_location here = std::source_location::current()) {
    return {here.file_name(), here.line(), here.column()};
  }
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// The exception that carries a panic while it unwinds. Deliberately not a
// std::exception, so that ordinary catch clauses do not swallow it.
class Panic {
 public:
  Panic(std::string message, SourceLocation location)
      : message_(std::move(message)), location_(location) {}
  const std::string& message() const { return message_; }
  const SourceLocation& location() const { return location_; }

 private:
  std::string message_;
  SourceLocation location_;
};

// Writes the report, then throws Panic.
[[noreturn]] void panic(std::string_view text,
                        SourceLocation location = SourceLocation::current());

// Raises a Panic that has already been reported, without a second report.
[[noreturn]] void resume_panic(Panic held);

// For a `catch (...)` at a boundary that no exception may cross (a callback
// from C, the event loop's handler): the exception under way as a fatal
// error. A Panic comes back as it is; any other is reported now, as a panic
// at `location` whose text names its type, the boundary and its message.
Panic panic_from_current_exception(std::string_view boundary,
                                   SourceLocation location = SourceLocation::current());

// The report line(s) that `panic` writes, for a given thread name.
std::string format_panic_report(std::string_view thread_name,
                                const SourceLocation& location,
                                std::string_view text);

inline constexpr std::string_view kUnwrapPrefix =
    "called `Result::unwrap()` on an `Err` value: ";

// The texts of a read of the alternative that a Result does not hold.
inline constexpr std::string_view kValueOfErrPanic = "called `Result::value()` on an `Err` value";
inline constexpr std::string_view kErrorOfOkPanic = "called `Result::error()` on an `Ok` value";

// The value of `result`, or a panic with kUnwrapPrefix and the error's debug
// form. The error type provides `std::string debug_form(const E&)`, found by
// argument-dependent lookup (debug_form.h has the forms for texts).
template <class T, class E>
T unwrap(Result<T, E>&& result, SourceLocation location = SourceLocation::current()) {
  if (result.is_err()) {
    using trellis::debug_form;
    panic(std::string(kUnwrapPrefix) + debug_form(result.error()), location);
  }
  if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

}  // namespace trellis

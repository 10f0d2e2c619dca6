#pragma once
// An operating-system error: its code, a kind that callers can test without
// knowing the platform's numbers, and the system's message for the code.

#include <string>
#include <string_view>

namespace trellis {

enum class OsErrorKind {
  kNotFound,
  kPermissionDenied,
  kBrokenPipe,
  kWouldBlock,
  kInvalidInput,
  kOutOfMemory,
  kStorageFull,
  kInterrupted,
  kOther,
};

struct OsError {
  int code = 0;

  static OsError last();  // from errno
  OsErrorKind kind() const;
  std::string message() const;  // the system's text for the code
  friend bool operator==(const OsError&, const OsError&) = default;
};

std::string_view kind_name(OsErrorKind kind);  // "BrokenPipe"
// "Broken pipe (os error 32)"
std::string display_form(const OsError& error);
// Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }
std::string debug_form(const OsError& error);

}  // namespace trellis

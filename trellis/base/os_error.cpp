/*
 * Wraps an errno value. kind() sorts known codes into portable kinds, message() fetches the system
 * text, and the display and debug forms combine the code, the kind name and the message for
 * reports.
 */
#include "trellis/base/os_error.h"

#include <cerrno>
#include <cstring>

#include "trellis/base/debug_form.h"

namespace trellis {

OsError OsError::last() { return OsError{errno}; }

OsErrorKind OsError::kind() const {
  // EACCES and EPERM share one kind; any code not listed, zero included, becomes kOther.
  switch (code) {
    case ENOENT: return OsErrorKind::kNotFound;
    case EACCES:
    case EPERM: return OsErrorKind::kPermissionDenied;
    case EPIPE: return OsErrorKind::kBrokenPipe;
    case EAGAIN: return OsErrorKind::kWouldBlock;
    case EINVAL: return OsErrorKind::kInvalidInput;
    case ENOMEM: return OsErrorKind::kOutOfMemory;
    case ENOSPC: return OsErrorKind::kStorageFull;
    case EINTR: return OsErrorKind::kInterrupted;
    default: return OsErrorKind::kOther;
  }
}

std::string OsError::message() const {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // The text is copied into the returned string here, so the result outlives buffer whichever
  // pointer strerror_r gave.
  return text;
}

std::string_view kind_name(OsErrorKind kind) {
  switch (kind) {
    case OsErrorKind::kNotFound: return "NotFound";
    case OsErrorKind::kPermissionDenied: return "PermissionDenied";
    case OsErrorKind::kBrokenPipe: return "BrokenPipe";
    case OsErrorKind::kWouldBlock: return "WouldBlock";
    case OsErrorKind::kInvalidInput: return "InvalidInput";
    case OsErrorKind::kOutOfMemory: return "OutOfMemory";
    case OsErrorKind::kStorageFull: return "StorageFull";
    case OsErrorKind::kInterrupted: return "Interrupted";
    case OsErrorKind::kOther: break;
  }
  // kOther leaves the switch and is named Uncategorized; an out-of-range value gets the same name.
  return "Uncategorized";
}

std::string display_form(const OsError& error) {
  return error.message() + " (os error " + std::to_string(error.code) + ")";
}

std::string debug_form(const OsError& error) {
  // The message goes through the text debug form, which quotes it.
  return "Os { code: " + std::to_string(error.code) + ", kind: " + std::string(kind_name(error.kind())) +
         ", message: " + debug_form(error.message()) + " }";
}

}  // namespace trellis

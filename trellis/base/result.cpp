/*
 * Panics at the caller's location with the value-of-Err or error-of-Ok text.
 */
#include "trellis/base/result.h"

#include "trellis/base/panic.h"

namespace trellis::detail {

void panic_on_absent_alternative(bool value_wanted, std::source_location where) {
  panic(value_wanted ? kValueOfErrPanic : kErrorOfOkPanic, SourceLocation::current(where));
}

}  // namespace trellis::detail

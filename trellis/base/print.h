#pragma once
// Diagnostic lines on standard output and standard error.
//
// Each call writes one whole line (the text and a line feed) in one piece, so
// lines from different threads never interleave. A program started without a
// standard output (closed or absent) loses its lines silently; a write that
// fails on an attached standard output is a panic, because the user asked for
// the output and would otherwise never learn it was lost.

#include <string_view>

#include "trellis/base/panic.h"

namespace trellis {

// Panics with "failed printing to stdout: " + the error when an attached
// standard output fails (a broken pipe included; SIGPIPE is ignored by the
// start routine, so it arrives as an error).
void print_line(std::string_view text, SourceLocation location = SourceLocation::current());

// Standard error has nowhere to report its own failure: lines that cannot be
// written are dropped.
void print_error_line(std::string_view text);

}  // namespace trellis

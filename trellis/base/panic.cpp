#include "trellis/base/panic.h"

#include "trellis/base/print.h"
#include "trellis/base/thread.h"

namespace trellis {

std::string format_panic_report(std::string_view thread_name, const SourceLocation& location,
                                std::string_view text) {
  std::string report;
  report.reserve(thread_name.size() + location.file.size() + text.size() + 40);
  report += "thread '";
  report += thread_name;
  report += "' panicked at ";
  report += location.file;
  report += ':';
  report += std::to_string(location.line);
  report += ':';
  report += std::to_string(location.column);
  report += ":\n";
  report += text;
  return report;
}

void panic(std::string_view text, SourceLocation location) {
  // The report goes out before unwinding starts, so that it names the
  // raising thread even when the panic is caught elsewhere.
  print_error_line(format_panic_report(current_thread_name(), location, text));
  throw Panic(std::string(text), location);
}

void resume_panic(Panic held) { throw std::move(held); }

}  // namespace trellis

/*
 * Builds and emits panic reports and raises Panic objects. panic reports first and then throws;
 * resume_panic rethrows without reporting. panic_from_current_exception turns whatever a catch-all
 * handler holds into a Panic, and reports only exceptions that were not already Panics.
 */
#include "trellis/base/panic.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "trellis/base/print.h"
#include "trellis/base/thread.h"

namespace trellis {

std::string format_panic_report(std::string_view thread_name, const SourceLocation& location,
                                std::string_view text) {
  std::string report;
  // This is only a capacity hint: if the fixed words and numbers exceed 40 bytes, the string
  // grows.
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

namespace {

std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "an exception";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? readable.get() : type->name();
}

}  // namespace

Panic panic_from_current_exception(std::string_view boundary, SourceLocation location) {
  std::string text = current_exception_type() + " escaped " + std::string(boundary);
  try {
    // This needs an active handler. The bare rethrow lets the catch clauses sort the exception,
    // and with none active std::terminate ends the process.
    throw;
  } catch (Panic& raised) {
    return std::move(raised);
  } catch (const std::exception& error) {
    text += ": ";
    text += error.what();
  } catch (...) {
  }
  print_error_line(format_panic_report(current_thread_name(), location, text));
  return Panic(std::move(text), location);
}

}  // namespace trellis

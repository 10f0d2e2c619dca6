#pragma once
// Running the benchmark pages from the loop: a page is a function that evaluates a script in it, and the pages
// report through note_report, which the loop is iterated until.

#include <functional>
#include <optional>
#include <string>

namespace quillmoor::desktop_bench {

// What a page reported last (window.report), from either side's host.
void note_report(double ms);

// Runs the loop for `ms` milliseconds.
void pump_for(unsigned ms);

struct PageDriver {
  std::function<void(const std::string&)> evaluate;

  // Asks until the page answers `script` (one that ends in a report): it has loaded and, on the client, the bridge
  // has chosen its transport. Gives up after a minute.
  bool settle(const std::string& script = "window.batch && window.batch(1)") const;
  // Runs `script` and waits for its report; its milliseconds.
  double run(const std::string& script) const;
};

}  // namespace quillmoor::desktop_bench

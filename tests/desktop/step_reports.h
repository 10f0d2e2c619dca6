#pragma once
// What the test pages report to the loopback server: each step as
// GET /report/<step>?<JSON, percent-encoded>.
//
//   StepReports reports(server);   // before the page loads
//   const auto queries = reports.wait_for("queries");

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/loopback_server.h"

namespace quillmoor::desktop_test {

// Percent-decoding of a report's query.
inline std::string decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The step reports that reach the server after this object is made, parsed.
class StepReports {
 public:
  explicit StepReports(const LoopbackServer& server) : server_(server), first_(server.targets().size()) {}

  std::optional<nlohmann::json> wait_for(const std::string& step, std::chrono::milliseconds limit =
                                                                       std::chrono::seconds(30)) const {
    const std::string prefix = "/report/" + step + "?";
    std::optional<nlohmann::json> found;
    eventually(
        [&] {
          const auto targets = server_.targets();
          for (std::size_t i = first_; i < targets.size() && !found; ++i) {
            if (targets[i].starts_with(prefix)) found = nlohmann::json::parse(decoded(targets[i].substr(prefix.size())));
          }
          return found.has_value();
        },
        limit);
    return found;
  }

 private:
  const LoopbackServer& server_;
  std::size_t first_;
};

}  // namespace quillmoor::desktop_test

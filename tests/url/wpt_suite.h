#pragma once
// One web-platform-tests suite run from its JSON data: each case's problems
// are recorded under the case's name, checked against the suite's
// expected-failures file, and summed up in one line
// ("urltestdata: N passed, M failed").

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trellis::url::testing {

class WptSuite {
 public:
  // Reads data/<name>.expected-failures.txt: each case name (a JSON array on
  // its own line) after the comment lines that give its reason.
  explicit WptSuite(std::string name);

  // The parsed data/<file>; null (with a test failure) when it cannot be
  // read or parsed.
  nlohmann::json load(std::string_view file) const;

  // One case's outcome: it passed when `problems` is empty.
  void record(const std::string& case_name, const std::vector<std::string>& problems);

  // Fails the test for every unexpected failure and every expected failure
  // that passed or never ran, and prints the summary line.
  void finish();

 private:
  std::string name_;
  std::map<std::string, std::string> expected_failures_;  // case name -> reason
  std::set<std::string> seen_;
  int passed_ = 0;
  int failed_ = 0;
};

// A text as a JSON string, for messages about texts with control characters.
std::string json_quoted(std::string_view text);

}  // namespace trellis::url::testing

/*
 * Checks each case's outcome against a file of expected failures: the constructor loads that file,
 * record compares and counts one case at a time, and finish reports listed names that were never
 * recorded, so it must run after the last record. Every report goes through ADD_FAILURE, so a run
 * continues past it.
 */
#include "wpt_suite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace trellis::url::testing {

namespace {
std::string data_path(std::string_view file) { return std::string(URL_TEST_DATA) + "/" + std::string(file); }
}  // namespace

WptSuite::WptSuite(std::string name) : name_(std::move(name)) {
  const std::string path = data_path(name_ + ".expected-failures.txt");
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return;
  }
  std::string line;
  std::string reason;
  while (std::getline(in, line)) {
    if (line.empty()) {
      reason.clear();  // a blank line ends a comment that belongs to no case
      continue;
    }
    if (line[0] == '#') {
      // Consecutive comment lines join with nothing between them and only the '#' dropped, so "#
      // a" then "# b" give the reason " a b".
      reason += line.substr(1);
      continue;
    }
    // A name with no reason is still listed, so its failure stays expected; a repeated name keeps
    // the last reason given for it.
    if (reason.empty()) ADD_FAILURE() << path << ": no reason given for " << line;
    expected_failures_[line] = reason;
    reason.clear();
  }
}

nlohmann::json WptSuite::load(std::string_view file) const {
  const std::string path = data_path(file);
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return nullptr;
  }
  nlohmann::json data = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) {
    ADD_FAILURE() << path << " is not valid JSON";
    return nullptr;
  }
  return data;
}

void WptSuite::record(const std::string& case_name, const std::vector<std::string>& problems) {
  seen_.insert(case_name);
  const auto expected = expected_failures_.find(case_name);
  if (problems.empty()) {
    ++passed_;
    if (expected != expected_failures_.end()) {
      ADD_FAILURE() << case_name << " passes now: remove it from " << name_
                    << ".expected-failures.txt";
    }
    return;
  }
  ++failed_;
  // A listed case adds to failed_ but neither fails the test nor prints its problems.
  if (expected == expected_failures_.end()) {
    std::string message = case_name;
    for (const std::string& problem : problems) message += "\n  " + problem;
    ADD_FAILURE() << message;
  }
}

void WptSuite::finish() {
  for (const auto& [case_name, reason] : expected_failures_) {
    if (seen_.count(case_name) == 0) {
      ADD_FAILURE() << case_name << " is listed in " << name_
                    << ".expected-failures.txt but is not in the suite";
    }
  }
  std::cout << name_ << ": " << passed_ << " passed, " << failed_ << " failed" << std::endl;
}

std::string json_quoted(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD instead of throwing, non-ASCII stays unescaped with ensure_ascii
  // false, and control characters are escaped, a tab as \t.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trellis::url::testing

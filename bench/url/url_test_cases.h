#pragma once
// The inputs of urltestdata.json that parse, with their bases, as the
// parsing benchmarks take them.

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct UrlTestCase {
  std::string input;
  std::optional<std::string> base;
};

// Empty when the file is missing or unreadable: the caller reports it.
inline std::vector<UrlTestCase> valid_url_test_cases() {
  std::ifstream in(std::string(URL_TEST_DATA) + "/urltestdata.json");
  const nlohmann::json data = nlohmann::json::parse(in, nullptr, false);
  std::vector<UrlTestCase> cases;
  if (!data.is_array()) return cases;
  for (const nlohmann::json& entry : data) {
    if (!entry.is_object() || entry.value("failure", false)) continue;
    UrlTestCase c{entry.at("input").get<std::string>(), std::nullopt};
    if (!entry.at("base").is_null()) c.base = entry.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

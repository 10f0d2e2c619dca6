// The web-platform-tests URL Pattern data, run as that suite's own harness
// runs it: each entry constructs a pattern from its arguments, checks the
// component pattern strings, then calls test() and exec() with its inputs and
// compares every component's input and groups.
//
// Argument lists are read as the JavaScript bindings read them. Two shapes the
// bindings turn into a TypeError have no C++ form, because the overloads do
// not take them: a URLPatternInit together with a base URL (for the
// constructor and for test/exec), and options in the place of the base URL
// with a third argument. Such an entry passes only if it expects the error.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "trellis/base/ascii.h"
#include "trellis/url/pattern/url_pattern.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

using nlohmann::json;

constexpr const char* kComponentNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// The code unit of a "\uXXXX" escape at `at` (just after the backslash), or -1.
int escaped_code_unit(const std::string& text, std::size_t at) {
  if (at + 5 > text.size() || text[at] != 'u') return -1;
  int value = 0;
  for (std::size_t i = 1; i <= 4; ++i) {
    const int digit = ascii_hex_digit_value(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The suite's strings reach the bindings as USVString, which turns a lone
// surrogate into U+FFFD; the file writes some as "\uD83D" escapes, which a
// JSON parser of UTF-8 must refuse. This makes the same replacement in the
// JSON text, inside strings only.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = escaped_code_unit(text, i + 1);
    if (unit < 0) {
      out += c;
      out += text[++i];
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const bool paired = i + 6 < text.size() && text[i + 6] == '\\' &&
                          escaped_code_unit(text, i + 7) >= 0xDC00 &&
                          escaped_code_unit(text, i + 7) <= 0xDFFF;
      if (paired) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

// Records why an entry failed; the first reason is the one reported.
class Failure {
 public:
  void operator()(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
  }
  bool failed() const { return !reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// A dictionary argument of the suite as a UrlPatternInit. As for any Web IDL
// dictionary, members that URLPatternInit does not have are ignored (the data
// passes options where an init is expected, on purpose).
std::optional<UrlPatternInit> init_from_json(const json& object, Failure& fail) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    std::optional<std::string>* member = nullptr;
    if (key == "protocol") member = &init.protocol;
    if (key == "username") member = &init.username;
    if (key == "password") member = &init.password;
    if (key == "hostname") member = &init.hostname;
    if (key == "port") member = &init.port;
    if (key == "pathname") member = &init.pathname;
    if (key == "search") member = &init.search;
    if (key == "hash") member = &init.hash;
    if (key == "baseURL") member = &init.base_url;
    if (member == nullptr) continue;
    if (!value.is_string()) {
      fail("member " + key + " is not a string");
      return std::nullopt;
    }
    *member = value.get<std::string>();
  }
  return init;
}

// An argument list (the constructor's, or test's and exec's) as the bindings
// read it.
struct Arguments {
  std::variant<std::string, UrlPatternInit> input;
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  bool refused_by_bindings = false;  // a TypeError before the algorithms run
};

std::optional<Arguments> read_arguments(const json& list, bool allow_options, Failure& fail) {
  if (!list.is_array() || list.size() > 3) {
    fail("argument list is not an array of at most three values");
    return std::nullopt;
  }
  Arguments arguments;
  arguments.input = UrlPatternInit{};
  if (!list.empty()) {
    if (list[0].is_string()) {
      arguments.input = list[0].get<std::string>();
    } else if (list[0].is_object()) {
      auto init = init_from_json(list[0], fail);
      if (!init) return std::nullopt;
      arguments.input = std::move(*init);
    } else {
      fail("first argument is neither a string nor a dictionary");
      return std::nullopt;
    }
  }
  const auto read_options = [&](const json& value) {
    for (const auto& [key, option] : value.items()) {
      if (key != "ignoreCase" || !option.is_boolean()) {
        fail("unknown option " + key);
        return false;
      }
      arguments.options.ignore_case = option.get<bool>();
    }
    return true;
  };
  if (list.size() >= 2) {
    if (list[1].is_string()) {
      arguments.base_url = list[1].get<std::string>();
    } else if (list[1].is_object() && allow_options && list.size() == 2) {
      if (!read_options(list[1])) return std::nullopt;
    } else {
      // (input, baseURL, options) with something that is no string as the
      // base URL; the data only does this with options there, and the third
      // argument is then not a dictionary either.
      arguments.refused_by_bindings = true;
    }
  }
  if (list.size() == 3 && !arguments.refused_by_bindings) {
    if (!allow_options || !list[2].is_object()) {
      arguments.refused_by_bindings = true;
    } else if (!read_options(list[2])) {
      return std::nullopt;
    }
  }
  // The overloads take no base URL with a URLPatternInit: the standard's
  // TypeError for that case.
  if (std::holds_alternative<UrlPatternInit>(arguments.input) && arguments.base_url) {
    arguments.refused_by_bindings = true;
  }
  return arguments;
}

const std::optional<std::string>& init_member(const UrlPatternInit& init, std::size_t index) {
  return init.*kUrlPatternInitComponents[index];
}

// The pattern string the harness expects for a component the entry does not
// list in expected_obj.
std::string default_expected_pattern(const json& entry, std::size_t index, Failure& fail) {
  const std::string component = kComponentNames[index];
  const json& pattern = entry["pattern"];
  const bool first_is_object = !pattern.empty() && pattern[0].is_object();
  std::optional<Url> base_url;
  std::optional<std::string> base_text;
  if (first_is_object && pattern[0].contains("baseURL") &&
      !pattern[0]["baseURL"].get<std::string>().empty()) {
    base_text = pattern[0]["baseURL"].get<std::string>();
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base_text = pattern[1].get<std::string>();
  }
  if (base_text) {
    auto parsed = parse_url(*base_text);
    if (!parsed) {
      fail("base URL of the expectation does not parse: " + *base_text);
      return {};
    }
    base_url = std::move(parsed).value();
  }
  static const std::map<std::string, std::vector<std::string>> kEarlierComponents = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (entry.contains("exactly_empty_components")) {
    for (const json& name : entry["exactly_empty_components"]) {
      if (name == component) return "";
    }
  }
  if (first_is_object && pattern[0].contains(component) &&
      !pattern[0][component].get<std::string>().empty()) {
    return pattern[0][component].get<std::string>();
  }
  if (first_is_object) {
    for (const std::string& earlier : kEarlierComponents.at(component)) {
      if (pattern[0].contains(earlier)) return "*";
    }
  }
  if (base_url && component != "username" && component != "password") {
    const Url& url = *base_url;
    std::string_view value;
    if (component == "protocol") value = url.protocol().substr(0, url.protocol().size() - 1);
    if (component == "hostname") value = url.hostname();
    if (component == "port") value = url.port();
    if (component == "pathname") value = url.pathname();
    if (component == "search") value = url.search().empty() ? "" : url.search().substr(1);
    if (component == "hash") value = url.hash().empty() ? "" : url.hash().substr(1);
    return std::string(value);
  }
  return "*";
}

const std::string& pattern_string(const UrlPattern& pattern, std::size_t index) {
  return pattern.component(static_cast<UrlPattern::ComponentIndex>(index)).pattern_string();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::size_t index) {
  const UrlPatternComponentResult* results[] = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  return *results[index];
}

bool exactly_empty(const json& entry, const std::string& component) {
  if (!entry.contains("exactly_empty_components")) return false;
  for (const json& name : entry["exactly_empty_components"]) {
    if (name == component) return true;
  }
  return false;
}

void check_exec_inputs(const UrlPatternResult& result, const json& expected_inputs,
                       Failure& fail) {
  if (result.inputs.size() != expected_inputs.size()) {
    fail("exec() result.inputs.length is " + std::to_string(result.inputs.size()));
    return;
  }
  for (std::size_t i = 0; i < result.inputs.size(); ++i) {
    const auto& input = result.inputs[i];
    const json& expected = expected_inputs[i];
    if (const auto* text = std::get_if<std::string>(&input)) {
      if (!expected.is_string() || expected.get<std::string>() != *text) {
        fail("exec() result.inputs[" + std::to_string(i) + "] is \"" + *text + "\"");
      }
      continue;
    }
    const auto& init = std::get<UrlPatternInit>(input);
    if (!expected.is_object()) {
      fail("exec() result.inputs[" + std::to_string(i) + "] is a dictionary");
      continue;
    }
    for (std::size_t c = 0; c < 8; ++c) {
      const std::string name = kComponentNames[c];
      const std::optional<std::string> want =
          expected.contains(name) ? std::optional<std::string>(expected[name].get<std::string>())
                                  : std::nullopt;
      if (init_member(init, c) != want) {
        fail("exec() result.inputs[" + std::to_string(i) + "][" + name + "] differs");
      }
    }
  }
}

void check_exec_components(const UrlPatternResult& result, const json& entry, Failure& fail) {
  const json& expected_match = entry["expected_match"];
  for (std::size_t c = 0; c < 8; ++c) {
    const std::string name = kComponentNames[c];
    std::string expected_input;
    std::map<std::string, std::optional<std::string>> expected_groups;
    if (expected_match.contains(name) && !expected_match[name].is_null()) {
      const json& expected = expected_match[name];
      expected_input = expected["input"].get<std::string>();
      for (const auto& [key, value] : expected["groups"].items()) {
        expected_groups[key] =
            value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
      }
    } else if (!exactly_empty(entry, name)) {
      expected_groups["0"] = "";
    }
    const UrlPatternComponentResult& actual = component_result(result, c);
    std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(),
                                                                    actual.groups.end());
    if (actual.input != expected_input) {
      fail("exec() result for " + name + ": input \"" + actual.input + "\", expected \"" +
           expected_input + "\"");
    }
    if (actual_groups != expected_groups) {
      std::string shown;
      for (const auto& [key, value] : actual_groups) {
        shown += " " + key + "=" + (value ? "\"" + *value + "\"" : "undefined");
      }
      fail("exec() result for " + name + ": groups{" + shown + " } differ");
    }
  }
}

// Runs one entry; the failure's reason is empty when it passes.
void run_entry(const json& entry, Failure& fail) {
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  const auto pattern_arguments = read_arguments(entry["pattern"], true, fail);
  if (!pattern_arguments) return;

  std::optional<Result<UrlPattern, UrlPatternError>> created;
  if (!pattern_arguments->refused_by_bindings) {
    if (const auto* text = std::get_if<std::string>(&pattern_arguments->input)) {
      created.emplace(UrlPattern::create(*text, pattern_arguments->base_url,
                                         pattern_arguments->options));
    } else {
      created.emplace(UrlPattern::create(std::get<UrlPatternInit>(pattern_arguments->input),
                                         pattern_arguments->options));
    }
  }
  const bool construction_failed = !created || created->is_err();
  if (expected_obj == "error") {
    if (!construction_failed) fail("URLPattern() constructor did not fail");
    return;
  }
  if (construction_failed) {
    fail(created ? "URLPattern() constructor failed: " + debug_form(created->error())
                 : std::string("URLPattern() arguments refused"));
    return;
  }
  const UrlPattern& pattern = created->value();

  for (std::size_t c = 0; c < 8; ++c) {
    const std::string name = kComponentNames[c];
    const std::string expected =
        expected_obj.is_object() && expected_obj.contains(name)
            ? expected_obj[name].get<std::string>()
            : default_expected_pattern(entry, c, fail);
    if (pattern_string(pattern, c) != expected) {
      fail("compiled pattern property '" + name + "' is \"" + pattern_string(pattern, c) +
           "\", expected \"" + expected + "\"");
    }
  }
  if (fail.failed()) return;

  const json inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
  const auto match_arguments = read_arguments(inputs, false, fail);
  if (!match_arguments) return;
  const json& expected_match = entry["expected_match"];
  if (expected_match == "error") {
    if (!match_arguments->refused_by_bindings) fail("test() and exec() did not fail");
    return;
  }
  if (match_arguments->refused_by_bindings) {
    fail("test() and exec() arguments refused");
    return;
  }

  bool tested = false;
  std::optional<UrlPatternResult> exec_result;
  if (const auto* text = std::get_if<std::string>(&match_arguments->input)) {
    tested = pattern.test(*text, match_arguments->base_url);
    exec_result = pattern.exec(*text, match_arguments->base_url);
  } else {
    const auto& init = std::get<UrlPatternInit>(match_arguments->input);
    tested = pattern.test(init);
    exec_result = pattern.exec(init);
  }
  const bool expect_match = expected_match.is_object();
  if (tested != expect_match) fail(std::string("test() returned ") + (tested ? "true" : "false"));
  if (exec_result.has_value() != expect_match) {
    fail(std::string("exec() returned ") + (exec_result ? "a result" : "null"));
  }
  if (!expect_match || !exec_result) return;
  check_exec_inputs(*exec_result,
                    expected_match.contains("inputs") ? expected_match["inputs"] : inputs, fail);
  check_exec_components(*exec_result, entry, fail);
}

std::string entry_name(const json& entry) {
  const json inputs = entry.contains("inputs") ? entry["inputs"] : json();
  return "Pattern: " + entry["pattern"].dump() + " Inputs: " +
         (inputs.is_null() ? std::string("undefined") : inputs.dump());
}

// name -> reason
std::map<std::string, std::string> read_expected_failures(const std::string& path) {
  std::map<std::string, std::string> failures;
  std::istringstream lines(read_file(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "expected failure without a reason: " << line;
      continue;
    }
    failures[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return failures;
}

TEST(UrlPatternTestData, EveryEntryPassesOrIsAnExpectedFailure) {
  const std::string text = read_file(URLPATTERN_TESTDATA_JSON);
  ASSERT_FALSE(text.empty()) << "cannot read " << URLPATTERN_TESTDATA_JSON;
  const json data = json::parse(replace_lone_surrogate_escapes(text), nullptr, false);
  ASSERT_FALSE(data.is_discarded()) << "urlpatterntestdata.json does not parse";
  ASSERT_TRUE(data.is_array());
  const auto expected_failures = read_expected_failures(URLPATTERN_EXPECTED_FAILURES);

  int passed = 0;
  int failed = 0;
  std::set<std::string> names;
  for (const json& entry : data) {
    if (entry.is_string()) continue;  // a comment
    ASSERT_TRUE(entry.is_object());
    const std::string name = entry_name(entry);
    names.insert(name);
    Failure failure;
    run_entry(entry, failure);
    const auto expected = expected_failures.find(name);
    if (!failure.failed()) {
      ++passed;
      if (expected != expected_failures.end()) {
        ADD_FAILURE() << "listed as an expected failure but passes: " << name;
      }
      continue;
    }
    ++failed;
    if (expected == expected_failures.end()) ADD_FAILURE() << name << "\n  " << failure.reason();
  }
  for (const auto& [name, reason] : expected_failures) {
    // A listed entry that the data no longer has: keep the list honest.
    if (names.count(name) == 0) ADD_FAILURE() << "expected failure not in the data: " << name;
  }
  std::cout << "urlpatterntestdata: " << passed << " passed, " << failed << " failed"
            << std::endl;
}

}  // namespace
}  // namespace trellis::url

// toascii.json, run as the suite's harness runs it: through the parse of
// "https://" + input + "/x", and through the host and hostname setters of
// "https://x/x".

#include <gtest/gtest.h>

#include "trellis/url/url.h"
#include "wpt_suite.h"

namespace trellis::url {
namespace {

using nlohmann::json;
using testing::json_quoted;

void expect_text(std::vector<std::string>& problems, std::string_view what, std::string_view actual,
                 std::string_view expected) {
  if (actual != expected) {
    problems.push_back(std::string(what) + " " + json_quoted(actual) + ", expected " + json_quoted(expected));
  }
}

TEST(ToAscii, EveryCaseConvertsAsExpected) {
  testing::WptSuite suite("toascii");
  const json data = suite.load("toascii.json");
  ASSERT_TRUE(data.is_array());
  for (const json& entry : data) {
    if (entry.is_string()) continue;  // a comment
    const std::string input = entry.at("input").get<std::string>();
    const json& output = entry.at("output");
    std::vector<std::string> problems;

    const Result<Url, UrlError> url = parse_url("https://" + input + "/x");
    if (output.is_null()) {
      if (url) problems.push_back("URL parsed as " + json_quoted(url.value().href()) + ", expected a failure");
    } else if (!url) {
      problems.push_back("URL failed with " + debug_form(url.error()));
    } else {
      const std::string expected = output.get<std::string>();
      expect_text(problems, "URL host", url.value().host(), expected);
      expect_text(problems, "URL hostname", url.value().hostname(), expected);
      expect_text(problems, "URL pathname", url.value().pathname(), "/x");
      expect_text(problems, "URL href", url.value().href(), "https://" + expected + "/x");
    }

    // The setters leave the host as it was when the value does not convert.
    const std::string expected_host = output.is_null() ? "x" : output.get<std::string>();
    Url with_host = parse_url("https://x/x").value();
    with_host.set_host(input);
    expect_text(problems, "host setter", with_host.host(), expected_host);
    Url with_hostname = parse_url("https://x/x").value();
    with_hostname.set_hostname(input);
    expect_text(problems, "hostname setter", with_hostname.hostname(), expected_host);

    suite.record(json::array({entry.at("input")}).dump(), problems);
  }
  suite.finish();
}

}  // namespace
}  // namespace trellis::url

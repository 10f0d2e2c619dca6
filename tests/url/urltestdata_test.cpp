// urltestdata.json: each input parsed against its base, with every component
// the suite gives compared, or the failure it expects. (Its "searchParams"
// field is URLSearchParams's serialisation, which is not part of this
// library, and "relativeTo" names bases for harnesses that supply a document
// base; both are left to those harnesses.)

#include <gtest/gtest.h>

#include "trellis/url/url.h"
#include "wpt_suite.h"

namespace trellis::url {
namespace {

using nlohmann::json;
using testing::json_quoted;

std::string_view component(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  return url.hash();
}

TEST(UrlTestData, EveryCaseParsesAsExpected) {
  testing::WptSuite suite("urltestdata");
  const json data = suite.load("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  for (const json& entry : data) {
    if (entry.is_string()) continue;  // a comment
    const std::string input = entry.at("input").get<std::string>();
    const json& base = entry.at("base");
    std::vector<std::string> problems;
    const Result<Url, UrlError> url =
        base.is_null() ? parse_url(input) : parse_url(input, base.get<std::string>());
    if (entry.value("failure", false)) {
      if (url) problems.push_back("parsed as " + json_quoted(url.value().href()) + ", expected a failure");
    } else if (!url) {
      problems.push_back("failed with " + debug_form(url.error()));
    } else {
      for (const char* name : {"href", "protocol", "username", "password", "host", "hostname",
                               "port", "pathname", "search", "hash"}) {
        const std::string expected = entry.at(name).get<std::string>();
        const std::string_view actual = component(url.value(), name);
        if (actual != expected) {
          problems.push_back(std::string(name) + " " + json_quoted(actual) + ", expected " + json_quoted(expected));
        }
      }
      if (entry.contains("origin")) {
        const std::string expected = entry.at("origin").get<std::string>();
        const std::string actual = url.value().origin();
        if (actual != expected) problems.push_back("origin " + json_quoted(actual) + ", expected " + json_quoted(expected));
      }
    }
    suite.record(json::array({entry.at("input"), entry.at("base")}).dump(), problems);
  }
  suite.finish();
}

}  // namespace
}  // namespace trellis::url

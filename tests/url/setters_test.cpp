// setters_tests.json: each URL API setter on each case's URL, with the
// components the suite expects afterwards. The setters run the basic URL
// parser with their state overrides, so this is that mode's suite. (The href
// setter's case is a full parse that keeps the URL when it fails.)

#include <gtest/gtest.h>

#include "trellis/url/url.h"
#include "wpt_suite.h"

namespace trellis::url {
namespace {

using nlohmann::json;
using testing::json_quoted;

// Runs every case of the setters suite. Each case's href is parsed, the setter named by the case's
// top-level key is applied with new_value, and every component listed under expected is compared
// with what the URL now reports. apply_setter maps a setter name to its Url method, and component
// maps a component name to its getter. Each mismatch becomes a problem line. Every case, with or
// without problems, is passed to the suite's record under a key built from the setter, the href
// and the new value.
void apply_setter(Url& url, const std::string& setter, std::string_view value) {
  if (setter == "protocol") url.set_protocol(value);
  else if (setter == "username") url.set_username(value);
  else if (setter == "password") url.set_password(value);
  else if (setter == "host") url.set_host(value);
  else if (setter == "hostname") url.set_hostname(value);
  else if (setter == "port") url.set_port(value);
  else if (setter == "pathname") url.set_pathname(value);
  else if (setter == "search") url.set_search(value);
  else if (setter == "hash") url.set_hash(value);
  else if (setter == "href") {
    Result<Url, UrlError> parsed = parse_url(value);
    // A value that does not parse leaves the URL as it was.
    if (parsed) url = std::move(parsed).value();
  } else {
    ADD_FAILURE() << "unknown setter " << setter;
  }
}

std::string component(const Url& url, const std::string& name) {
  if (name == "href") return std::string(url.href());
  if (name == "origin") return url.origin();
  if (name == "protocol") return std::string(url.protocol());
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "host") return std::string(url.host());
  if (name == "hostname") return std::string(url.hostname());
  if (name == "port") return std::string(url.port());
  if (name == "pathname") return std::string(url.pathname());
  if (name == "search") return std::string(url.search());
  if (name == "hash") return std::string(url.hash());
  // An unknown name still returns an empty string, so the caller's comparison can add a problem as
  // well.
  ADD_FAILURE() << "unknown component " << name;
  return {};
}

TEST(Setters, EveryCaseSetsAsExpected) {
  testing::WptSuite suite("setters");
  const json data = suite.load("setters_tests.json");
  ASSERT_TRUE(data.is_object());
  for (const auto& [setter, cases] : data.items()) {
    // The suite's top level maps setter names to lists of cases, and its "comment" key holds no
    // cases.
    if (setter == "comment") continue;
    for (const json& entry : cases) {
      const std::string href = entry.at("href").get<std::string>();
      const std::string value = entry.at("new_value").get<std::string>();
      std::vector<std::string> problems;
      Result<Url, UrlError> url = parse_url(href);
      // A case whose starting URL fails is recorded as a problem rather than skipped.
      if (!url) {
        problems.push_back("the case's URL failed with " + debug_form(url.error()));
      } else {
        apply_setter(url.value(), setter, value);
        // Only the components that the case lists are compared.
        for (const auto& [name, expected] : entry.at("expected").items()) {
          const std::string actual = component(url.value(), name);
          if (actual != expected.get<std::string>()) {
            problems.push_back(name + " " + json_quoted(actual) + ", expected " + json_quoted(expected.get<std::string>()));
          }
        }
      }
      suite.record(json::array({setter, entry.at("href"), entry.at("new_value")}).dump(), problems);
    }
  }
  suite.finish();
}

}  // namespace
}  // namespace trellis::url

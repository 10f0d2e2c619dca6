#pragma once
// A compiled URL pattern and its matching (WHATWG URL Pattern Standard,
// https://urlpattern.spec.whatwg.org/), with the standard's default options
// unless ignore_case is asked for.
//
//   auto pattern = UrlPattern::create("https://*.example.com/api/*");
//   if (pattern && pattern.value().test("https://a.example.com/api/v1")) ...
//
//   // A caller that adjusts a parsed pattern before compiling it:
//   auto init = parse_constructor_string(text);      // constructor_string_parser.h
//   if (init && !init.value().search) init.value().search = "*";
//   auto adjusted = UrlPattern::create(init.value());
//
// Matching never fails: an address that does not parse, or an init whose
// components do not canonicalise, simply does not match. The standard's one
// argument error of matching (a base URL together with a URLPatternInit) has
// no overload here. A compiled pattern is immutable and may be matched from
// several threads at once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trellis/base/result.h"
#include "trellis/url/pattern/component.h"
#include "trellis/url/pattern/constructor_string_parser.h"
#include "trellis/url/pattern/url_pattern_error.h"
#include "trellis/url/pattern/url_pattern_init.h"

namespace trellis::url {

class Url;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct UrlPatternOptions {
  bool ignore_case = false;  // pathname, search and hash only, as the standard has it
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
  std::string input;
  // The groups in the order of the pattern; no value for a group that took
  // no part in the match (the standard's undefined).
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  friend bool operator==(const UrlPatternComponentResult&,
                         const UrlPatternComponentResult&) = default;
};

// What exec was given: an address text (and a base text), or an init. A
// parsed Url appears as its serialisation.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create from a constructor
  // string. Without a base URL the text must name its protocol.
  [[nodiscard]] static Result<UrlPattern, UrlPatternError> create(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
      const UrlPatternOptions& options = {});
  // The same from components; absent components become "*".
  [[nodiscard]] static Result<UrlPattern, UrlPatternError> create(
      const UrlPatternInit& input, const UrlPatternOptions& options = {});
  // The same, taking the texts of `input` over instead of copying them.
  [[nodiscard]] static Result<UrlPattern, UrlPatternError> create(
      UrlPatternInit&& input, const UrlPatternOptions& options = {});
  // The same for holders that share the pattern: it is compiled where the
  // shared pointer keeps it, with nothing moved after.
  [[nodiscard]] static Result<std::shared_ptr<const UrlPattern>, UrlPatternError> create_shared(
      UrlPatternInit&& input, const UrlPatternOptions& options = {});

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  bool test(const Url& url) const;  // an address parsed already

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec
  std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // The normalised pattern strings of the components.
  const std::string& protocol() const { return components_[kProtocol].pattern_string(); }
  const std::string& username() const { return components_[kUsername].pattern_string(); }
  const std::string& password() const { return components_[kPassword].pattern_string(); }
  const std::string& hostname() const { return components_[kHostname].pattern_string(); }
  const std::string& port() const { return components_[kPort].pattern_string(); }
  const std::string& pathname() const { return components_[kPathname].pattern_string(); }
  const std::string& search() const { return components_[kSearch].pattern_string(); }
  const std::string& hash() const { return components_[kHash].pattern_string(); }

  // https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
  bool has_regexp_groups() const;

  enum ComponentIndex : std::uint8_t {
    kProtocol,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
  };
  const Component& component(ComponentIndex index) const { return components_[index]; }

 private:
  // The eight strings that the components are matched against.
  using ComponentInputs = std::array<std::string_view, 8>;

  // Only create and create_shared make patterns.
  struct ConstructionKey {
    explicit ConstructionKey() = default;
  };

 public:
  // Public for std::make_shared; only the create functions hold a key.
  explicit UrlPattern(ConstructionKey) {}

 private:
  // Steps 4 to 19 of creating a pattern, into the new pattern `url_pattern`.
  static Result<void, UrlPatternError> compile_from_init(UrlPattern& url_pattern,
                                                         UrlPatternInit&& init,
                                                         const UrlPatternOptions& options);
  static Result<UrlPattern, UrlPatternError> create_from_init(UrlPatternInit init,
                                                              const UrlPatternOptions& options);
  static ComponentInputs component_inputs_of(const Url& url);
  static std::string_view component_input_of(const Url& url, std::size_t index);
  bool test_component_inputs(const ComponentInputs& inputs) const;
  std::optional<UrlPatternResult> exec_component_inputs(const ComponentInputs& inputs,
                                                        std::vector<UrlPatternInput> given) const;

  std::array<Component, 8> components_;
  // The components that are not "*", in order: the only ones a test of a URL
  // record needs to look at.
  std::array<std::uint8_t, 8> tested_components_{};
  std::uint8_t tested_component_count_ = 0;
};

}  // namespace trellis::url

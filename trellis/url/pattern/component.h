#pragma once
// One compiled component of a URL pattern (protocol, hostname, pathname, ...):
// its normalised pattern string, its group names and its matcher (WHATWG URL
// Pattern Standard, https://urlpattern.spec.whatwg.org/#component).
//
// The standard matches every component with a regular expression. A
// component made only of fixed text and "*" wildcards (no modifiers) is
// matched directly instead: by comparison, or by placing its fixed pieces,
// with the same results and groups as the regular expression. Everything
// else is compiled to RE2 once, here, so that a bad regular expression is an
// error of the pattern's creation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/base/result.h"
#include "trellis/url/pattern/parser.h"
#include "trellis/url/pattern/url_pattern_error.h"

namespace re2 {
class RE2;
}

namespace trellis::url {

class Component {
 public:
  // kRegexp compiles every component to RE2, also those the direct matcher
  // handles; tests use it to compare the two.
  enum class Engine : std::uint8_t { kAuto, kRegexp };

  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static Result<Component, UrlPatternError> compile(std::string_view input,
                                                    EncodingCallback encoding_callback,
                                                    const Options& options,
                                                    Engine engine = Engine::kAuto);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::vector<std::string>& group_name_list() const { return group_name_list_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }
  // Whether the direct matcher (not RE2) serves this component.
  bool matches_directly() const { return kind_ != Kind::kRegexp; }
  // The RE2 form of the component's regular expression, when RE2 serves it.
  const std::string& re2_pattern() const { return re2_pattern_; }

  // Whether the whole of `input` matches (RegExpBuiltinExec is not null).
  bool test(std::string_view input) const;
  // The same for a component of a URL record, which never holds a line
  // terminator (the URL parser removes newlines and percent-encodes the
  // rest), so that "*" matches without reading it.
  bool test_url_component(std::string_view input) const;
  // "*": every component of a URL record matches.
  bool is_full_wildcard() const { return kind_ == Kind::kFullWildcard; }

  // One value per group name, in order; an empty optional for a group that
  // took no part in the match. Views into `input`.
  using Groups = std::vector<std::optional<std::string_view>>;
  std::optional<Groups> exec(std::string_view input) const;

  Component();
  ~Component();
  Component(const Component&);
  Component(Component&&) noexcept;
  Component& operator=(const Component&);
  Component& operator=(Component&&) noexcept;

 private:
  enum class Kind : std::uint8_t {
    kFullWildcard,  // "*": any text without a line terminator, one group
    kFixedPieces,   // fixed texts with "*" between them (none: plain comparison)
    kRegexp,
  };

  // Where the fixed pieces lie in `input` (the one placement the regular
  // expression's greedy wildcards choose), as the start of each piece.
  bool place_fixed_pieces(std::string_view input, std::vector<std::size_t>* starts) const;

  std::string pattern_string_;
  std::vector<std::string> group_name_list_;
  bool has_regexp_groups_ = false;
  // A default component is the compiled empty pattern: it matches "" only.
  Kind kind_ = Kind::kFixedPieces;
  std::vector<std::string> fixed_pieces_{std::string()};  // one more than the wildcards
  std::string re2_pattern_;
  std::shared_ptr<const re2::RE2> regexp_;  // kRegexp; RE2 is safe to share across threads
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component);

}  // namespace trellis::url

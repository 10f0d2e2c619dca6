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
  // The same into `component`, which must be a default component (one that
  // nothing was compiled into): for an owner that keeps its components in
  // place. After an error the component is only fit to be discarded.
  static Result<void, UrlPatternError> compile_into(Component& component, std::string_view input,
                                                    EncodingCallback encoding_callback,
                                                    const Options& options,
                                                    Engine engine = Engine::kAuto);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::vector<std::string>& group_name_list() const;
  bool has_regexp_groups() const { return has_regexp_groups_; }
  // Whether the direct matcher (not RE2) serves this component.
  bool matches_directly() const { return kind_ != Kind::kRegexp; }
  // The RE2 form of the component's regular expression, when RE2 serves it;
  // empty otherwise.
  const std::string& re2_pattern() const;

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
    kFullWildcard,     // "*": any text without a line terminator, one group
    kFixedText,        // exactly the first piece
    kPrefixAndSuffix,  // the first piece, "*", the last piece
    kFixedPieces,      // the first piece, "*", the middle pieces each followed by "*", the last
    kRegexp,
  };
  // Where a piece of fixed text lies in pieces_text().
  struct Slice {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  // What only some components need, shared between copies: the middle
  // pieces of kFixedPieces, RE2 and its pattern for kRegexp.
  struct Extra;

  // The text the first and last pieces are slices of: the pattern string
  // itself where they are found there as they are (the common case, which
  // keeps no second copy), or a text of their own.
  const char* pieces_text() const {
    return pieces_in_pattern_string_ ? pattern_string_.data() : fixed_text_.data();
  }
  std::string_view first_piece() const { return {pieces_text() + first_.offset, first_.size}; }
  std::string_view last_piece() const { return {pieces_text() + last_.offset, last_.size}; }

  // Steps 2 to 10 of compiling, from the parsed part list (whose texts it may
  // take over).
  static Result<void, UrlPatternError> compile_part_list(Component& component,
                                                         PartList& part_list,
                                                         const Options& options, Engine engine);
  // Points the first and last pieces at their texts: in the pattern string
  // where they are found there, in fixed_text_ otherwise.
  void place_pieces(std::string_view first, std::string_view last);
  // test_url_component for kFixedPieces and kRegexp.
  bool test_url_component_by_search(std::string_view input) const;
  // Where the fixed pieces lie in `input` (the one placement the regular
  // expression's greedy wildcards choose), as the start of each piece.
  bool place_fixed_pieces(std::string_view input, std::vector<std::size_t>* starts) const;

  friend bool protocol_component_matches_a_special_scheme(const Component& protocol_component);

  std::string pattern_string_;
  std::string fixed_text_;  // only where the pieces are not in pattern_string_
  std::vector<std::string> group_names_;
  std::shared_ptr<const Extra> extra_;  // immutable; RE2 is safe to share across threads
  Slice first_;
  Slice last_;
  // A default component is the compiled empty pattern: it matches "" only.
  Kind kind_ = Kind::kFixedText;
  bool pieces_in_pattern_string_ = true;
  bool has_regexp_groups_ = false;
  // The group name list is the one name "0" (a lone unnamed wildcard, by far
  // the most common list), which group_names_ then does not hold.
  bool lone_unnamed_group_ = false;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component);

// Inline, so that testing a URL record compares its components in place.
inline bool Component::test_url_component(std::string_view input) const {
  switch (kind_) {
    case Kind::kFullWildcard:
      return true;
    case Kind::kFixedText:
      return input == first_piece();
    case Kind::kPrefixAndSuffix:
      return input.size() >= first_.size + last_.size && input.starts_with(first_piece()) &&
             input.ends_with(last_piece());
    case Kind::kFixedPieces:
    case Kind::kRegexp:
      break;
  }
  return test_url_component_by_search(input);
}

}  // namespace trellis::url

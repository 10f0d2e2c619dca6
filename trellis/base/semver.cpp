/*
 * Parses Semantic Versioning 2.0.0 text with VersionReader, a cursor over the text whose failures
 * are SemverError values holding a kind and a byte offset. parse_semantic_version reads the three
 * dot-separated numbers, then an optional "-" pre-release and an optional "+" build, and rejects
 * anything left over, returning the first failure at once. display_form rebuilds the text, and
 * debug_form names an error's kind and position.
 */
#include "trellis/base/semver.h"

#include <limits>

namespace trellis {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  bool at_end() const { return position_ == text_.size(); }
  char peek() const { return text_[position_]; }
  std::size_t position() const { return position_; }

  SemverError error(SemverError::Kind kind) const { return {kind, position_}; }
  SemverError unexpected() const {
    return error(at_end() ? SemverError::Kind::kUnexpectedEnd : SemverError::Kind::kUnexpectedCharacter);
  }

  // <numeric identifier> ::= "0" | <positive digit> <digits>?
  Result<std::uint64_t, SemverError> numeric_identifier() {
    if (at_end() || !is_digit(peek())) return Err(unexpected());
    std::size_t start = position_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      // The check comes before multiplying, so value*10+digit never wraps. With value
      // 1844674407370955161, digit 5 gives exactly 2^64-1, while digit 6 exceeds the bound and
      // reports kNumberOverflow at the number's first byte.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return Err(SemverError{SemverError::Kind::kNumberOverflow, start});
      }
      value = value * 10 + digit;
      ++position_;
    }
    // This is tested after the loop, so "01" is kLeadingZero at its start and a lone "0" passes.
    if (text_[start] == '0' && position_ - start > 1) {
      return Err(SemverError{SemverError::Kind::kLeadingZero, start});
    }
    return value;
  }

  Result<void, SemverError> expect(char c) {
    if (at_end() || peek() != c) return Err(unexpected());
    ++position_;
    return {};
  }

  // <dot-separated identifiers>; a purely numeric pre-release identifier
  // must not have leading zeros, build identifiers may.
  Result<std::string_view, SemverError> identifiers(bool numeric_needs_no_leading_zero) {
    std::size_t start = position_;
    while (true) {
      std::size_t id_start = position_;
      bool all_digits = true;
      while (!at_end() && is_identifier_char(peek())) {
        all_digits = all_digits && is_digit(peek());
        ++position_;
      }
      // No identifier characters were read. At the end, before "." or before "+" this is
      // kEmptyIdentifier ("1.0.0-", "1.0.0-a..b"); any other byte is kUnexpectedCharacter.
      if (position_ == id_start) {
        return Err(at_end() || peek() == '.' || peek() == '+' ? error(SemverError::Kind::kEmptyIdentifier)
                                                              : unexpected());
      }
      // Only all-digit identifiers count, so "0a" passes while "01" fails in a pre-release.
      if (numeric_needs_no_leading_zero && all_digits && text_[id_start] == '0' && position_ - id_start > 1) {
        return Err(SemverError{SemverError::Kind::kLeadingZero, id_start});
      }
      // A dot always demands another identifier, so a trailing dot as in "1.0.0-a." ends in
      // kEmptyIdentifier.
      if (at_end() || peek() != '.') break;
      ++position_;
    }
    // The view spans every identifier and dot, without the leading "-" or "+".
    return text_.substr(start, position_ - start);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

std::string_view kind_name(SemverError::Kind kind) {
  switch (kind) {
    case SemverError::Kind::kEmpty: return "Empty";
    case SemverError::Kind::kUnexpectedCharacter: return "UnexpectedCharacter";
    case SemverError::Kind::kUnexpectedEnd: return "UnexpectedEnd";
    case SemverError::Kind::kLeadingZero: return "LeadingZero";
    case SemverError::Kind::kNumberOverflow: return "NumberOverflow";
    case SemverError::Kind::kEmptyIdentifier: return "EmptyIdentifier";
  }
  return "Unknown";
}

}  // namespace

std::string debug_form(const SemverError& error) {
  return "SemverError { kind: " + std::string(kind_name(error.kind)) +
         ", position: " + std::to_string(error.position) + " }";
}

// <valid semver> ::= <version core> ["-" <pre-release>] ["+" <build>]
Result<SemanticVersion, SemverError> parse_semantic_version(std::string_view text) {
  if (text.empty()) return Err(SemverError{SemverError::Kind::kEmpty, 0});
  VersionReader reader(text);
  SemanticVersion version;

  // <version core> ::= <major> "." <minor> "." <patch>
  auto major = reader.numeric_identifier();
  // Each step returns the first error: "1.2" stops at expect with kUnexpectedEnd at offset 3.
  if (!major) return Err(major.error());
  if (auto dot = reader.expect('.'); !dot) return Err(dot.error());
  auto minor = reader.numeric_identifier();
  if (!minor) return Err(minor.error());
  if (auto dot = reader.expect('.'); !dot) return Err(dot.error());
  auto patch = reader.numeric_identifier();
  if (!patch) return Err(patch.error());
  version.major = major.value();
  version.minor = minor.value();
  version.patch = patch.value();

  if (!reader.at_end() && reader.peek() == '-') {
    (void)reader.expect('-');
    auto pre_release = reader.identifiers(true);
    if (!pre_release) return Err(pre_release.error());
    version.pre_release = pre_release.value();
  }
  if (!reader.at_end() && reader.peek() == '+') {
    (void)reader.expect('+');
    // "-" is an identifier character, so "1.0.0+b-c" has build metadata "b-c" and no pre-release.
    auto build = reader.identifiers(false);
    if (!build) return Err(build.error());
    version.build_metadata = build.value();
  }
  // Leftovers such as the space in "1.0.0 " give kUnexpectedCharacter at offset 5.
  if (!reader.at_end()) return Err(reader.unexpected());
  return version;
}

std::string display_form(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // A successful parse never stores an empty part, so a parsed version prints back as its input.
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build_metadata.empty()) text += "+" + version.build_metadata;
  return text;
}

}  // namespace trellis

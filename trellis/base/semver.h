#pragma once
// Semantic versions (Semantic Versioning 2.0.0, https://semver.org/).
//
//   auto version = parse_semantic_version("1.0.0-rc.1+build.5");
//   display_form(version.value())  // "1.0.0-rc.1+build.5"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trellis/base/result.h"

namespace trellis {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // dot-separated identifiers, "" when none
  std::string build_metadata;  // dot-separated identifiers, "" when none
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct SemverError {
  enum class Kind {
    kEmpty,
    kUnexpectedCharacter,
    kUnexpectedEnd,
    kLeadingZero,
    kNumberOverflow,
    kEmptyIdentifier,
  };
  Kind kind;
  std::size_t position;  // byte offset in the text
  friend bool operator==(const SemverError&, const SemverError&) = default;
};
std::string debug_form(const SemverError& error);

Result<SemanticVersion, SemverError> parse_semantic_version(std::string_view text);

// "major.minor.patch", then "-" and the pre-release, "+" and the build metadata.
std::string display_form(const SemanticVersion& version);

}  // namespace trellis

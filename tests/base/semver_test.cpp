/*
 * Table tests for parse_semantic_version, display_form and SemverError's debug_form. A valid
 * string must parse into the expected major, minor, patch, pre-release and build fields and print
 * back exactly as written. An invalid string must fail with an error kind and a zero-based byte
 * position.
 */
#include "trellis/base/semver.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

TEST(SemverTest, ParsesValidVersions) {
  struct Case {
    std::string_view text;
    SemanticVersion expected;
  };
  // The last case is the largest 64-bit unsigned value as the major number, which must not count
  // as overflow.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1.0a.x-y", {1, 0, 0, "alpha.1.0a.x-y", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-rc.1+build.007", {1, 0, 0, "rc.1", "build.007"}},  // build ids may have leading zeros
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  // Printing the parsed value must reproduce the input, so a round trip loses nothing.
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << debug_form(parsed.error());
    EXPECT_EQ(parsed.value(), c.expected) << c.text;
    EXPECT_EQ(display_form(parsed.value()), c.text);
  }
}

TEST(SemverTest, RejectsInvalidVersionsWithKindAndPosition) {
  using Kind = SemverError::Kind;
  struct Case {
    std::string_view text;
    SemverError expected;
  };
  const Case cases[] = {
      {"", {Kind::kEmpty, 0}},
      {"1", {Kind::kUnexpectedEnd, 1}},
      {"1.0", {Kind::kUnexpectedEnd, 3}},
      {"1.0.", {Kind::kUnexpectedEnd, 4}},
      {"v1.0.0", {Kind::kUnexpectedCharacter, 0}},
      {"1.0.0 ", {Kind::kUnexpectedCharacter, 5}},
      {" 1.0.0", {Kind::kUnexpectedCharacter, 0}},
      {"01.0.0", {Kind::kLeadingZero, 0}},
      {"1.00.0", {Kind::kLeadingZero, 2}},
      {"1.0.0-01", {Kind::kLeadingZero, 6}},
      {"1.0.0-", {Kind::kEmptyIdentifier, 6}},
      {"1.0.0-a..b", {Kind::kEmptyIdentifier, 8}},
      {"1.0.0+", {Kind::kEmptyIdentifier, 6}},
      {"1.0.0-a_b", {Kind::kUnexpectedCharacter, 7}},
      {"1.0.0+b+c", {Kind::kUnexpectedCharacter, 7}},
      {"18446744073709551616.0.0", {Kind::kNumberOverflow, 0}},
      {"1.0.0.0", {Kind::kUnexpectedCharacter, 5}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.expected) << c.text << ": " << debug_form(parsed.error());
  }
}

// The debug form spells the kind without its k prefix.
TEST(SemverTest, ErrorDebugFormNamesKindAndPosition) {
  EXPECT_EQ(debug_form(SemverError{SemverError::Kind::kLeadingZero, 2}),
            "SemverError { kind: LeadingZero, position: 2 }");
}

}  // namespace
}  // namespace trellis

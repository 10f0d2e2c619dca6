// The UTF-8 walk: valid sequences at the edges of each length, and bad runs
// taken as maximal subparts, checked against ICU's decoder as well.

#include "trellis/base/utf8.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trellis {
namespace {

struct Decoded {
  char32_t code_point;  // U+FFFD for a bad run
  std::uint32_t length;
  bool valid;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

std::vector<Decoded> walk(std::string_view text) {
  std::vector<Decoded> steps;
  for (std::size_t offset = 0; offset < text.size();) {
    const utf8::Step step = utf8::decode(text, offset);
    steps.push_back({step.code_point, step.length, step.valid});
    offset += step.length;
  }
  return steps;
}

// The same walk through ICU's U8_NEXT, which also reads maximal subparts.
std::vector<Decoded> walk_with_icu(std::string_view text) {
  std::vector<Decoded> steps;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    const auto taken = static_cast<std::uint32_t>(offset - start);
    steps.push_back(c < 0 ? Decoded{U'\uFFFD', taken, false}
                          : Decoded{static_cast<char32_t>(c), taken, true});
  }
  return steps;
}

// Each step as "U+XXXX/length", a bad one as "bad/length".
std::string shown(const std::vector<Decoded>& steps) {
  std::string out;
  for (const Decoded& step : steps) {
    char buffer[32];
    if (step.valid) {
      std::snprintf(buffer, sizeof buffer, "U+%04X/%u", static_cast<unsigned>(step.code_point),
                    step.length);
    } else {
      std::snprintf(buffer, sizeof buffer, "bad/%u", step.length);
    }
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

TEST(Utf8, DecodesValidSequencesAtTheEdgesOfEachLength) {
  const struct {
    std::string_view text;
    const char* steps;
  } cases[] = {
      {std::string_view("\0", 1), "U+0000/1"},
      {"\x7F", "U+007F/1"},
      {"\xC2\x80", "U+0080/2"},
      {"\xDF\xBF", "U+07FF/2"},
      {"\xE0\xA0\x80", "U+0800/3"},
      {"\xED\x9F\xBF", "U+D7FF/3"},
      {"\xEE\x80\x80", "U+E000/3"},
      {"\xEF\xBF\xBF", "U+FFFF/3"},
      {"\xF0\x90\x80\x80", "U+10000/4"},
      {"\xF4\x8F\xBF\xBF", "U+10FFFF/4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(walk(c.text)), c.steps) << c.steps;
    EXPECT_TRUE(utf8::is_valid(c.text)) << c.steps;
    const utf8::Step step = utf8::decode(c.text, 0);
    std::string encoded;
    utf8::append(encoded, step.code_point);
    EXPECT_EQ(encoded, c.text) << c.steps;
  }
}

TEST(Utf8, TakesEachBadRunAsItsMaximalSubpart) {
  const struct {
    std::string_view text;
    const char* steps;
  } cases[] = {
      // The example of the Unicode Standard's U+FFFD substitution practice.
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       "U+0061/1 bad/3 bad/2 bad/1 U+0062/1 bad/1 U+0063/1 bad/1 bad/1 U+0064/1"},
      {"\xC0\xAF", "bad/1 bad/1"},                    // overlong: no lead byte
      {"\xE0\x80\xAF", "bad/1 bad/1 bad/1"},          // overlong three-byte form
      {"\xED\xA0\x80", "bad/1 bad/1 bad/1"},          // a surrogate
      {"\xF4\x90\x80\x80", "bad/1 bad/1 bad/1 bad/1"},  // past U+10FFFF
      {"\xF5\x80", "bad/1 bad/1"},
      {"\xF0\x9F\x98", "bad/3"},                      // cut off at the end
      {"\xF0\x9F\x98" "a", "bad/3 U+0061/1"},
      {"\xE2\x82\xF0\x9F\x98\x80", "bad/2 U+1F600/4"},  // the next sequence is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(walk(c.text)), c.steps) << c.steps;
    EXPECT_FALSE(utf8::is_valid(c.text)) << c.steps;
  }
  EXPECT_EQ(utf8::with_replacements("a\xF1\x80\x80\xE1\x80\xC2" "b\xF0\x9F\x98\x80"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::with_replacements("plain"), "plain");
  EXPECT_EQ(utf8::with_replacements(""), "");
}

// Every lead byte, alone and followed by continuation bytes at the edges of
// the decoder's bounds (and bytes that are none), one to three of them.
TEST(Utf8, WalksAsIcuDoes) {
  const char edges[] = {'\x00', '\x41', '\x7F', '\x80', '\x8F', '\x90',
                        '\x9F', '\xA0', '\xBF', '\xC0', '\xFF'};
  std::vector<std::string> level;
  for (int lead = 0; lead < 256; ++lead) level.emplace_back(1, static_cast<char>(lead));
  std::vector<std::string> texts = level;
  for (int continuations = 1; continuations <= 3; ++continuations) {
    std::vector<std::string> longer;
    for (const std::string& text : level) {
      for (const char edge : edges) longer.push_back(text + edge);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
    level = std::move(longer);
  }
  for (const std::string& text : texts) {
    const std::vector<Decoded> steps = walk(text);
    ASSERT_EQ(steps, walk_with_icu(text)) << shown(steps);
  }
}

}  // namespace
}  // namespace trellis

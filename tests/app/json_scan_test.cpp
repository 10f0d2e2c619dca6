// The one-pass JSON check against the JSON library it stands in for: the
// same texts are accepted and refused.

#include "trellis/app/json_scan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trellis::app {
namespace {

// Whether the library reads `text` as one JSON value, at any depth.
bool library_accepts(std::string_view text) {
  // nlohmann's accept parses the range and returns a yes-or-no verdict without throwing or
  // building a value, so a refused text simply gives false.
  return nlohmann::json::accept(text.begin(), text.end());
}

// The depth limit of 1000 is far beyond the nesting of any listed text, so a mismatch can only
// come from syntax. The text is printed between quotes so that leading or trailing blanks show in
// a failure.
void expect_same_verdict(std::string_view text) {
  const bool expected = library_accepts(text);
  EXPECT_EQ(scan_json(text, 1'000) == JsonScanFault::kNone, expected) << "\"" << text << "\"";
}

TEST(JsonScan, AcceptsWhatTheLibraryAccepts) {
  // The texts are chosen where a hand-written scanner most easily drifts from the library: a whole
  // or partial byte order mark, trailing content, numbers past the 64-bit and double ranges, bad
  // escapes, lone surrogates, raw control bytes and stray commas.
  const std::string_view texts[] = {
      // whole texts and blanks
      "", " ", "{}", " [ ] ", "\t\n\r{}\r\n", "\f{}", "{} {}", "{}x", "\xEF\xBB\xBF{}", "\xEF\xBB{}", "{}\xEF\xBB\xBF",
      // literals
      "true", "false", "null", "nul", "nulls", "True", "[true,false,null]",
      // numbers
      "0", "-0", "01", "-01", "1.", ".5", "1.5", "-", "-a", "1e", "1e+", "1e5", "1E-5", "1e+5", "0e0", "1.5e308",
      "1e308", "1e309", "-1e309", "1e-400", "0.0000001e-400", "123456789012345678", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "+1", "0x10", "1_000", "Infinity", "NaN",
      "[1,]", "[,1]", "[1 2]", "[-]", "[1.e5]",
      // strings
      R"("")", R"("a)", R"("\"")", R"("\\")", R"("\/")", R"("\b\f\n\r\t")", R"("\a")", R"("\x41")", R"("\u0041")",
      R"("\u00e9")", R"("\u00E9")", R"("\u00g9")", R"("\u12")", R"("\uD83D\uDE00")", R"("\uD83D")",
      R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uDE00")", R"("\uDBFF\uDFFF")", "\"\t\"", "\"\x01\"", "\"\x7f\"",
      "'a'",
      // objects
      R"({"a":1})", R"({"a":1,})", R"({"a"})", R"({"a":})", R"({a:1})", R"({"a":1 "b":2})", R"({"a":1,"a":2})",
      R"({"a":{"b":[1,{"c":null}]}})", R"({1:2})", R"({"a":1]})", R"([{"a":1}])", R"([1}})",
  };
  // Each text is judged on its own; the library's verdict is the expected one, so no answer is
  // written down here.
  for (std::string_view text : texts) expect_same_verdict(text);
}

TEST(JsonScan, ReadsUtf8AsTheLibraryDoes) {
  // Every lead byte from 0x80 to 0xFF is paired with every second byte. The third byte is the
  // lowest continuation (0x80), the highest (0xBF) or plain ASCII (0x41), followed by a fourth
  // byte of 0x80. That gives 128 × 256 × 3 = 98,304 strings, each checked twice.
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (int third : {0x80, 0xBF, 0x41}) {
        const std::string text = {'"', static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                  static_cast<char>(0x80), '"'};
        expect_same_verdict(text);
        // Keeping only the quote, lead and second byte and then closing the string cuts any three-
        // or four-byte sequence short at the quote.
        expect_same_verdict(text.substr(0, 3) + '"');
      }
    }
  }
}

TEST(JsonScan, MeasuresDepth) {
  // Ten opening brackets nest ten deep. The limit is therefore the greatest depth allowed: 10
  // passes and 9 fails.
  const std::string deep = std::string(10, '[') + std::string(10, ']');
  EXPECT_EQ(scan_json(deep, 10), JsonScanFault::kNone);
  EXPECT_EQ(scan_json(deep, 9), JsonScanFault::kTooDeep);
  // The object, the inner object and the array make three levels, so 3 passes and 2 fails.
  EXPECT_EQ(scan_json(R"({"a":{"b":[]}})", 3), JsonScanFault::kNone);
  EXPECT_EQ(scan_json(R"({"a":{"b":[]}})", 2), JsonScanFault::kTooDeep);
  // A bare scalar has depth 0, so a limit of 0 admits scalars and refuses every container.
  EXPECT_EQ(scan_json("7", 0), JsonScanFault::kNone);
  EXPECT_EQ(scan_json("[]", 0), JsonScanFault::kTooDeep);
  // The first fault counts: a syntax error before the depth is passed.
  EXPECT_EQ(scan_json("[[x" + std::string(20, '['), 5), JsonScanFault::kMalformed);
  // A million unclosed brackets give kTooDeep rather than kMalformed: scanning stops at the 513th
  // bracket, before the missing closers are reached.
  EXPECT_EQ(scan_json(std::string(1'000'000, '['), 512), JsonScanFault::kTooDeep);
}

TEST(JsonScan, ListsTheMembersOfAnObject) {
  // Depth is counted from each member's value, not from the outer object. Under a limit of 2, [1,
  // {"x":2}] nests exactly two deep and passes. Keys stay in their raw escaped form, values are
  // raw slices trimmed of blanks, and the duplicate "a" is kept in order.
  const JsonObjectScan scan = scan_json_object(R"( {"a" : [1, {"x":2}] ,"b\"c":"d", "a":null} )", 2);
  ASSERT_EQ(scan.fault, JsonScanFault::kNone);
  ASSERT_TRUE(scan.is_object);
  ASSERT_EQ(scan.members.size(), 3u);
  EXPECT_EQ(scan.members[0].key, "a");
  EXPECT_EQ(scan.members[0].value, R"([1, {"x":2}])");
  EXPECT_EQ(scan.members[1].key, R"(b\"c)");
  EXPECT_EQ(scan.members[1].value, R"("d")");
  EXPECT_EQ(scan.members[2].value, "null");

  // "b":[[[]]] nests three deep against the limit of 2. deep_key names that member, and no members
  // are returned with a fault.
  const JsonObjectScan deep = scan_json_object(R"({"a":[], "b":[[[]]]})", 2);
  EXPECT_EQ(deep.fault, JsonScanFault::kTooDeep);
  EXPECT_EQ(deep.deep_key, "b");
  EXPECT_TRUE(deep.members.empty());

  // A well-formed non-object is not a fault; it only clears is_object.
  const JsonObjectScan array = scan_json_object("[1, 2]", 2);
  EXPECT_EQ(array.fault, JsonScanFault::kNone);
  EXPECT_FALSE(array.is_object);

  for (std::string_view text : {"{", R"({"a":1)", R"({"a":1}})", R"({"a":1} x)", R"({"a" 1})", ""}) {
    EXPECT_EQ(scan_json_object(text, 2).fault, JsonScanFault::kMalformed) << text;
  }
  // The outer braces are not counted, so an empty object passes even with a limit of 0.
  EXPECT_TRUE(scan_json_object(" {} ", 0).is_object);
}

TEST(JsonScan, ReadsByteArraysStraightIntoBytes) {
  using Bytes = std::vector<std::uint8_t>;
  // Only plain decimal integers from 0 to 255 are taken. A sign (even on zero), a fraction, an
  // exponent, a leading zero or any other value type gives nullopt, as does any syntax fault
  // around the array.
  const std::pair<std::string_view, std::optional<Bytes>> cases[] = {
      {"[0,1,255]", Bytes{0, 1, 255}},
      {" [ 7 ,\n8\t] ", Bytes{7, 8}},
      {"[]", Bytes{}},
      {"[ ]", Bytes{}},
      {"[256]", std::nullopt},
      {"[1000]", std::nullopt},
      {"[-1]", std::nullopt},
      {"[-0]", std::nullopt},
      {"[1.5]", std::nullopt},
      {"[1.0]", std::nullopt},
      {"[1e0]", std::nullopt},
      {"[1E2]", std::nullopt},
      {"[01]", std::nullopt},
      {"[00]", std::nullopt},
      {"[\"1\"]", std::nullopt},
      {"[[1]]", std::nullopt},
      {"[null]", std::nullopt},
      {"[true]", std::nullopt},
      {"[1,]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"[1", std::nullopt},
      {"[1]x", std::nullopt},
      {"{}", std::nullopt},
      {"1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_json_bytes(text), expected);
  }

  // Ten million bytes, each value in turn.
  std::string text = "[";
  Bytes expected;
  // i * 7 wraps modulo 256 in the cast, so 40 gives 280 − 256 = 24. Because 7 is odd, each run of
  // 256 steps covers every byte value.
  for (std::size_t i = 0; i < 10'000'000; ++i) {
    expected.push_back(static_cast<std::uint8_t>(i * 7));
    text += std::to_string(expected.back());
    text += ',';
  }
  // This swaps the trailing comma for the closing bracket.
  text.back() = ']';
  const auto bytes = read_json_bytes(text);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(*bytes == expected);
  // A capacity equal to the size shows that the result is allocated at its exact length rather
  // than grown step by step.
  EXPECT_EQ(bytes->capacity(), expected.size());
}

}  // namespace
}  // namespace trellis::app

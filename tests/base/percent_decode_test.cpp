#include "trellis/base/percent_decode.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

TEST(PercentDecode, DecodesOnlyAPercentSignWithTwoHexDigits) {
  const struct {
    std::string_view input;
    std::string_view decoded;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%2Fb%2fc", "a/b/c"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%ff%00", std::string_view("\xFF\0", 2)},  // any byte, not necessarily UTF-8
      {"%", "%"},
      {"%4", "%4"},    // cut off at the end
      {"a%", "a%"},
      {"%4g%g4", "%4g%g4"},
      {"%%41", "%A"},  // a bare "%" stays, the next one decodes
      {"%2541", "%41"},  // decoded once only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.input), c.decoded) << c.input;
  }
  std::string out = "kept:";
  percent_decode("%41", out);
  EXPECT_EQ(out, "kept:A");
}

}  // namespace
}  // namespace trellis

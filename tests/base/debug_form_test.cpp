#include "trellis/base/debug_form.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

struct DebugCase {
  std::string_view input;
  std::string_view expected;
};

class DebugFormTest : public testing::TestWithParam<DebugCase> {};

TEST_P(DebugFormTest, QuotesAndEscapes) {
  EXPECT_EQ(debug_form(GetParam().input), GetParam().expected);
}

// The NUL case gives its length, 14, so the string view keeps the embedded zero byte instead of
// ending there.
INSTANTIATE_TEST_SUITE_P(
    Texts, DebugFormTest,
    testing::Values(DebugCase{"", R"("")"}, DebugCase{"quit", R"("quit")"},
                    DebugCase{"a\"b\\c", R"("a\"b\\c")"},
                    DebugCase{std::string_view("nul\0tab\tlf\ncr\r", 14), R"("nul\0tab\tlf\ncr\r")"},
                    DebugCase{"it's", R"("it's")"},                    // a single quote stays
                    DebugCase{"\x01\x7f", R"("\u{1}\u{7f}")"},          // controls
                    DebugCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},        // printable non-ASCII stays
                    DebugCase{"e\xcc\x81", R"("e\u{301}")"},            // grapheme-extending
                    DebugCase{"a\xc2\xa0" "b", R"("a\u{a0}b")"},        // no-break space
                    DebugCase{"\xe2\x80\xa8", R"("\u{2028}")"},         // line separator
                    DebugCase{"\xef\xbb\xbf", R"("\u{feff}")"},         // format character
                    DebugCase{"\xee\x80\x80", R"("\u{e000}")"},         // private use
                    DebugCase{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji stays
                    DebugCase{"bad\xff", R"("bad\x{ff}")"},             // not UTF-8
                    DebugCase{"\xe2\x82", R"("\x{e2}\x{82}")"}));       // cut-off sequence

TEST(WrappedDebugFormTest, PutsTheTypeNameAroundTheValue) {
  // The wrapped form adds no quoting of its own: the inner quotes come from debug_form.
  EXPECT_EQ(wrapped_debug_form("MenuId", debug_form("quit")), R"(MenuId("quit"))");
  EXPECT_EQ(wrapped_debug_form("MenuId", debug_form("")), R"(MenuId(""))");
}

}  // namespace
}  // namespace trellis

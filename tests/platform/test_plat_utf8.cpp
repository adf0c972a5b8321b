// The one UTF-8 check: the limits of each sequence length, the forms it must
// refuse, and the length bound (a sequence cut by the end of the text is
// refused even when the byte after it in memory would complete it); the cut
// that keeps whole characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_utf8.h"
#include "platform/qarn_atomic_file.h"

TEST(Utf8Check, Table) {
    const struct {
        std::string text;
        bool ok;
        const char *why;
    } cases[] = {
        {"", true, "empty"},
        {"plain ascii", true, "ascii"},
        {std::string("a\0b", 3), true, "a zero byte is U+0000"},
        {"\x7F", true, "U+007F"},
        {"\xC2\x80", true, "U+0080"},
        {"\xDF\xBF", true, "U+07FF"},
        {"\xE0\xA0\x80", true, "U+0800"},
        {"\xED\x9F\xBF", true, "U+D7FF"},
        {"\xEE\x80\x80", true, "U+E000"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xF0\x90\x80\x80", true, "U+10000"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xC3\xA9t\xC3\xA9", true, "mixed"},
        {"\x80", false, "lone continuation"},
        {"\xC3\x28", false, "continuation missing"},
        {"\xC0\xAF", false, "overlong 2-byte"},
        {"\xC1\xBF", false, "overlong 2-byte, top"},
        {"\xE0\x9F\xBF", false, "overlong 3-byte"},
        {"\xF0\x8F\xBF\xBF", false, "overlong 4-byte"},
        {"\xED\xA0\x80", false, "surrogate U+D800"},
        {"\xED\xBF\xBF", false, "surrogate U+DFFF"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "5-byte lead"},
        {"\xFF", false, "invalid byte"},
        {"\xE2\x82", false, "cut at the end"},
        {"ok\xF0\x9F\x98", false, "4-byte cut at the end"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(plat_utf8_valid(c.text.data(), c.text.size()), c.ok) << c.why;
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(qarn_utf8_valid(c.text.c_str()), c.ok) << c.why << " (zero-terminated)";
        }
    }
}

TEST(Utf8Check, StopsAtTheGivenLength) {
    const char euro[] = "\xE2\x82\xAC";  // U+20AC whole in memory
    EXPECT_TRUE(plat_utf8_valid(euro, 3));
    EXPECT_FALSE(plat_utf8_valid(euro, 2));
    EXPECT_FALSE(plat_utf8_valid(euro, 1));
    EXPECT_TRUE(plat_utf8_valid(euro, 0));
    EXPECT_TRUE(plat_utf8_valid(nullptr, 0));
}

// A cut of at most n bytes backs off to the start of the character the byte
// at n lies in, whatever the character's length.
TEST(Utf8Cut, KeepsWholeCharacters) {
    const struct {
        const char *text;
        std::size_t n, want;
    } cases[] = {
        {"abc", 2, 2},                       // ASCII: any cut
        {"ab", 2, 2},                        // at the end
        {"a\xC3\xA9", 1, 1},                 // before a 2-byte letter
        {"a\xC3\xA9", 2, 1},                 // inside it
        {"a\xE2\x82\xAC", 2, 1},             // 3-byte, after its lead
        {"a\xE2\x82\xAC", 3, 1},             // 3-byte, after two bytes
        {"a\xF0\x9F\x98\x80", 4, 1},         // 4-byte, after three bytes
        {"a\xF0\x9F\x98\x80" "b", 5, 5},    // after the whole letter
        {"\xC3\xA9", 1, 0},                  // nothing whole fits
    };
    for (const auto &c : cases) EXPECT_EQ(plat_utf8_cut(c.text, c.n), c.want) << c.text << " cut at " << c.n;
    EXPECT_EQ(plat_utf8_cut(nullptr, 3), 0u);
}

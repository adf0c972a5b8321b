// Colour emoji: the scanner over well-formed and malformed UTF-8, the flag
// sheet on hand-made PNGs, the conversion of premultiplied BGRA, and the font
// backend against the real colour emoji font (fonts-noto-color-emoji), the
// outline backend against Debian's monochrome one (fonts-symbola).
#include <gtest/gtest.h>
#include <cstdio>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "launcher/core/qarn_emoji.h"
#include "tests/scratch_dir.h"
#include "ui/qarn_font_files.h"

namespace {

// UTF-8 of a list of code points.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) {
        // The four branches give 1, 2, 3 and 4 bytes, and the offsets expected in the tests below
        // are sums of these widths.
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+2764 becomes E2 9D A4.
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Start and length count bytes of UTF-8, not characters. The comparison lets EXPECT_EQ check whole
// vectors of results.
struct Found {
    int start, length;
    bool operator==(const Found &o) const { return start == o.start && length == o.length; }
};

// Every sequence the scanner reports, scanning on from the end of each.
std::vector<Found> scan_all(const std::string &text) {
    std::vector<Found> out;
    int from = 0, start = 0, length = 0;
    // The loop ends only because a reported sequence has a length above 0, which
    // FromEveryOffsetFindsTheNextSequenceAtOrAfterIt checks for each cut of its text.
    while (qarn_emoji_scan(text.data(), static_cast<int>(text.size()), from, &start, &length)) {
        out.push_back({start, length});
        from = start + length;
    }
    return out;
}

// The three people take 4 bytes each, the joiner and FE0F 3 bytes each, so the family man, woman,
// girl is 4 + 3 + 4 + 3 + 4 = 18 bytes long.
const uint32_t kMan = 0x1F468, kWoman = 0x1F469, kGirl = 0x1F467, kZwj = 0x200D, kVs = 0xFE0F;

std::string england() {
    // The black flag is followed by the tag letters g, b, e, n, g and the cancel tag: seven code
    // points of 4 bytes, 28 in all. Without the cancel tag only the 4 bytes of the black flag
    // count as a sequence.
    return u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F});
}

// Covers what joins a sequence and what ends it. A base that is text by default needs FE0F, so
// U+261D followed directly by a skin tone is passed over and the tone is found alone at byte 3. A
// joiner counts only when an emoji follows it. Indicators pair from the left, so three give a pair
// and a single one.
TEST(EmojiScan, SequencesOfEveryKind) {
    struct Case {
        const char *name;
        std::string text;
        // An empty list means that nothing in the text may be reported. In the chat line, "gg "
        // puts the first emoji at 3, and its 4 bytes plus the 4 of " wp " put the second at 11.
        std::vector<Found> want;
    } cases[] = {
        {"thumbs up with skin tone", u8({0x1F44D, 0x1F3FD}), {{0, 8}}},
        {"thumbs up, FE0F, skin tone", u8({0x1F44D, kVs, 0x1F3FD}), {{0, 11}}},
        {"two modifiers stay apart", u8({0x1F3FD, 0x1F3FD}), {{0, 4}, {4, 4}}},
        {"England tag flag", england(), {{0, 28}}},
        {"tag run without its cancel tag", u8({0x1F3F4, 0xE0067, 0xE0062}), {{0, 4}}},
        {"tag run at the end of the text", u8({0x1F3F4, 0xE0067}), {{0, 4}}},
        {"text-style base then modifier", u8({0x261D, 0x1F3FD}), {{3, 4}}},
        {"text-style base with FE0F and modifier", u8({0x261D, kVs, 0x1F3FD}), {{0, 10}}},
        {"text-style base alone", u8({0x2764}), {}},
        {"keycap with FE0F", u8({'1', kVs, 0x20E3}), {{0, 7}}},
        {"keycap without FE0F", u8({'#', 0x20E3}), {{0, 4}}},
        {"digit alone", "1", {}},
        {"digit with FE0F only", u8({'*', kVs}), {}},
        {"family", u8({kMan, kZwj, kWoman, kZwj, kGirl}), {{0, 18}}},
        {"joiner then a letter", u8({kMan, kZwj, 'x'}), {{0, 4}}},
        {"joiner at the end", u8({kMan, kZwj}), {{0, 4}}},
        {"heart on fire", u8({0x2764, kVs, kZwj, 0x1F525}), {{0, 13}}},
        {"lone regional indicator at the end", u8({'a', 0x1F1EF}), {{1, 4}}},
        {"flag pair", u8({0x1F1EF, 0x1F1F5}), {{0, 8}}},
        {"three indicators", u8({0x1F1EF, 0x1F1F5, 0x1F1EB}), {{0, 8}, {8, 4}}},
        {"emoji inside a chat line", "gg " + u8({0x1F600}) + " wp " + u8({0x1F44D}), {{3, 4}, {11, 4}}},
        {"plain text", "hello, world", {}},
        {"presentation edges", u8({0x1F64F, 0x1F650, 0x1FAFF, 0x1FB00, 0x231A}), {{0, 4}, {8, 4}, {16, 3}}},
    };
    // The case name is printed on failure, since the results alone would be hard to match to a
    // row.
    for (const Case &c : cases) EXPECT_EQ(scan_all(c.text), c.want) << c.name;
}

TEST(EmojiScan, FromEveryOffsetFindsTheNextSequenceAtOrAfterIt) {
    // "é" + smiley + "x" + family: from inside a character the scanner steps
    // over its continuation bytes one by one.
    const std::string text = u8({0xE9, 0x1F600, 'x', kMan, kZwj, kWoman, kZwj, kGirl});
    // The text is 25 bytes: the accented letter at 0, the smiley at 2, x at 6, then the man at 7,
    // a joiner at 11, the woman at 14, a joiner at 18 and the girl at 21.
    const int n = static_cast<int>(text.size());
    // Indexed by the offset the scan starts from. Offsets 0 to 2 find the smiley; from 3 on the
    // scan begins inside or after it, so the family at 7 is next.
    const Found want[] = {{2, 4}, {2, 4}, {2, 4}, {7, 18}, {7, 18}, {7, 18}, {7, 18}, {7, 18}};
    for (int from = 0; from <= 7; ++from) {
        int start = -1, length = -1;
        ASSERT_EQ(qarn_emoji_scan(text.data(), n, from, &start, &length), 1) << from;
        EXPECT_EQ((Found{start, length}), want[from]) << from;
    }
    // Inside the family: the woman and the girl still form a joined run; from
    // inside a code point the scanner resynchronises on the next one.
    int start = 0, length = 0;
    // Byte 11 is the first joiner, which starts nothing by itself. The scan goes on to the woman
    // at 14 and takes 4 + 3 + 4 = 11 bytes.
    ASSERT_EQ(qarn_emoji_scan(text.data(), n, 11, &start, &length), 1);
    EXPECT_EQ((Found{start, length}), (Found{14, 11}));
    // Byte 8 is inside the man, whose remaining bytes cannot start an emoji, so the result is the
    // same as from 11.
    ASSERT_EQ(qarn_emoji_scan(text.data(), n, 8, &start, &length), 1);
    EXPECT_EQ((Found{start, length}), (Found{14, 11}));
    EXPECT_EQ(qarn_emoji_scan(text.data(), n, n, &start, &length), 0);
    // Every cut of the text: results stay inside the cut and each scan advances.
    for (int cut = 0; cut <= n; ++cut)
        for (int from = 0; from <= cut; ++from)
            if (qarn_emoji_scan(text.data(), cut, from, &start, &length)) {
                // These three bounds are what callers such as scan_all rely on: the result does
                // not lie before the offset, is not empty and does not run past the given size,
                // even when the cut splits a character.
                EXPECT_GE(start, from);
                EXPECT_GT(length, 0);
                EXPECT_LE(start + length, cut);
            }
}

// Broken bytes must neither hide the emoji after them nor be counted into it. With the truncated
// joiner, the man ends at 4, the two stray bytes are skipped and the woman is found separately at
// 6. The overlong form E0 80 A3 decodes to 0x23, the '#', so with the 3 bytes of U+20E3 it makes a
// keycap of 6.
TEST(EmojiScan, MalformedUtf8AndBadArguments) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<Found> want;
    } cases[] = {
        {"stray continuation bytes", "\x80\xBF" + u8({0x1F600}), {{2, 4}}},
        {"truncated four-byte form before an emoji", "\xF0\x9F\x98" + u8({0x1F600}), {{3, 4}}},
        {"truncated emoji at the end", "ab\xF0\x9F\x98", {}},
        {"lead byte without continuations", "\xE2" + u8({0x1F600}), {{1, 4}}},
        {"invalid byte FF", "\xFF\xFE" + u8({0x1F600}), {{2, 4}}},
        {"overlong '#' forms a keycap", std::string("\xE0\x80\xA3") + u8({0x20E3}), {{0, 6}}},
        {"truncated FE0F after a text-style base", u8({0x2764}) + "\xEF\xB8", {}},
        {"truncated modifier after an emoji", u8({0x1F44D}) + "\xF0\x9F\x8F", {{0, 4}}},
        {"truncated joiner", u8({kMan}) + "\xE2\x80" + u8({kWoman}), {{0, 4}, {6, 4}}},
    };
    for (const Case &c : cases) EXPECT_EQ(scan_all(c.text), c.want) << c.name;

    int start = 0, length = 0;
    const std::string smile = u8({0x1F600});
    // A null text or output pointer, a negative offset or size, and an offset past the end (5 in a
    // text of 4 bytes) all give 0, the same answer as finding nothing.
    EXPECT_EQ(qarn_emoji_scan(nullptr, 4, 0, &start, &length), 0);
    EXPECT_EQ(qarn_emoji_scan(smile.data(), 4, 0, nullptr, &length), 0);
    EXPECT_EQ(qarn_emoji_scan(smile.data(), 4, 0, &start, nullptr), 0);
    EXPECT_EQ(qarn_emoji_scan(smile.data(), 4, -1, &start, &length), 0);
    EXPECT_EQ(qarn_emoji_scan(smile.data(), 4, 5, &start, &length), 0);
    EXPECT_EQ(qarn_emoji_scan(smile.data(), -1, 0, &start, &length), 0);
}

// The tables hold exactly the listed code points: 1,474 that are emoji by
// themselves and 133 more that need FE0F.
TEST(EmojiScan, TableSizes) {
    int alone = 0, with_selector = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not valid code points in UTF-8. The 26 regional indicators are left out
        // because the scanner reports a lone one as a sequence, which would add to the first
        // count.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x1F1E6 && cp <= 0x1F1FF)) continue;
        const std::string one = u8({cp}), two = u8({cp, kVs});
        int start = 0, length = 0;
        // The start needs no check of its own here: a sequence as long as the whole text can only
        // begin at 0.
        const bool a = qarn_emoji_scan(one.data(), static_cast<int>(one.size()), 0, &start, &length) &&
                       length == static_cast<int>(one.size());
        const bool b = qarn_emoji_scan(two.data(), static_cast<int>(two.size()), 0, &start, &length) && start == 0 &&
                       length == static_cast<int>(two.size());
        alone += a;
        // Counts a code point only if it fails alone and works with FE0F, so the two totals do not
        // overlap.
        with_selector += !a && b;
    }
    EXPECT_EQ(alone, 1474);
    EXPECT_EQ(with_selector, 133);
}

TEST(EmojiFlags, CodeOfTwoRegionalIndicators) {
    char a = 0, b = 0;
    // Each indicator takes 4 bytes, so a flag is exactly 8. U+1F1E6 stands for A, and U+1F1FF, 25
    // places on, for Z. Longer text is refused even if it starts with a valid pair, as the next
    // check shows.
    EXPECT_EQ(qarn_emoji_flags_code(u8({0x1F1E6, 0x1F1FF}).data(), 8, &a, &b), 1);
    EXPECT_EQ(a, 'A');
    EXPECT_EQ(b, 'Z');
    EXPECT_EQ(qarn_emoji_flags_code(u8({0x1F1EF, 0x1F1F5, 0x1F1EB}).data(), 12, &a, &b), 0);
    EXPECT_EQ(qarn_emoji_flags_code(u8({0x1F1EF}).data(), 4, &a, &b), 0);
    EXPECT_EQ(qarn_emoji_flags_code(u8({0x1F1EF, 0x1F600}).data(), 8, &a, &b), 0);
    EXPECT_EQ(qarn_emoji_flags_code(u8({0x1F1E5, 0x1F1E6}).data(), 8, &a, &b), 0);  // one below 'A'
    EXPECT_EQ(qarn_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

// A sheet of 26 x 26 cells of cw x ch pixels, transparent but for the
// pixels the test sets.
struct Sheet {
    // The first letter picks the row of cells and the second the column. All bytes start at 0, so
    // a cell a test does not touch is fully transparent and counts as no flag.
    int cw, ch;
    std::vector<unsigned char> rgba;
    Sheet(int cell_w, int cell_h)
        : cw(cell_w), ch(cell_h), rgba(static_cast<size_t>(cell_w) * 26 * cell_h * 26 * 4, 0) {}
    // The letters must be capitals and px must hold the four bytes R, G, B, A, since the position
    // is worked out from them without a check.
    void set(char first, char second, int x, int y, std::initializer_list<unsigned char> px) {
        // With 48 x 32 cells, J and P at 0, 0 give row 9 x 32 = 288 and column 15 x 48 = 720. A
        // row is 48 x 26 = 1248 pixels wide, so the byte offset is (288 x 1248 + 720) x 4 =
        // 1440576.
        const int row = (first - 'A') * ch + y, col = (second - 'A') * cw + x;
        std::copy(px.begin(), px.end(), &rgba[(static_cast<size_t>(row) * cw * 26 + col) * 4]);
    }
    void fill(char first, char second, std::initializer_list<unsigned char> px) {
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) set(first, second, x, y, px);
    }
    std::string write(const ScratchDir &dir, const char *name) const {
        const std::string path = dir / name;
        // The last argument is the length of a row in bytes. EXPECT is used because ASSERT returns
        // without a value and so cannot stand in a function that returns a string.
        EXPECT_NE(stbi_write_png(path.c_str(), cw * 26, ch * 26, 4, rgba.data(), cw * 26 * 4), 0);
        return path;
    }
};

// Writes an opaque white picture of any size, for sheets whose sides do not divide into 26 cells
// as well as for the smallest one that does.
std::string write_png(const ScratchDir &dir, const char *name, int w, int h) {
    const std::string path = dir / name;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 255);
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
    return path;
}

TEST(EmojiFlags, LoadRefusesBadSheetsAndKeepsThePreviousOne) {
    ScratchDir dir("emoji-flags");
    Sheet sheet(48, 32);
    sheet.fill('J', 'P', {255, 255, 255, 255});
    sheet.set('Z', 'Z', 47, 31, {0, 0, 0, 1});  // one faint pixel in the last corner
    const std::string good = sheet.write(dir, "flags.png");
    // The loaded sheet is shared by the whole process, so this holds only while no earlier test in
    // the same run has loaded one. Keep this test ahead of the others that do.
    EXPECT_EQ(qarn_emoji_flags_available(), 0);
    EXPECT_EQ(qarn_emoji_flags_has('J', 'P'), 0);
    ASSERT_EQ(qarn_emoji_flags_load(good.c_str()), 1);
    EXPECT_EQ(qarn_emoji_flags_available(), 1);

    const std::string bmp = dir / "flags.bmp";
    // Its 26 x 26 pixels would be a valid sheet size, so it is the file format alone that gets
    // this one refused.
    ASSERT_NE(stbi_write_bmp(bmp.c_str(), 26, 26, 4, std::vector<unsigned char>(26 * 26 * 4, 255).data()), 0);
    const std::string garbage = dir / "garbage.png";
    {
        std::FILE *f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The PNG signature is right but no valid chunk follows, so the file gets past a look at
        // its first bytes and fails only when decoded.
        std::fputs("\x89PNG\r\n\x1a\nnot really", f);
        std::fclose(f);
    }
    // Both sides must be multiples of 26. 1300 is 50 x 26 but 1299 leaves 25 over, 25 is less than
    // one pixel per cell, and 52 x 53 fits in width only. The last entries are a missing file, a
    // folder and an empty path.
    const std::string refused[] = {write_png(dir, "odd.png", 1300, 1299), write_png(dir, "small.png", 25, 25),
                                   write_png(dir, "ragged.png", 52, 53), bmp, garbage, dir / "missing.png",
                                   dir.path, ""};
    for (const std::string &path : refused) {
        EXPECT_EQ(qarn_emoji_flags_load(path.c_str()), 0) << path;
        // A failed load must not drop the sheet that is already in use, so the flag is looked up
        // again after each refusal.
        EXPECT_EQ(qarn_emoji_flags_has('J', 'P'), 1) << path;
    }
    EXPECT_EQ(qarn_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(qarn_emoji_flags_available(), 1);
    // The smallest sheet is accepted and replaces the old one.
    ASSERT_EQ(qarn_emoji_flags_load(write_png(dir, "tiny.png", 26, 26).c_str()), 1);
    // This cell was empty on the first sheet, so finding a flag here shows that the new sheet took
    // its place.
    EXPECT_EQ(qarn_emoji_flags_has('A', 'A'), 1);
}

TEST(EmojiFlags, ExistenceMarks) {
    ScratchDir dir("emoji-flags");
    Sheet sheet(48, 32);
    sheet.fill('J', 'P', {255, 255, 255, 255});
    // Alpha 1 in the very last pixel of the sheet is enough to mark a flag, so the search has to
    // look at each pixel of a cell and accept any alpha above 0.
    sheet.set('Z', 'Z', 47, 31, {0, 0, 0, 1});
    sheet.set('A', 'B', 0, 0, {255, 255, 255, 0});  // colour without alpha: no flag
    ASSERT_EQ(qarn_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    int marked = 0;
    // Adding the results works because the lookup gives 1 or 0. The two marked cells are JP and
    // ZZ.
    for (char r = 'A'; r <= 'Z'; ++r)
        for (char c = 'A'; c <= 'Z'; ++c) marked += qarn_emoji_flags_has(r, c);
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(qarn_emoji_flags_has('J', 'P'), 1);
    // Small letters are accepted in either position and mean the same cell.
    EXPECT_EQ(qarn_emoji_flags_has('j', 'p'), 1);
    EXPECT_EQ(qarn_emoji_flags_has('z', 'Z'), 1);
    EXPECT_EQ(qarn_emoji_flags_has('Z', 'Y'), 0);
    EXPECT_EQ(qarn_emoji_flags_has('A', 'B'), 0);
    // '[' comes right after 'Z' in ASCII and '@' right before 'A', so these two test the edges of
    // the letter range.
    EXPECT_EQ(qarn_emoji_flags_has('[', 'P'), 0);
    EXPECT_EQ(qarn_emoji_flags_has('J', '@'), 0);
}

TEST(EmojiFlags, RenderSizes) {
    ScratchDir dir("emoji-flags");
    Sheet sheet(48, 32);
    sheet.fill('J', 'P', {200, 10, 20, 255});
    ASSERT_EQ(qarn_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    // The size is the height, and the width follows the cell's 48:32 shape with halves rounded up:
    // 3 gives 4.5 and so 5, 1 gives 1.5 and so 2. 683 gives 1024.5, rounded to 1025, which is over
    // the limit of 1024, while 682 gives 1023 and passes.
    struct {
        int size, width;
    } sizes[] = {{16, 24}, {32, 48}, {1, 2}, {64, 96}, {3, 5}, {683, 1025}, {682, 1023}};
    for (const auto &s : sizes) {
        QarnEmojiImage img{};
        const int want_ok = s.width <= 1024;
        ASSERT_EQ(qarn_emoji_flags_render('J', 'p', s.size, &img), want_ok) << s.size;
        if (!want_ok) continue;
        EXPECT_EQ(img.width, s.width) << s.size;
        EXPECT_EQ(img.height, s.size);
        // The cell has one colour throughout, so scaling up or down must leave it unchanged.
        EXPECT_EQ(img.pixels[0], 200);
        EXPECT_EQ(img.pixels[3], 255);
        qarn_emoji_free(&img);
        EXPECT_EQ(img.pixels, nullptr);
    }
    // Starts with a size of 1 x 1 so that the check below shows a failed render resetting the
    // image instead of leaving old values in it.
    QarnEmojiImage img{1, 1, nullptr};
    EXPECT_EQ(qarn_emoji_flags_render('J', 'P', 0, &img), 0);
    EXPECT_EQ(img.width, 0);
    // An empty cell, a character that is no letter and a null image are refused just like a size
    // of 0.
    EXPECT_EQ(qarn_emoji_flags_render('J', 'Q', 16, &img), 0);
    EXPECT_EQ(qarn_emoji_flags_render('J', '1', 16, &img), 0);
    EXPECT_EQ(qarn_emoji_flags_render('J', 'P', 16, nullptr), 0);
    qarn_emoji_free(nullptr);
    // The entry takes the sheet's flag for an exact flag text.
    const std::string jp = u8({0x1F1EF, 0x1F1F5});
    ASSERT_EQ(qarn_emoji_render(jp.data(), 8, 16, &img), 1);
    // 24 x 16 is the shape of the sheet's cell, 16 x 48 / 32 = 24.
    EXPECT_EQ(img.width, 24);
    EXPECT_EQ(img.height, 16);
    qarn_emoji_free(&img);
    EXPECT_EQ(qarn_emoji_render(jp.data(), 0, 16, &img), 0);
    EXPECT_EQ(qarn_emoji_render(jp.data(), 8, 0, &img), 0);
    EXPECT_EQ(qarn_emoji_render(nullptr, 8, 16, &img), 0);
}

// Cells of 2 x 2 pixels: at size 1 the one output pixel covers the whole
// cell; at size 2 each covers one pixel.
TEST(EmojiFlags, AlphaWeightedBoxMeans) {
    ScratchDir dir("emoji-flags");
    Sheet sheet(2, 2);
    sheet.set('X', 'Y', 0, 0, {200, 0, 0, 255});
    sheet.set('X', 'Y', 1, 0, {0, 0, 203, 51});
    // Green with alpha 0: it must not tint the mean at size 1, and at size 2 the pixel comes out
    // as four zeros, without its green.
    sheet.set('X', 'Y', 0, 1, {0, 100, 0, 0});
    sheet.set('X', 'Y', 1, 1, {100, 45, 61, 102});
    // The cell with the letters swapped is empty, so a mix-up of row and column would fail to
    // render at all.
    sheet.fill('Y', 'X', {0, 0, 0, 0});
    ASSERT_EQ(qarn_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    QarnEmojiImage img{};
    ASSERT_EQ(qarn_emoji_flags_render('X', 'Y', 1, &img), 1);
    ASSERT_EQ(img.width, 1);
    // Alpha sum 1 + 0.2 + 0 + 0.4 = 1.6: red 240 / 1.6 = 150, green 18 / 1.6 =
    // 11.25, blue (40.6 + 24.4) / 1.6 = 40.625, alpha 1.6 / 4 x 255 = 102.
    EXPECT_EQ(std::vector<unsigned char>(img.pixels, img.pixels + 4), (std::vector<unsigned char>{150, 11, 41, 102}));
    qarn_emoji_free(&img);
    ASSERT_EQ(qarn_emoji_flags_render('X', 'Y', 2, &img), 1);
    ASSERT_EQ(img.width, 2);
    const std::vector<unsigned char> want = {200, 0, 0, 255, 0, 0, 203, 51, 0, 0, 0, 0, 100, 45, 61, 102};
    EXPECT_EQ(std::vector<unsigned char>(img.pixels, img.pixels + 16), want);
    qarn_emoji_free(&img);
}

TEST(EmojiConvert, PremultipliedBgraToStraightRgba) {
    struct {
        // in is in the order B, G, R, A and out in R, G, B, A. Each colour is multiplied by 255,
        // divided by alpha, cut to a whole number and capped at 255. In the fifth row red is 50 x
        // 255 / 100 = 127.5, giving 127, and blue is 200 x 255 / 100 = 510, giving 255.
        unsigned char in[4], out[4];
    } cases[] = {
        {{10, 20, 30, 0}, {30, 20, 10, 0}},          // transparent: only red and blue swap
        {{10, 20, 30, 255}, {30, 20, 10, 255}},      // opaque: only the swap
        {{64, 32, 128, 128}, {255, 63, 127, 128}},   // 128*255/128 = 255; 32*255/128 = 63.75
        {{1, 0, 2, 1}, {255, 0, 255, 1}},            // capped
        {{200, 100, 50, 100}, {127, 255, 255, 100}}, // values above alpha capped at 255
        {{0, 0, 0, 254}, {0, 0, 0, 254}},
        {{253, 127, 1, 254}, {1, 127, 253, 254}},    // 253*255/254 = 253.99
    };
    for (const auto &c : cases) {
        // The same pixel is stored twice and a count of 2 is passed, so the test also covers the
        // step from one pixel to the next.
        unsigned char px[8];
        std::copy(c.in, c.in + 4, px);
        std::copy(c.in, c.in + 4, px + 4);
        qarn_emoji_bgra_premul_to_rgba(px, 2);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], c.out[i % 4]) << int(c.in[0]) << "," << int(c.in[3]) << " " << i;
    }
}

// Counts of opaque pixels, all or only the clearly coloured (not grey) ones.
int opaque(const QarnEmojiImage &img, bool coloured) {
    int n = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const unsigned char *p = img.pixels + i * 4;
        // The gap between the strongest and the weakest channel is 0 for any grey. More than 60
        // counts as clearly coloured, and only pixels with full alpha are counted.
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        n += p[3] == 255 && (!coloured || spread > 60);
    }
    return n;
}
int coloured_opaque(const QarnEmojiImage &img) { return opaque(img, true); }

TEST(EmojiFont, SmileyAt32PixelsIsColouredAndOpaque) {
    // Stops the test here if another backend is active, because the checks below depend on this
    // font's glyphs.
    ASSERT_STREQ(qarn_emoji_backend_name(), "freetype") << "fonts-noto-color-emoji must be installed";
    EXPECT_STREQ(qarn_emoji_freetype_name(), "freetype");
    EXPECT_EQ(qarn_emoji_backend_available(), 1);
    const std::string smile = u8({0x1F600});
    QarnEmojiImage img{};
    ASSERT_EQ(qarn_emoji_render(smile.data(), 4, 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    // The height is exact but the width follows the font's glyph, so only a range is checked.
    EXPECT_GE(img.width, 24);
    EXPECT_LE(img.width, 48);
    EXPECT_GT(coloured_opaque(img), 100);
    // The face is yellow: its centre has much more red and green than blue.
    const unsigned char *c = img.pixels + ((16 * img.width) + img.width / 2) * 4;
    EXPECT_GT(c[0], 180);
    EXPECT_GT(c[1], 120);
    EXPECT_LT(c[2], 100);
    qarn_emoji_free(&img);
    // The glyph is a little wider than high: at 960 pixels it is still within
    // 1024, at 1000 its width is not.
    ASSERT_EQ(qarn_emoji_render_freetype(smile.data(), 4, 960, &img), 1);
    EXPECT_EQ(img.height, 960);
    EXPECT_LE(img.width, 1024);
    qarn_emoji_free(&img);
    EXPECT_EQ(qarn_emoji_render_freetype(smile.data(), 4, 1000, &img), 0);
    EXPECT_EQ(qarn_emoji_render_freetype(smile.data(), 4, 1025, &img), 0);
    EXPECT_EQ(qarn_emoji_render_freetype(smile.data(), 4, 0, &img), 0);
    EXPECT_EQ(qarn_emoji_render_freetype("x", 1, 16, &img), 0);  // no colour glyph for a letter
    // After a refusal the image holds no pixels, so there is nothing to free.
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(EmojiFont, ShapedSequencesAreOneGlyph) {
    const std::string smile = u8({0x1F600});
    QarnEmojiImage one{};
    // The width of a single smiley at the same size is the measure for everything below.
    ASSERT_EQ(qarn_emoji_render_freetype(smile.data(), 4, 32, &one), 1);
    const std::string texts[] = {u8({kMan, kZwj, kWoman, kZwj, kGirl}), england(), u8({0x1F44D, 0x1F3FD}),
                                 u8({'1', kVs, 0x20E3}), u8({0x1F1EF, 0x1F1F5})};
    for (const std::string &t : texts) {
        QarnEmojiImage img{};
        ASSERT_EQ(qarn_emoji_render_freetype(t.data(), static_cast<int>(t.size()), 32, &img), 1) << t.size();
        EXPECT_EQ(img.height, 32);
        // If the parts were drawn side by side, the family would be about three times as wide. One
        // pixel is allowed for rounding.
        EXPECT_LE(img.width, one.width + 1) << t.size();
        EXPECT_GT(opaque(img, false), 200) << t.size();  // the font's family glyph is grey
        qarn_emoji_free(&img);
    }
    // Two separate emoji are two glyphs wide.
    const std::string two = u8({0x1F600, 0x1F600});
    QarnEmojiImage img{};
    ASSERT_EQ(qarn_emoji_render_freetype(two.data(), 8, 32, &img), 1);
    // Shows that the width test above can tell one glyph from two: without a joiner the emoji
    // stand next to each other.
    EXPECT_GE(img.width, 2 * one.width - 1);
    qarn_emoji_free(&img);
    qarn_emoji_free(&one);
}

TEST(EmojiFont, FlagMissingFromTheSheetComesFromTheFont) {
    ScratchDir dir("emoji-flags");
    Sheet sheet(48, 32);
    sheet.fill('J', 'P', {255, 255, 255, 255});
    ASSERT_EQ(qarn_emoji_flags_load(sheet.write(dir, "flags.png").c_str()), 1);
    const std::string fr = u8({0x1F1EB, 0x1F1F7});
    // Makes sure the sheet has no French flag, or the render below would not reach the font at
    // all.
    ASSERT_EQ(qarn_emoji_flags_has('F', 'R'), 0);
    QarnEmojiImage img{}, font{};
    ASSERT_EQ(qarn_emoji_render(fr.data(), 8, 32, &img), 1);
    ASSERT_EQ(qarn_emoji_render_freetype(fr.data(), 8, 32, &font), 1);
    EXPECT_EQ(img.width, font.width);
    EXPECT_NE(img.width, 48);  // the sheet would give 48 x 32
    // Both calls must give identical bytes, which shows that the general entry passes the text on
    // to the font backend and does not alter the result.
    EXPECT_EQ(std::vector<unsigned char>(img.pixels, img.pixels + img.width * 32 * 4),
              std::vector<unsigned char>(font.pixels, font.pixels + font.width * 32 * 4));
    EXPECT_GT(coloured_opaque(img), 50);
    qarn_emoji_free(&img);
    qarn_emoji_free(&font);
}

// The outline backend against Debian's monochrome emoji font (Symbola): a
// face drawn as white coverage for the text colour to tint, nothing for a
// character the font lacks or arguments the colour backend refuses too.
TEST(EmojiOutline, WhiteCoverageFromTheNamedFont) {
    // An empty path means the font is not installed, and the test is then skipped instead of
    // failing.
    const std::string font = qarn_font_file_for_family("Symbola");
    if (font.empty()) GTEST_SKIP() << "fonts-symbola is needed";
    const std::string smile = u8({0x1F600});
    QarnEmojiImage img{};
    ASSERT_EQ(qarn_emoji_render_outline(font.c_str(), smile.data(), 4, 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    EXPECT_GE(img.width, 16);
    EXPECT_LE(img.width, 48);
    // ink counts pixels with any coverage, edge those that are only partly covered, and tinted
    // those whose colour is not pure white. Shape is carried by alpha alone, so that the text
    // colour can be applied later.
    int ink = 0, edge = 0, tinted = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const unsigned char *p = img.pixels + i * 4;
        // Fully transparent pixels are passed over, so their colour is left open.
        if (p[3] == 0) continue;
        ++ink;
        edge += p[3] < 255;
        tinted += p[0] != 255 || p[1] != 255 || p[2] != 255;
    }
    EXPECT_GT(ink, 150);
    EXPECT_GT(edge, 20) << "anti-aliased edges";
    EXPECT_EQ(tinted, 0) << "every inked pixel is white";
    qarn_emoji_free(&img);

    const std::string missing = u8({0x1FAE8});  // newer than the font's Unicode 9
    // The font pointers refer to the string above, which has to outlive the table. The text is
    // held by value because the empty case is built from a temporary.
    const struct {
        const char *name;
        const char *font;
        const std::string text;
        int px;
    } refused[] = {
        {"no glyph", font.c_str(), missing, 32},    {"no such file", "/nonexistent/emoji.ttf", smile, 32},
        {"null font", nullptr, smile, 32},          {"empty font", "", smile, 32},
        {"size 0", font.c_str(), smile, 0},         {"size 1025", font.c_str(), smile, 1025},
        {"empty text", font.c_str(), std::string(), 32},
    };
    for (const auto &r : refused) {
        // The size starts at 1 x 1, so the checks below see whether a refusal clears it.
        QarnEmojiImage out{1, 1, nullptr};
        EXPECT_EQ(qarn_emoji_render_outline(r.font, r.text.data(), static_cast<int>(r.text.size()), r.px, &out), 0)
            << r.name;
        EXPECT_EQ(out.pixels, nullptr) << r.name;
        EXPECT_EQ(out.width, 0) << r.name;
    }
    // After a path that failed, the good font opens again.
    ASSERT_EQ(qarn_emoji_render_outline(font.c_str(), smile.data(), 4, 16, &img), 1);
    EXPECT_EQ(img.height, 16);
    qarn_emoji_free(&img);
    EXPECT_EQ(qarn_emoji_render_outline(font.c_str(), smile.data(), 4, 16, nullptr), 0);
}

// The committed sheet: its generator's flags, 48 x 32 cells.
TEST(EmojiFlags, CommittedSheet) {
    // Replaces whatever sheet an earlier test in the same process left loaded.
    ASSERT_EQ(qarn_emoji_flags_load(QARN_EMOJI_FLAG_SHEET), 1);
    int marked = 0;
    for (char r = 'A'; r <= 'Z'; ++r)
        for (char c = 'A'; c <= 'Z'; ++c) marked += qarn_emoji_flags_has(r, c);
    // A lower bound rather than an exact count, so flags can be added to the sheet without
    // changing this test.
    EXPECT_GE(marked, 30);
    for (const char *code : {"DE", "FR", "SE", "CH", "JP", "LA"}) EXPECT_EQ(qarn_emoji_flags_has(code[0], code[1]), 1);
    QarnEmojiImage img{};
    ASSERT_EQ(qarn_emoji_flags_render('F', 'R', 16, &img), 1);
    EXPECT_EQ(img.width, 24);
    // Row 8 is the middle of 16. The bands are 24 / 3 = 8 pixels wide, so columns 2 and 21 lie
    // well inside the left and the right one, away from pixels blended at the borders.
    const unsigned char *left = img.pixels + (8 * 24 + 2) * 4, *right = img.pixels + (8 * 24 + 21) * 4;
    EXPECT_GT(left[2], 120);   // blue band
    EXPECT_GT(right[0], 180);  // red band
    qarn_emoji_free(&img);
}

}  // namespace

// An asset font file wins over fontconfig only when it holds bytes: an empty
// one (a copy cut short) falls back to the family's system font.
TEST(FontFiles, AnEmptyAssetFallsBackToTheSystemFont) {
    // The result depends on the machine, so the path found here is what the checks below compare
    // with, not a fixed name.
    const std::string system = qarn_font_file_for_family("Lato");
    if (system.empty()) GTEST_SKIP() << "fonts-lato is needed";
    ScratchDir dir("font-files");
    // One file has no bytes and the other a single "x", which is no font either. The second is
    // still chosen, so what counts is that the file holds something, not that it can be used as a
    // font.
    const std::string empty = dir / "empty.ttf", copy = dir / "copy.ttf";
    { std::FILE *f = std::fopen(empty.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    { std::FILE *f = std::fopen(copy.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fputs("x", f); std::fclose(f); }
    EXPECT_EQ(qarn_font_file(empty, "Lato"), system);
    EXPECT_EQ(qarn_font_file(copy, "Lato"), copy);
    // A file that does not exist is treated like an empty one.
    EXPECT_EQ(qarn_font_file(dir / "missing.ttf", "Lato"), system);
}

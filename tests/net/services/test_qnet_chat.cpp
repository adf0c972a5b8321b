/*
 * Runs the chat filter and the chat report builder against fixed inputs and compares the exact
 * bytes and counts that come back. The filter works from a loaded word list and the
 * QNET_CHAT_FILTER variable, both of which outlive a single test, so each filter test sets or
 * clears the variable and loads its list before it filters anything. Rule tests use the small
 * fixture list, while one test walks the real word file entry by entry. The report tests need no
 * such setup, since everything they use is passed in the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_chat_report.h"

namespace {

// A small list that shows each rule: strict short and long entries, a loose
// one, a doubled letter, and one entry per folding row.
const char* kFixture =
    "bad\n"
    "darn\n"
    "~heck\n"
    "boo\n"
    "lits\n"
    "oeaast\n"
    "aceidnoutsy\n"
    "dhiltjknos\n"
    "αεηιουωσ\n"
    "αβγ\n"
    "еєіїґ\n"
    "сука\n"
    "kill\n"
    "euro\n"
    "\r\n"
    "  \n"
    "\xff\xfe\n";

// Runs the in-place filter on a private copy, so string literals can be passed. The size handed
// over includes the added NUL. The result is read back up to its first NUL because masking can
// shorten the text: "сука" is eight bytes and becomes four stars.
std::string filtered(const std::string& in, int* count = nullptr) {
    std::vector<char> buf(in.begin(), in.end());
    buf.push_back('\0');
    int n = qnet_chat_filter_apply(buf.data(), buf.size());
    if (count) *count = n;
    return std::string(buf.data());
}

// One table row: the input, the exact text expected back, and the number of matches the filter
// must return. That number counts matches, not stars, so "bad darn bad" gives 3.
struct Rule {
    const char* in;
    const char* out;
    int count;
};

// A mask writes one star per code point from the first matched letter to the last, separators and
// repeats included: "d.a.r.n" becomes seven stars, while the full stop after "darn." stays.
// Folding maps look-alikes before the comparison, so "l175" reads as l-i-t-s and hits the entry
// "lits". A new entry in the fixture list changes the expected count of 14.
TEST(QnetChatFilter, RulesOverTheFixtureList) {
    unsetenv("QNET_CHAT_FILTER");
    qnet_chat_filter_test_load(kFixture);
    EXPECT_EQ(qnet_chat_filter_word_count(), 14) << "blank, CR-only and invalid lines are skipped";
    const Rule rules[] = {
        // strict boundaries: a small letter before or after blocks the match,
        // a capital, a digit or punctuation does not
        {"bad", "***", 1},
        {"so bad.", "so ***.", 1},
        {"xbad", "xbad", 0},
        {"badx", "badx", 0},
        {"Xbad", "X***", 1},
        {"2bad", "2***", 1},
        {"bad!", "***!", 1},
        {"BAD", "***", 1},
        // loose entries match inside words
        {"checkers", "c****ers", 1},
        // separators inside a word count only for entries over 3 letters
        {"d.a.r.n", "*******", 1},
        {"d a-r_n", "*******", 1},
        {"d*a,r'n", "*******", 1},
        {"d\xe2\x80\x99" "arn", "*****", 1},
        {"d\xc2\xa0" "arn", "*****", 1},
        {"b.a.d", "b.a.d", 0},
        {"dar.", "dar.", 0},
        {"darn.", "****.", 1},
        // repeated letters are absorbed, except where the entry repeats one
        {"baaaad", "******", 1},
        {"daaarrrnnn", "**********", 1},
        {"booooo", "******", 1},
        {"bo", "bo", 0},
        // several matches
        {"bad darn bad", "*** **** ***", 3},
        // folding rows
        {"|!+$", "****", 1},
        {"l175", "****", 1},
        {"034@57", "******", 1},
        {"ÀÇÈÌÐÑÒÙÞßÝ", "***********", 1},
        {"æçéíðñøüþßÿ", "***********", 1},
        {"ĐħıŁŧĳĸŋœſ", "**********", 1},
        {"ΆΈΉΊΌΎΏς", "********", 1},
        {"ΑΒΓ", "***", 1},
        {"ЁЄІЇҐ", "*****", 1},
        {"СУКА", "****", 1},
        {"ｋ！｜｜", "****", 1},
        {"ＫＩＬＬ", "****", 1},
        {"€uro", "****", 1},
        // look-alikes that do not fold stay apart
        {"kiII", "kiII", 0},
        {"×bad", "×bad", 0},
        // malformed UTF-8 leaves the text as it is
        {"bad \xff", "bad \xff", 0},
        {"bad \xc3", "bad \xc3", 0},
        {"bad \xc3\x41", "bad \xc3\x41", 0},
        {"bad \xe0\x80\x80", "bad \xe0\x80\x80", 0},
        {"", "", 0},
    };
    for (const Rule& r : rules) {
        // Starts at -1, a value that no row expects, so a count that was never written cannot pass
        // for "no match".
        int n = -1;
        EXPECT_EQ(filtered(r.in, &n), r.out) << r.in;
        EXPECT_EQ(n, r.count) << r.in;
    }
}

// The limit counts code points, not bytes: "bad" plus 1021 separators is exactly 1024 code points
// in 3066 bytes and is filtered. One more space makes 1025, and the whole text comes back unmasked
// rather than filtered up to the limit.
TEST(QnetChatFilter, TextLimitIs1024CodePoints) {
    unsetenv("QNET_CHAT_FILTER");
    qnet_chat_filter_test_load(kFixture);
    std::string pad;
    for (int i = 0; i < 1021; ++i) pad += "\xe3\x80\x80";  // a three-byte separator, one code point
    EXPECT_EQ(filtered("bad" + pad), "***" + pad);
    EXPECT_EQ(filtered("bad" + pad + " "), "bad" + pad + " ");
}

TEST(QnetChatFilter, BufferBoundsAndCopy) {
    unsetenv("QNET_CHAT_FILTER");
    qnet_chat_filter_test_load(kFixture);
    // Without a NUL inside the size the text ends at the size; the masked text
    // is cut so that it ends with its NUL inside the buffer.
    char raw[3] = {'b', 'a', 'd'};
    // Three stars and a NUL need four bytes but the array has three, so one star is given up for
    // the NUL. The match is still counted.
    EXPECT_EQ(qnet_chat_filter_apply(raw, sizeof raw), 1);
    EXPECT_STREQ(raw, "**");
    EXPECT_EQ(qnet_chat_filter_apply(nullptr, 10), 0);
    char one[1] = {'b'};
    // With size zero not even a NUL may be written, which the next check on the untouched byte
    // confirms.
    EXPECT_EQ(qnet_chat_filter_apply(one, 0), 0);
    EXPECT_EQ(one[0], 'b');

    char buf[16];
    // A null source still leaves an empty, terminated string in the destination, so a caller can
    // print the buffer without looking at the result.
    EXPECT_EQ(qnet_chat_filter_copy(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qnet_chat_filter_copy("so bad", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "so ***");
    EXPECT_EQ(qnet_chat_filter_copy("bad", nullptr, 4), 0);
    // A cut inside a sequence backs off to the code point before it, so the
    // line is still filtered.
    char small[6];
    // The source is six bytes and needs a seventh for its NUL. Five would fit, but the fifth is
    // only the first half of a two-byte letter, so the copy keeps "bad " and masks that. Leaving
    // the half letter in would make the text malformed, and malformed text is not filtered.
    EXPECT_EQ(qnet_chat_filter_copy("bad \xd1\x81", small, sizeof small), 1);
    EXPECT_STREQ(small, "*** ");
}

// Only a first character of 0, f, F, n or N turns the filter off. "off" starts with an o and
// therefore leaves it on, as does an empty value.
TEST(QnetChatFilter, SwitchReadsTheFirstCharacter) {
    const struct {
        const char* value;
        int enabled;
    } rows[] = {{"off", 1}, {"on", 1}, {"1", 1}, {"", 1}, {"0", 0}, {"false", 0}, {"False", 0}, {"no", 0}, {"N", 0}};
    for (const auto& row : rows) {
        // Set before the reload, so the row holds whether the switch is read at load time or at
        // use.
        setenv("QNET_CHAT_FILTER", row.value, 1);
        qnet_chat_filter_test_load(kFixture);
        EXPECT_EQ(qnet_chat_filter_enabled(), row.enabled) << row.value;
        EXPECT_EQ(filtered("bad"), row.enabled ? "***" : "bad") << row.value;
    }
    unsetenv("QNET_CHAT_FILTER");
    qnet_chat_filter_test_load("\n\n");
    // The variable is unset here, so the 0 comes from the list alone: enabled means switched on
    // and holding at least one entry.
    EXPECT_EQ(qnet_chat_filter_enabled(), 0) << "an empty list filters nothing";
    EXPECT_EQ(filtered("bad"), "bad");
}

// Reads the word file as raw bytes, one string per line, so a stray CR would stay visible in an
// entry. A file that cannot be opened gives an empty vector, which the caller's size check
// catches.
std::vector<std::string> shipped_lines() {
    std::ifstream f(QNET_CHAT_WORDS_FILE, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which equals the number of
// code points in valid text: "сука" has eight bytes and gives 4.
size_t code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Loading null selects the shipped list, whose entry count must equal the line count of the file,
// so a blank, invalid or otherwise skipped line fails the test. The minimum sizes guard against a
// truncated file.
TEST(QnetChatFilter, ShippedListMasksEachEntryWhole) {
    unsetenv("QNET_CHAT_FILTER");
    qnet_chat_filter_test_load(nullptr);
    const std::vector<std::string> lines = shipped_lines();
    ASSERT_GT(lines.size(), 400u);
    EXPECT_EQ(qnet_chat_filter_word_count(), (int)lines.size()) << "every data line is an entry";
    EXPECT_EQ(qnet_chat_filter_enabled(), 1);
    int loose = 0;
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        // The leading ~ only marks an entry as loose and is not part of the word to be matched.
        const std::string word = line[0] == '~' ? line.substr(1) : line;
        loose += line[0] == '~';
        int n = 0;
        const std::string out = filtered(word, &n);
        // At least one match, not exactly one: what matters is that the stars cover the whole
        // word, which the next check demands.
        EXPECT_GE(n, 1) << word;
        EXPECT_EQ(out, std::string(code_points(word), '*')) << word;
    }
    EXPECT_GT(loose, 40);
    // Ordinary chat passes.
    int n = -1;
    EXPECT_EQ(filtered("good game, well played! rematch?", &n), "good game, well played! rematch?");
    EXPECT_EQ(n, 0);
}

TEST(QnetChatReport, ByteExactSample) {
    const char* ids[] = {"m1", "", nullptr, "m\"2"};
    const qnet_chat_report_context ctx = {"Vorlen 2", "1.0", "linux", "ws://lobby.test:8765/ws", "L7", "lobby"};
    char buf[1024];
    int n = qnet_chat_report_build(buf, sizeof buf, ids, 4, nullptr, "said \"x\"\n\tthen\x01", &ctx);
    const std::string want =
        "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"other\",\"note\":\"said \\\"x\\\"\\n\\tthen\\u0001\","
        "\"game\":\"Vorlen 2\",\"game_version\":\"1.0\",\"platform\":\"linux\",\"server\":\"ws://lobby.test:8765/ws\","
        "\"lobby\":\"L7\",\"scope\":\"lobby\",\"mids\":[\"m1\",\"m\\\"2\"]}";
    EXPECT_EQ(std::string(buf), want);
    // The return value is the length without the NUL.
    EXPECT_EQ(n, (int)want.size());
}

TEST(QnetChatReport, LimitsAndRefusals) {
    std::vector<std::string> store;
    for (int i = 0; i < 20; ++i) store.push_back("id" + std::to_string(i));
    std::vector<const char*> ids;
    for (auto& s : store) ids.push_back(s.c_str());
    char buf[2048];
    ASSERT_GT(qnet_chat_report_build(buf, sizeof buf, ids.data(), 20, "spam", nullptr, nullptr), 0);
    const std::string out = buf;
    EXPECT_NE(out.find("\"reason\":\"spam\",\"note\":\"\",\"game\":\"\""), std::string::npos);
    // Of twenty ids the first sixteen, id0 to id15, are kept. The closing bracket in the searched
    // text shows that id15 is the last one.
    EXPECT_NE(out.find("\"id15\"]}"), std::string::npos) << out;
    EXPECT_EQ(out.find("id16"), std::string::npos);

    const char* empty[] = {"", nullptr, ""};
    EXPECT_EQ(qnet_chat_report_build(buf, sizeof buf, empty, 3, "spam", nullptr, nullptr), 0);
    // Even with one id and blank fields the report is longer than 63 bytes. A report that does not
    // fit gives 0, never the length of a cut one.
    EXPECT_EQ(qnet_chat_report_build(buf, 63, ids.data(), 1, "spam", nullptr, nullptr), 0);
    EXPECT_EQ(qnet_chat_report_build(buf, sizeof buf, nullptr, 1, "spam", nullptr, nullptr), 0);
    EXPECT_EQ(qnet_chat_report_build(buf, sizeof buf, ids.data(), 0, "spam", nullptr, nullptr), 0);
    // Too small for the whole report.
    EXPECT_EQ(qnet_chat_report_build(buf, 100, ids.data(), 20, "spam", nullptr, nullptr), 0);
    // The note is cut at 500 bytes.
    const std::string note(600, 'n');
    ASSERT_GT(qnet_chat_report_build(buf, sizeof buf, ids.data(), 1, "", note.c_str(), nullptr), 0);
    // The closing quote and comma in the searched text make the check exact: 499 or 501 letters
    // would not be found.
    EXPECT_NE(std::string(buf).find("\"note\":\"" + std::string(500, 'n') + "\","), std::string::npos);
}

}  // namespace

// The JSON command layer: member readers, quoting, request parsing, reply
// builders and the command table.
#include "host/json_command.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/host/json_shape.h"

namespace {

// The reply builders return heap strings that the caller must free. This copies the text and frees
// the original. A null result becomes "<null>", so it shows up as a failed comparison instead of
// undefined behaviour.
std::string take(char *p) {
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

// The buffer is prefilled with '#' and is one byte larger than the size passed on, so a missing
// terminator would leave '#' characters in the result.
std::string quote(const std::string &text, size_t size = 512) {
    std::string out(size + 1, '#');
    qarn_json_quote(text.c_str(), out.data(), size);
    return out.c_str();
}

}  // namespace

TEST(JsonCommand, ValueFindsTheFirstQuotedNameWithAColon) {
    struct Case {
        // value is the whole rest of the line from the first character of the member's value,
        // since the reader returns a pointer into the line and does not cut at the value's end.
        // Null means not found.
        const char *line, *name, *value;
    } cases[] = {
        {R"({"a": 1})", "a", "1}"},
        {"{\"a\" \t:\t 5}", "a", "5}"},
        {R"({"ab":1,"a":2})", "a", "2}"},
        {R"({"a" "b":1,"a":3})", "a", "3}"},      // a quoted name without a colon is skipped
        {R"({"o":{"a":1},"a":2})", "a", "1},\"a\":2}"},  // nesting is not known: the first wins
        {R"({"b":1})", "a", nullptr},
        {R"({a:1})", "a", nullptr},
        {"", "a", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        const char *v = qarn_json_value(k.line, k.name);
        if (!k.value) {
            EXPECT_EQ(v, nullptr);
        } else {
            EXPECT_STREQ(v, k.value);
        }
    }
    EXPECT_EQ(qarn_json_value(nullptr, "a"), nullptr);
    EXPECT_EQ(qarn_json_value("{\"a\":1}", nullptr), nullptr);
}

TEST(JsonCommand, StringMembers) {
    struct Case {
        const char *line;
        // The size told to the reader; the real buffer is always 64 bytes. With size 4, "abcdef"
        // is cut to "abc" and a terminator and still counts as found, while size 0 is a failure.
        size_t size;
        bool found;
        const char *text;
    } cases[] = {
        {R"({"s":"plain"})", 64, true, "plain"},
        {R"({"s":"a\"b\\c"})", 64, true, "a\"b\\c"},
        {R"({"s":"tab\t"})", 64, true, "tabt"},
        {R"({"s":"line\nnext"})", 64, true, "line\nnext"},
        {R"({"s":"\u0041"})", 64, true, "u0041"},
        {R"({"s":"unterminated)", 64, true, "unterminated"},
        {R"({"s":"abcdef"})", 4, true, "abc"},
        {R"({"s":""})", 64, true, ""},
        {R"({"s":5})", 64, false, ""},
        {R"({"t":"x"})", 64, false, ""},
        {R"({"s":"x"})", 0, false, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        char buf[64] = "untouched";
        EXPECT_EQ(qarn_json_str(k.line, "s", buf, k.size), k.found);
        if (k.found) {
            EXPECT_STREQ(buf, k.text);
        }
    }
    EXPECT_FALSE(qarn_json_str(R"({"s":"x"})", "s", nullptr, 8));
}

TEST(JsonCommand, IntegerAndBooleanMembers) {
    struct Case {
        const char *value;
        bool found;
        // The prefix picks the base, so 0x1f is 31 and 010 is octal 8. Values outside 32 bits are
        // clamped to INT32_MAX or INT32_MIN, and a number inside quotes is accepted too.
        int32_t n;
    } longs[] = {
        {"7", true, 7},          {"\"7\"", true, 7},        {"0x1f", true, 31},
        {"\"0x10\"", true, 16},  {"010", true, 8},          {" -12", true, -12},
        {"+5", true, 5},         {"99999999999", true, INT32_MAX}, {"-99999999999", true, INT32_MIN},
        {"\"x\"", false, 0},     {"", false, 0},            {"-", false, 0},
    };
    for (const Case &k : longs) {
        SCOPED_TRACE(k.value);
        const std::string line = std::string("{\"id\":") + k.value + "}";
        // A marker value: when no number is found the output must be left as it was.
        int32_t n = -777;
        EXPECT_EQ(qarn_json_long(line.c_str(), "id", &n), k.found);
        EXPECT_EQ(n, k.found ? k.n : -777);
    }
    // Unlike integers, a boolean in quotes is refused. A number works as well, and 15 gives 1, not
    // 15.
    struct Bool {
        const char *value;
        bool found;
        int b;
    } bools[] = {{"true", true, 1}, {"1", true, 1},       {"false", true, 0}, {"0", true, 0},
                 {"15", true, 1},   {"\"true\"", false, 0}, {"tru", false, 0},  {"yes", false, 0}};
    for (const Bool &k : bools) {
        SCOPED_TRACE(k.value);
        const std::string line = std::string("{\"on\":") + k.value + "}";
        int b = -1;
        EXPECT_EQ(qarn_json_bool(line.c_str(), "on", &b), k.found);
        EXPECT_EQ(b, k.found ? k.b : -1);
    }
}

TEST(JsonCommand, Quote) {
    EXPECT_EQ(quote("say \"hi\" \\ now"), R"("say \"hi\" \\ now")");
    EXPECT_EQ(quote("a\nb"), "\"a\\nb\"");
    EXPECT_EQ(quote("\x1b[0m\t\x01"), "\"\\u001b[0m\\u0009\\u0001\"");
    // Bytes from 0x80 up pass through unchanged, even 0xff, which is never valid UTF-8.
    EXPECT_EQ(quote("caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \xff\"");
    EXPECT_EQ(quote(""), "\"\"");
    std::string out(4, '#');
    qarn_json_quote(nullptr, out.data(), 4);
    EXPECT_STREQ(out.c_str(), "\"\"");
    // Tiny buffers: 0 writes nothing, 1 and 2 only a terminator.
    char tiny[4] = "###";
    qarn_json_quote("x", tiny, 0);
    EXPECT_STREQ(tiny, "###");
    // Two bytes cannot hold both quotes and a terminator, so the result is an empty string and not
    // half a pair of quotes.
    qarn_json_quote("x", tiny, 2);
    EXPECT_STREQ(tiny, "");
    // A long text is cut inside the quotes: characters are taken while the
    // output is shorter than 505 bytes.
    const std::string cut = quote(std::string(1000, 'a'));
    // The opening quote and 504 letters make 505 bytes, where copying stops; the closing quote
    // brings the total to 506.
    EXPECT_EQ(cut, "\"" + std::string(504, 'a') + "\"");
    // Fills that expand to 2 or 6 bytes, and a 3-byte character, must not break the limit or be
    // cut inside an escape. At worst a 6-byte escape starts at 504 bytes, and with the closing
    // quote that gives 511, leaving room for the terminator in 512.
    for (const char *fill : {"\"", "\x1b", "\n", "\xe2\x82\xac"}) {
        std::string long_text;
        while (long_text.size() < 2000) long_text += fill;
        const std::string q = quote(long_text);
        EXPECT_LT(q.size(), 512u);
        EXPECT_TRUE(json_shape::object("{\"m\":" + q + "}")) << q;
    }
}

TEST(JsonCommand, Request) {
    struct Case {
        const char *line;
        bool ok;
        const char *cmd;
        int32_t id;
        // The line as the call leaves it: trailing spaces and CRs are cut off in place.
        const char *trimmed;
    } cases[] = {
        {R"({"cmd":"ping","id":7})", true, "ping", 7, R"({"cmd":"ping","id":7})"},
        {R"({"id":7,"cmd":"ping"})", true, "ping", 7, R"({"id":7,"cmd":"ping"})"},
        {"{\"cmd\":\"ping\"} \r\r ", true, "ping", 0, R"({"cmd":"ping"})"},
        {R"({"cmd":"ping","id":"x"})", true, "ping", 0, R"({"cmd":"ping","id":"x"})"},
        {"help", true, "help", 0, "help"},
        {"help\r", true, "help", 0, "help"},
        {R"({"cmd":5,"id":2})", true, R"({"cmd":5,"id":2})", 2, R"({"cmd":5,"id":2})"},
        {"  \r ", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // A writable copy, because the request parser edits the line it is given.
        std::string line = k.line;
        char cmd[64] = "";
        // Starts at -5 to show that a missing or unreadable id is set to 0 and not left alone.
        int32_t id = -5;
        EXPECT_EQ(qarn_json_request(line.data(), cmd, sizeof cmd, &id), k.ok);
        if (!k.ok) continue;
        EXPECT_STREQ(cmd, k.cmd);
        EXPECT_EQ(id, k.id);
        EXPECT_STREQ(line.c_str(), k.trimmed);
    }
    std::string longname = std::string("{\"cmd\":\"") + std::string(70, 'n') + "\"}";
    char cmd[64];
    // The 70-character name is cut to 63 and a terminator. The id pointer may be null.
    ASSERT_TRUE(qarn_json_request(longname.data(), cmd, sizeof cmd, nullptr));
    EXPECT_EQ(std::string(cmd), std::string(63, 'n'));
    EXPECT_FALSE(qarn_json_request(nullptr, cmd, sizeof cmd, nullptr));
}

TEST(JsonCommand, Replies) {
    EXPECT_EQ(take(qarn_json_ok(7, nullptr)), R"({"id":7,"ok":true})");
    EXPECT_EQ(take(qarn_json_ok(7, "")), R"({"id":7,"ok":true})");
    // Extra fields are inserted as they are after a comma, so the caller must pass finished JSON
    // members; error text, below, is quoted by the builder.
    EXPECT_EQ(take(qarn_json_ok(-1, R"("a":1,"b":"x")")), R"({"id":-1,"ok":true,"a":1,"b":"x"})");
    EXPECT_EQ(take(qarn_json_err(3, "bad \"x\"")), R"({"id":3,"ok":false,"err":"bad \"x\""})");
    // The longest possible id with a text whose every character doubles when escaped. The message
    // has to be shortened, yet the reply must remain a complete object.
    const std::string long_err = take(qarn_json_err(INT32_MIN, std::string(3000, '\\').c_str()));
    EXPECT_LE(long_err.size(), 599u);
    EXPECT_TRUE(json_shape::object(long_err)) << long_err;
    EXPECT_EQ(long_err.substr(0, 37), "{\"id\":-2147483648,\"ok\":false,\"err\":\"\\");
}

namespace {
void handler_a(int32_t, const char *) {}
void handler_b(int32_t, const char *) {}
}  // namespace

TEST(JsonCommand, Table) {
    qarn_json_command items[3];
    // The caller owns the storage; the table starts with 0 entries and room for 3.
    qarn_json_table t{items, 0, 3};
    char *empty = qarn_json_help_fields(&t);
    EXPECT_STREQ(empty, R"("commands":[])");
    std::free(empty);
    EXPECT_TRUE(qarn_json_register(&t, "ping", "answers \"pong\"", handler_a));
    EXPECT_TRUE(qarn_json_register(&t, "quit", nullptr, handler_b));
    // Refused registrations must not use up a slot: the third one is still free for the second
    // "ping" below.
    EXPECT_FALSE(qarn_json_register(&t, nullptr, "x", handler_a));
    EXPECT_FALSE(qarn_json_register(&t, "x", "x", nullptr));
    EXPECT_FALSE(qarn_json_register(nullptr, "x", "x", handler_a));
    EXPECT_TRUE(qarn_json_register(&t, "ping", "second", handler_b));  // duplicates are kept
    EXPECT_FALSE(qarn_json_register(&t, "more", "full", handler_a));
    EXPECT_EQ(t.count, 3);
    ASSERT_NE(qarn_json_find(&t, "ping"), nullptr);
    // With two entries named "ping", the lookup returns the one registered first.
    EXPECT_EQ(qarn_json_find(&t, "ping")->handler, handler_a);
    EXPECT_STREQ(qarn_json_find(&t, "quit")->summary, "");
    EXPECT_EQ(qarn_json_find(&t, "PING"), nullptr);
    EXPECT_EQ(qarn_json_find(&t, "pin"), nullptr);
    char *help = qarn_json_help_fields(&t);
    // Entries appear in order of registration, duplicates included. The text is a bare member
    // without braces, a form that qarn_json_ok takes as its extra fields.
    EXPECT_STREQ(help,
                 R"("commands":[{"name":"ping","summary":"answers \"pong\""},)"
                 R"({"name":"quit","summary":""},{"name":"ping","summary":"second"}])");
    EXPECT_TRUE(json_shape::object(std::string("{") + help + "}"));
    std::free(help);
}

// The services' shared JSON escaper and reader and the lobby URL splitter:
// the cases where the lobby, sign-in and chat-report copies used to differ
// (control bytes, a malformed port) with the one answer each now gets, and
// the top-level reading of an object's own members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/services/qnet_json.h"
#include "net/services/qnet_url.h"

namespace {

TEST(QnetJson, EscapeControlBytesAndBounds) {
    struct Case {
        const char* in;
        size_t text_max;
        size_t max_len;
        const char* want;
    } cases[] = {
        {"a\"b\\c", 64, 64, "a\\\"b\\\\c"},
        {"\n\r\t", 64, 64, "\\n\\r\\t"},
        {"\x01\x1f", 64, 64, "\\u0001\\u001f"},  // was dropped by the lobby and sign-in
        {"\x7f\xc3\xa9", 64, 64, "\x7f\xc3\xa9"},  // DEL and UTF-8 pass as they are
        {"ab\x01", 64, 7, "ab"},                 // an escape is never split
        {"ab\x01", 64, 8, "ab\\u0001"},
        {"ab\"", 64, 3, "ab"},
        {"abcdef", 3, 64, "abc"},  // only text_max bytes read
        {"", 64, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[80];
        std::memset(out, 'Q', sizeof out);
        size_t n = qnet_json_escape(c.in, c.text_max, out, c.max_len);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
        EXPECT_EQ(out[c.max_len + 1], 'Q');  // never past max_len + 1
    }
    char out[4];
    EXPECT_EQ(qnet_json_escape(nullptr, 8, out, 3), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qnet_json_escape("a", 8, nullptr, 3), 0u);
}

TEST(QnetJson, ReadsBackWhatItEscapes) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += (char)c;
    char esc[2048];
    qnet_json_escape(all.c_str(), (size_t)-1, esc, sizeof esc - 1);
    const std::string msg = std::string("{\"k\":\"") + esc + "\"}";
    char back[300];
    ASSERT_NE(qnet_json_get_str(msg.c_str(), "k", back, sizeof back), nullptr);
    EXPECT_EQ(std::string(back), all);
}

TEST(QnetJson, StringEscapesDecoded) {
    struct Case {
        const char* value;
        const char* want;
    } cases[] = {
        {"\\u00e9t\\u00C9", "\xc3\xa9t\xc3\x89"},
        {"\\u20ac", "\xe2\x82\xac"},
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},  // a surrogate pair joined
        {"\\ud83dx", "\xef\xbf\xbdx"},         // a lone surrogate: U+FFFD
        {"a\\u0000b", "ab"},                   // no NUL inside the text
        {"\\u12", "u12"},                      // not four hex digits: as before
        {"\\b\\f", "\b\f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string msg = std::string("{\"k\":\"") + c.value + "\"}";
        char out[32];
        EXPECT_STREQ(qnet_json_get_str(msg.c_str(), "k", out, sizeof out), c.want);
    }
    // A decoded character that does not fit whole ends the text before it.
    char small[3];
    EXPECT_STREQ(qnet_json_get_str("{\"k\":\"a\\u20ac\"}", "k", small, sizeof small), "a");
}

// The line form (the control port's): blanks only around the colon, \n the
// only named escape both ways, and the escaper stops once fewer than six
// characters of room are left; the services' form beside it.
TEST(QnetJson, LineFormBesideTheServicesForm) {
    struct Read {
        const char* msg;
        const char* full;  // null: no value
        const char* line;
    } reads[] = {
        {"{\"k\" :\t\"a\\tb\"}", "a\tb", "atb"},
        {"{\"k\"\r\n:\"x\"}", "x", nullptr},
        {"{\"k\":\"\\u0041\\n\\\"\"}", "A\n\"", "u0041\n\""},
        {"{\"k\":\"\\r\\b\"}", "\r\b", "rb"},
        {"{\"k\":\"ab\\", "ab\\", "ab"},  // a backslash that ends the text
    };
    for (const Read& c : reads) {
        SCOPED_TRACE(c.msg);
        char full[32], line[32];
        const char* vf = qnet_json_read_str(qnet_json_find_value_ex(c.msg, "k", 0), full, sizeof full, 0);
        const char* vl =
            qnet_json_read_str(qnet_json_find_value_ex(c.msg, "k", QNET_JSON_LINE), line, sizeof line, QNET_JSON_LINE);
        EXPECT_STREQ(vf, c.full);
        if (c.line) EXPECT_STREQ(vl, c.line);
        else EXPECT_EQ(vl, nullptr);
    }
    struct Escape {
        const char* in;
        size_t max_len;
        unsigned options;
        const char* want;
    } escapes[] = {
        {"\r\t\n\"", 64, QNET_JSON_NEWLINE_ONLY, "\\u000d\\u0009\\n\\\""},
        {"abcdef", 10, 0, "abcdef"},
        {"abcdef", 10, QNET_JSON_CUT_EARLY, "abcde"},             // f would fit, but under six are left
        {"abcde\x01", 11, QNET_JSON_CUT_EARLY, "abcde\\u0001"},  // six left: taken
        {"a", 5, QNET_JSON_CUT_EARLY, ""},
    };
    for (const Escape& c : escapes) {
        SCOPED_TRACE(c.in);
        char out[80];
        EXPECT_EQ(qnet_json_escape_ex(c.in, (size_t)-1, out, c.max_len, c.options), std::strlen(c.want));
        EXPECT_STREQ(out, c.want);
    }
}

// Members of the outer object only: a key inside a nested object, an array
// or a string never answers for the outer one, and the search ends where
// the outer object does.
TEST(QnetJson, TopLevelMembersOnly) {
    struct Case {
        const char* text;
        const char* want;  // the value's text from its start; null: not a member
    } cases[] = {
        {"{\"a\":{\"k\":1},\"k\":2}", "2}"},
        {"{\"a\":[{\"k\":1},[\"k\",{\"k\":3}]],\"k\":2}", "2}"},
        {"{\"a\":{\"b\":{\"k\":1}}}", nullptr},          // only nested
        {"{\"s\":\"{\",\"k\":2}", "2}"},                 // a brace inside a string opens nothing
        {"{\"s\":\"}]\",\"k\":2}", "2}"},                // nor ends the object
        {"{\"s\":\"x\\\"}\",\"k\":2}", "2}"},            // an escaped quote does not end the string
        {"{\"s\":\"k\",\"k\" : 2}", "2}"},               // a value equal to the key is no key
        {"{\"s\":\"\\\"k\\\":1\",\"k\":2}", "2}"},       // nor is a key-like text inside a string
        {" \n{\"k\":2}", "2}"},
        {"{\"a\":1}{\"k\":2}", nullptr},                 // past the object's end
        {"{\"a\":[1]],\"k\":2}", nullptr},               // an unmatched bracket ends it too
        {"\"k\":2", nullptr},                            // no object
        {"[{\"k\":2}]", nullptr},
        {"{\"a\":{\"b\":1},\"k\":2", "2"},               // a cut object keeps its members
        {"{\"a\":1,\"s\":\"open\\\"k\\\":2}", nullptr},  // ... but not what an open string holds
        {"{\"k\"}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* v = qnet_json_find_value_ex(c.text, "k", QNET_JSON_TOP_LEVEL);
        if (c.want) EXPECT_STREQ(v, c.want);
        else EXPECT_EQ(v, nullptr);
    }
    // Each reader takes the option; without it the first match anywhere still wins.
    const char* msg =
        "{\"o\":{\"n\":1,\"b\":true,\"s\":\"in\",\"x\":{\"y\":1}},\"n\":2,\"b\":false,\"s\":\"out\",\"x\":{\"z\":2}}";
    EXPECT_EQ(qnet_json_get_int_ex(msg, "n", -1, QNET_JSON_TOP_LEVEL), 2);
    EXPECT_EQ(qnet_json_get_int(msg, "n", -1), 1);
    EXPECT_EQ(qnet_json_get_bool_ex(msg, "b", -1, QNET_JSON_TOP_LEVEL), 0);
    char out[32];
    EXPECT_STREQ(qnet_json_get_str_ex(msg, "s", out, sizeof out, QNET_JSON_TOP_LEVEL), "out");
    EXPECT_EQ(qnet_json_extract_object_ex(msg, "x", out, sizeof out, QNET_JSON_TOP_LEVEL), 1);
    EXPECT_STREQ(out, "{\"z\":2}");
    // A nested object read by itself: its own members, up to its end.
    const char* inner = qnet_json_find_value_ex(msg, "o", QNET_JSON_TOP_LEVEL);
    EXPECT_EQ(qnet_json_get_int_ex(inner, "n", -1, QNET_JSON_TOP_LEVEL), 1);
    EXPECT_EQ(qnet_json_find_value_ex(inner, "z", QNET_JSON_TOP_LEVEL), nullptr);
    EXPECT_EQ(qnet_json_get_int_ex(msg, "y", -1, QNET_JSON_TOP_LEVEL), -1);
    std::strcpy(out, "keep");
    EXPECT_EQ(qnet_json_get_str_ex(msg, "y", out, sizeof out, QNET_JSON_TOP_LEVEL), nullptr);
    EXPECT_STREQ(out, "");  // missing: emptied, as the plain reader does
}

TEST(QnetUrl, SplitsAndRefusesMalformedPorts) {
    struct Case {
        const char* url;
        int rc;
        int secure;
        const char* host;
        unsigned port;
        const char* path;
    } cases[] = {
        {"ws://lobby.example:9000/ws", 0, 0, "lobby.example", 9000, "/ws"},
        {"wss://lobby.example/ws/deep:1", 0, 1, "lobby.example", 8765, "/ws/deep:1"},
        {"127.0.0.1", 0, 0, "127.0.0.1", 8765, "/"},
        {"ws://[::1]:9001/x", 0, 0, "[::1]", 9001, "/x"},
        {"[::1]", 0, 0, "[::1]", 8765, "/"},
        {"host:65535", 0, 0, "host", 65535, "/"},
        // Malformed ports: the lobby used to connect to atoi's guess (0 or a
        // prefix), the sign-in to 8765; both now refuse.
        {"ws://host:notaport/", -1, 0, "", 8765, "/"},
        {"ws://host:80x/", -1, 0, "", 8765, "/"},
        {"host:", -1, 0, "", 8765, "/"},
        {"host:0", -1, 0, "", 8765, "/"},
        {"host:65536", -1, 0, "", 8765, "/"},
        {"host:000080", -1, 0, "", 8765, "/"},
        {"host:-1", -1, 0, "", 8765, "/"},
        {nullptr, -1, 0, "", 8765, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(null)");
        qnet_url u;
        EXPECT_EQ(qnet_url_parse(c.url, &u), c.rc);
        EXPECT_EQ(u.secure, c.secure);
        EXPECT_STREQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_STREQ(u.path, c.path);
    }
    EXPECT_EQ(qnet_url_parse("host", nullptr), -1);
}

}  // namespace

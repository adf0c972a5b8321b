// The lobby's JSON readers and escaper: defaults, escapes, the key rule (a
// quoted key counts only where ':' follows it) and the escaper's bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_lobby_internal.h"

namespace {

TEST(LobbyJson, GetIntAndBool) {
    struct Case {
        const char* text;
        const char* key;
        int def;
        int want_int;
        int want_bool;
    } cases[] = {
        {"{\"a\":12}", "a", 5, 12, 5},
        {"{\"a\" :  -7}", "a", 5, -7, 5},
        {"{\"a\":\"x\"}", "a", 5, 0, 5},  // non-numeric reads as 0
        {"{\"b\":1}", "a", 5, 5, 5},      // missing: default
        {"{\"a\"}", "a", 5, 5, 5},        // no ':' after it
        {"{\"a\":true}", "a", 9, 0, 1},
        {"{\"a\":false}", "a", 9, 0, 0},
        {"{\"a\":True}", "a", 9, 0, 9},   // only lower case
        {"{\"a\": \ttrue}", "a", 9, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qnet_json_get_int(c.text, c.key, c.def), c.want_int);
        EXPECT_EQ(qnet_json_get_bool(c.text, c.key, c.def), c.want_bool);
    }
}

TEST(LobbyJson, GetStr) {
    char out[16];
    // Escapes, a cut at size - 1, an unterminated value.
    EXPECT_STREQ(qnet_json_get_str("{\"k\":\"a\\nb\\tc\\rd\\\"e\\\\f\\/g\"}", "k", out, sizeof out), "a\nb\tc\rd\"e\\f/g");
    EXPECT_STREQ(qnet_json_get_str("{\"k\":\"0123456789abcdefXYZ\"}", "k", out, sizeof out), "0123456789abcde");
    EXPECT_STREQ(qnet_json_get_str("{\"k\":\"open", "k", out, sizeof out), "open");
    EXPECT_STREQ(qnet_json_get_str("{\"k\":\"end\\", "k", out, sizeof out), "end\\");  // a final backslash is kept
    // A number leaves the output as it was; a missing key empties it.
    std::strcpy(out, "keep");
    EXPECT_EQ(qnet_json_get_str("{\"k\":12}", "k", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(qnet_json_get_str("{\"j\":\"v\"}", "k", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    // No output buffer: null, nothing written.
    EXPECT_EQ(qnet_json_get_str("{\"k\":\"v\"}", "k", nullptr, 0), nullptr);
}

TEST(LobbyJson, KeyRuleSkipsValuesEqualToAKey) {
    char out[64];
    // A member named "host_endpoint" ahead of the real key.
    const char* msg =
        "{\"op\":\"lobby_update\",\"slots\":[{\"display_name\":\"host_endpoint\"}],\"host_endpoint\":\"1.2.3.4:7777\"}";
    EXPECT_STREQ(qnet_json_get_str(msg, "host_endpoint", out, sizeof out), "1.2.3.4:7777");
    EXPECT_EQ(qnet_json_get_int("{\"name\":\"port\",\"port\":99}", "port", -1), 99);
    EXPECT_EQ(qnet_json_get_bool("{\"x\":\"ready\", \"ready\" : true}", "ready", 0), 1);
    // A value naming a key with nothing after it is no key.
    EXPECT_EQ(qnet_json_get_int("{\"name\":\"port\"}", "port", -1), -1);
    // Nesting is still not considered: a nested key ahead of the top one wins.
    EXPECT_EQ(qnet_json_get_int("{\"a\":{\"n\":1},\"n\":2}", "n", 0), 1);
}

TEST(LobbyJson, ExtractObject) {
    char out[64];
    EXPECT_EQ(qnet_json_extract_object("{\"o\": {\"a\":{\"b\":1}},\"z\":1}", "o", out, sizeof out), 1);
    EXPECT_STREQ(out, "{\"a\":{\"b\":1}}");
    EXPECT_EQ(qnet_json_extract_object("{\"o\":{}}", "o", out, sizeof out), 0);          // not longer than {}
    EXPECT_EQ(qnet_json_extract_object("{\"o\":[1]}", "o", out, sizeof out), 0);         // not an object
    EXPECT_EQ(qnet_json_extract_object("{\"o\":{\"a\":1", "o", out, sizeof out), 0);     // unbalanced
    char small[6];
    EXPECT_EQ(qnet_json_extract_object("{\"o\":{\"abcdef\":1}}", "o", small, sizeof small), 0);  // cut
    EXPECT_STREQ(small, "{\"abc");
}

TEST(LobbyJson, Escape) {
    struct Case {
        const char* in;
        size_t size;
        const char* want;
    } cases[] = {
        {"ab\"", 4, "ab"},  // the escaped quote does not fit
        {"ab\"", 6, "ab\\\""},
        {"a\nb\rc\td\\e", 32, "a\\nb\\rc\\td\\\\e"},
        {"x\x01y\x1fz", 32, "x\\u0001y\\u001fz"},  // other control bytes as \u00xx
        {"\xc3\xa9t\xc3\xa9", 32, "\xc3\xa9t\xc3\xa9"},
        {"abcdef", 4, "ab"},  // at most size - 2 characters
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[64];
        std::memset(out, 'Q', sizeof out);
        size_t n = json_escape(c.in, out, c.size);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
        EXPECT_LE(n + 2, c.size > 1 ? c.size : 2);
        EXPECT_EQ(out[c.size], 'Q');  // never past the size
    }
    EXPECT_EQ(json_escape("a", nullptr, 4), 0u);
}

TEST(LobbyJson, PackageListRoundTrip) {
    qnet_lobby_mod_pkg rows[3];
    std::memset(rows, 0, sizeof rows);
    std::strcpy(rows[0].id, "pkg.one");
    std::strcpy(rows[0].ver, "1.0");
    std::strcpy(rows[0].n, "One \"quoted\"");
    std::strcpy(rows[0].f, "a.bin,b.bin");
    std::strcpy(rows[1].id, "noversion");  // left out
    std::strcpy(rows[2].id, "pkg.two");
    std::strcpy(rows[2].ver, "2");
    std::strcpy(rows[2].nf, "b.bin");
    char buf[1024];
    int n = append_mod_pkg_array(buf, sizeof buf, "pkgs", rows, 3);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf,
                 "\"pkgs\":[{\"id\":\"pkg.one\",\"ver\":\"1.0\",\"n\":\"One \\\"quoted\\\"\",\"f\":\"a.bin,b.bin\"},"
                 "{\"id\":\"pkg.two\",\"ver\":\"2\",\"n\":\"\",\"f\":\"\",\"nf\":\"b.bin\"}]");
    std::string obj = std::string("{") + buf + "}";
    qnet_lobby_mod_pkg back[16];
    ASSERT_EQ(parse_mod_pkg_array(obj.c_str(), "pkgs", back, 16), 2);
    EXPECT_STREQ(back[0].n, "One \"quoted\"");
    EXPECT_STREQ(back[1].nf, "b.bin");
    // Braces inside strings do not end an element; an element of 1024+ characters is skipped.
    std::string tricky = "{\"pkgs\":[{\"id\":\"x}\",\"ver\":\"1\"},{\"id\":\"big\",\"ver\":\"1\",\"n\":\"" +
                         std::string(1100, 'n') + "\"},{\"id\":\"y\",\"ver\":\"2\"}]}";
    ASSERT_EQ(parse_mod_pkg_array(tricky.c_str(), "pkgs", back, 16), 2);
    EXPECT_STREQ(back[0].id, "x}");
    EXPECT_STREQ(back[1].id, "y");
    EXPECT_EQ(append_mod_pkg_array(buf, 20, "pkgs", rows, 3), -1);  // does not fit
}

}  // namespace

// The script driver's command language: loading a script into its command
// list and decoding one command into an operation with its numbers and
// texts. Pure text work (no SDL, no model), so the fuzz target runs it
// alone. Invariants: at most 64 commands, each a terminated text inside the
// one 2048-byte copy; a decoded command's numbers are in the ranges its
// operation names (launcher_debug.h), else it decodes as LSCRIPT_NOTHING.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_text.h"

namespace {

// Commands beyond the 64th are left out of the list without an error.
constexpr int kMaxCommands = 64;
char g_text[2048];
// These pointers lead into g_text, so another launcher_script_load changes the texts behind
// pointers handed out earlier, including the text of commands already decoded from them.
const char *g_commands[kMaxCommands];
int g_count = 0;

bool starts(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A single number: leading decimal digits (with sign); missing or bad reads
// as 0, beyond the int range saturates.
int32_t single_number(const char *s) {
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s) return 0;
    // Input beyond the long long range comes back from strtoll as its largest or smallest value,
    // so these two comparisons saturate it as well and errno need not be read. Text after the
    // digits is ignored: "12abc" gives 12.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Reads up to max numbers separated by sep; decimals are truncated when
// allowed. Returns how many were read in a row (a number outside the int
// range, or not finite, stops the list).
int number_list(const char *s, char sep, bool decimals, int32_t *out, int max) {
    int n = 0;
    while (n < max) {
        char *end = nullptr;
        double v;
        if (decimals) {
            v = std::strtod(s, &end);
            // strtod also accepts words such as "inf" and "nan", which could not be converted to
            // an integer.
            if (end == s || !std::isfinite(v)) break;
            v = std::trunc(v);
        } else {
            errno = 0;
            const long long i = std::strtoll(s, &end, 10);
            if (end == s || errno == ERANGE) break;
            v = static_cast<double>(i);
        }
        // The range test must come before the cast, since converting an out-of-range double to
        // int32_t is undefined. Both int32 limits are exact as doubles, so the comparison loses
        // nothing.
        if (v < INT32_MIN || v > INT32_MAX) break;
        out[n++] = static_cast<int32_t>(v);
        // The number is already stored when the separator is checked, so trailing text ends the
        // list without discarding it: "10,20abc" yields two numbers, and "10," yields one because
        // nothing follows the comma.
        if (*end != sep) break;
        s = end + 1;
    }
    return n;
}

struct ViewName {
    const char *name;
    int32_t view;
};
// Names are compared whole, so "netplay" and "netplay_mode" cannot be confused and the order of
// the entries does not matter.
constexpr ViewName kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2},
                               {"mods", 4},      {"assist_tools", 5}, {"credits", 6},
                               {"lobby", 7},     {"netplay_mode", 8}, {"netplay", 3}};

// The text defaults to a literal, so a command without one still carries an empty string and not
// null. A given text is only pointed to, and must outlive the command.
LauncherScriptCommand make(int32_t op, const char *text = "") {
    LauncherScriptCommand c{};
    c.op = op;
    c.text = text;
    return c;
}

LauncherScriptCommand decode_view(const char *name) {
    for (const ViewName &v : kViews)
        if (std::strcmp(name, v.name) == 0) {
            LauncherScriptCommand c = make(LSCRIPT_VIEW);
            c.a = v.view;
            return c;
        }
    return make(LSCRIPT_NOTHING);
}

// "NAME:REST" with NAME cut to 95 characters; nothing without the ":".
LauncherScriptCommand decode_named(int32_t op, const char *args) {
    // The split is at the first colon, so the rest may hold more of them: "a:b:c" gives the name
    // "a" and the text "b:c".
    const char *colon = std::strchr(args, ':');
    if (!colon) return make(LSCRIPT_NOTHING);
    LauncherScriptCommand c = make(op, colon + 1);
    safe_copy(c.name, args, static_cast<size_t>(colon - args) < 95 ? static_cast<size_t>(colon - args) : 95);
    return c;
}

LauncherScriptCommand decode_single(int32_t op, const char *args) {
    LauncherScriptCommand c = make(op);
    c.a = single_number(args);
    return c;
}

LauncherScriptCommand decode_cappad(const char *args) {
    int32_t v[2] = {0, 0};
    const int n = number_list(args, ',', false, v, 2);
    if (n < 1) return make(LSCRIPT_NOTHING);
    LauncherScriptCommand c = make(LSCRIPT_CAPPAD);
    c.a = v[0];
    // The second number is optional and counts only when it is exactly 1: "2,1" sets b to 1, while
    // "2" and "2,5" leave it 0.
    c.b = n == 2 && v[1] == 1;
    return c;
}

LauncherScriptCommand decode_pair(int32_t op, const char *args, char sep) {
    int32_t v[2] = {0, 0};
    // Both numbers are required; a missing or unreadable second one makes the whole command do
    // nothing.
    if (number_list(args, sep, false, v, 2) < 2) return make(LSCRIPT_NOTHING);
    LauncherScriptCommand c = make(op);
    c.a = v[0];
    c.b = v[1];
    return c;
}

LauncherScriptCommand decode_padbutton(const char *args) {
    LauncherScriptCommand c = decode_single(LSCRIPT_PADBUTTON, args);
    return c.a >= 0 && c.a <= 31 ? c : make(LSCRIPT_NOTHING);
}

LauncherScriptCommand decode_padaxis(const char *args) {
    LauncherScriptCommand c = decode_pair(LSCRIPT_PADAXIS, args, ',');
    if (c.op != LSCRIPT_PADAXIS || c.a < 0 || c.a > 5 || c.b < -32768 || c.b > 32767) return make(LSCRIPT_NOTHING);
    return c;
}

LauncherScriptCommand decode_size(const char *args) {
    LauncherScriptCommand c = decode_pair(LSCRIPT_SIZE, args, 'x');
    return c.op == LSCRIPT_SIZE && c.a > 0 && c.b > 0 ? c : make(LSCRIPT_NOTHING);
}

LauncherScriptCommand decode_click(const char *args) {
    // The preset 1 stands when the third number is missing or unreadable. "100.9,50" therefore
    // gives a = 100, b = 50 and c = 1, while a readable third number outside 1 to 5 rejects the
    // command.
    int32_t v[3] = {0, 0, 1};
    const int n = number_list(args, ',', true, v, 3);
    if (n < 2 || v[2] < 1 || v[2] > 5) return make(LSCRIPT_NOTHING);
    LauncherScriptCommand c = make(LSCRIPT_CLICK);
    c.a = v[0];
    c.b = v[1];
    c.c = v[2];
    return c;
}

LauncherScriptCommand decode_wait(const char *args) {
    LauncherScriptCommand c = decode_single(LSCRIPT_WAIT, args);
    // A negative wait becomes 0 and the command stays a wait, unlike the range checks above that
    // turn a command into LSCRIPT_NOTHING.
    if (c.a < 0) c.a = 0;
    return c;
}

using Decoder = LauncherScriptCommand (*)(const char *args);
struct Prefixed {
    const char *prefix;
    Decoder decode;
};
// Every prefix ends in its only colon, so none can be the beginning of another and the table order
// does not affect which one matches.
const Prefixed kPrefixed[] = {
    {"view:", decode_view},
    {"netplay:", [](const char *a) { return make(LSCRIPT_NETPLAY, a); }},
    {"mod-select:", [](const char *a) { return decode_single(LSCRIPT_MOD_SELECT, a); }},
    {"mod-option:", [](const char *a) { return decode_named(LSCRIPT_MOD_OPTION, a); }},
    {"resource-import:", [](const char *a) { return decode_named(LSCRIPT_RESOURCE_IMPORT, a); }},
    {"import-save:", [](const char *a) { return make(LSCRIPT_IMPORT_SAVE, a); }},
    {"player:",
     [](const char *a) {
         LauncherScriptCommand c = decode_single(LSCRIPT_PLAYER, a);
         // Out-of-range players are moved to the nearest end instead of being rejected: "player:9"
         // becomes 7 and "player:-1" becomes 0.
         c.a = c.a < 0 ? 0 : c.a > 7 ? 7 : c.a;
         return c;
     }},
    {"tab:", [](const char *a) { return decode_single(LSCRIPT_TAB, a); }},
    {"start:", [](const char *a) { return decode_single(LSCRIPT_START, a); }},
    {"disc:", [](const char *a) { return decode_single(LSCRIPT_DISC, a); }},
    {"cardtab:", [](const char *a) { return decode_single(LSCRIPT_CARDTAB, a); }},
    {"capbtn:", [](const char *a) { return decode_single(LSCRIPT_CAPBTN, a); }},
    {"cappad:", decode_cappad},
    {"caphk:", [](const char *a) { return decode_single(LSCRIPT_CAPHK, a); }},
    {"capassist:", [](const char *a) { return decode_pair(LSCRIPT_CAPASSIST, a, ','); }},
    {"padbutton:", decode_padbutton},
    {"padaxis:", decode_padaxis},
    {"size:", decode_size},
    {"click:", decode_click},
    {"key:", [](const char *a) { return make(LSCRIPT_KEY, a); }},
    {"text:", [](const char *a) { return make(LSCRIPT_TEXT, a); }},
    {"wait:", decode_wait},
    {"shot:", [](const char *a) { return make(LSCRIPT_SHOT, a); }},
};

}  // namespace

LauncherScriptCommand launcher_script_decode(const char *command) {
    if (!command) return make(LSCRIPT_UNKNOWN);
    if (std::strcmp(command, "quit") == 0) return make(LSCRIPT_QUIT);
    if (std::strcmp(command, "wait-ready") == 0) return make(LSCRIPT_WAIT_READY);
    // The decoder receives a pointer just past the prefix, so "view:lobby" hands "lobby" to
    // decode_view. Texts in the result point into the command itself and stay valid only as long
    // as it does.
    for (const Prefixed &p : kPrefixed)
        if (starts(command, p.prefix)) return p.decode(command + std::strlen(p.prefix));
    return make(LSCRIPT_UNKNOWN, command);
}

bool launcher_script_window_level(const char *command) {
    if (!command) return false;
    // Spellings must match those in kPrefixed, since this test does not go through the decoder.
    // "wait-ready" is not included: it fails the "wait:" comparison at the hyphen.
    static const char *const kWindow[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    for (const char *p : kWindow)
        if (starts(command, p)) return true;
    return std::strcmp(command, "quit") == 0;
}

int launcher_script_load(const char *text) {
    // The list is emptied before the null test, so loading null also discards the previous script.
    g_count = 0;
    g_text[0] = '\0';
    if (!text) return 0;
    safe_copy(g_text, text);
    char *p = g_text;
    while (*p && g_count < kMaxCommands) {
        char *end = std::strchr(p, ';');
        // Separators are overwritten with terminators, which turns the copy into separate strings
        // in place; this is why the caller's text is copied first.
        if (end) *end = '\0';
        char *cmd = p;
        while (*cmd == ' ') ++cmd;
        // Blank pieces take no slot: " view:lobby; ;quit" gives two commands. Only leading spaces
        // are removed, so "quit ;" stores "quit " with its space, which decodes as unknown.
        if (*cmd) g_commands[g_count++] = cmd;
        if (!end) break;
        p = end + 1;
    }
    return g_count;
}

int launcher_script_count() { return g_count; }

const char *launcher_script_command(int index) { return index >= 0 && index < g_count ? g_commands[index] : nullptr; }

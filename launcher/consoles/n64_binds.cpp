// The N64 bindings table with its input.cfg reader, writer and labels.
#include "launcher/consoles/n64_binds.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/consoles/console_file.h"
#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_text.h"

namespace {

// Keeps the N64 keyboard and pad bindings in one static table that input.cfg mirrors. The first
// call that needs the table loads it: defaults fill both devices, then lines accepted by read_line
// replace single entries. Changes go into the table first and then save_file writes the whole file
// from it. Labels and default lookups never touch the table. Device, input and slot numbers index
// the table, the default arrays and the name lists alike, so their order must stay in step.
constexpr int kInputs = 18;

struct Bind {
    int32_t kind, code;
};

// The position here is the input number used by callers and by both default arrays, and the text
// is what the file holds. Reordering would pair names with the wrong defaults; renaming would make
// existing lines unknown.
const char *const kN64InputKey[kInputs] = {"A",         "B",          "Z",        "START",      "DPAD_UP",
                                           "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",        "R",
                                           "C_UP",      "C_DOWN",     "C_LEFT",   "C_RIGHT",    "STICK_UP",
                                           "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char *const kDevice[2] = {"kb", "pad"};
// The position is the binding kind. Entry 0 is blank because an unbound slot is written as "none",
// not as a kind with a code.
const char *const kKindField[8] = {"", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr Bind kNone = {0, -1};
const Bind kN64DefaultsKb[kInputs][2] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Rows follow kN64InputKey. Going by the label tables below, Z has {3, 4} and {3, 5}, LT and RT,
// while C_UP has {4, 3}, R-Stick Up.
const Bind kN64DefaultsPad[kInputs][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}},   {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},    {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},    {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

const char kHeader[] =
    "# ArenaQarn input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Indexed by device, input, slot. Before the first load it is all zeros, which is not the (0, -1)
// of kNone, so readers call ensure_init first.
Bind s_binds[2][kInputs][2];
bool s_init = false;

const char *file_of(const char *path) { return path && *path ? path : "input.cfg"; }

bool valid(int device, int input, int slot) {
    return device >= 0 && device < 2 && input >= 0 && input < kInputs && slot >= 0 && slot < 2;
}

void set_device_defaults(int device) {
    // Copies all 18 rows at once, which relies on the default arrays having exactly the shape of
    // s_binds[device].
    std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

int index_of(std::string_view name, const char *const *names, int count) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return -1;
}

// A decimal number at the start of text (sign allowed, within 32 bits).
bool leading_number(std::string_view text, long *out) {
    // strtol needs a terminated string, which a view does not promise, so a short copy is parsed.
    const std::string s(text.substr(0, 24));
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // end[-1] is read only once end is known to have moved. Text after the digits is accepted, so
    // "12abc" gives 12. The explicit range test matters where long is wider than 32 bits.
    if (end == s.c_str() || !std::isdigit((unsigned char)end[-1]) || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = v;
    return true;
}

// The binding of a field, false for a field that makes the line ignored.
bool parse_field(std::string_view field, Bind *out) {
    if (field == "none") {
        *out = kNone;
        return true;
    }
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    // The search skips the blank entry 0, and adding 1 turns the position back into a kind:
    // "key:27" is found at 0 and becomes kind 1, code 27. An unknown name gives -1 + 1 = 0, which
    // the next test rejects.
    const int kind = index_of(field.substr(0, colon), kKindField + 1, 7) + 1;
    long code = 0;
    if (kind == 0 || !leading_number(field.substr(colon + 1), &code)) return false;
    *out = {kind, int32_t(code)};
    return true;
}

void read_line(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = line.substr(0, eq);
    // The first and last dots split "kb.Z.1" into device "kb", input "Z" and slot "1". With a
    // single dot both searches meet and the line is ignored.
    const std::size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string_view::npos || first == last) return;
    const int device = index_of(name.substr(0, first), kDevice, 2);
    const int input = index_of(name.substr(first + 1, last - first - 1), kN64InputKey, kInputs);
    long slot = -1;
    const std::string_view slot_text = name.substr(last + 1);
    // The slot must begin with a digit because leading_number alone would also take a sign or
    // leading blanks. That keeps slot from being negative, so only the upper bound is left to
    // test.
    if (device < 0 || input < 0 || slot_text.empty() || !std::isdigit((unsigned char)slot_text[0]) ||
        !leading_number(slot_text, &slot) || slot > 1)
        return;
    Bind b;
    // The field is parsed into a local first, so a bad one leaves the table as it was.
    if (!parse_field(line.substr(eq + 1), &b)) return;
    s_binds[device][input][slot] = b;
    // A slot 0 line replaces the whole input: "kb.Z.0=key:5" alone also removes the default second
    // key {1, 44}. A slot 1 line therefore has to come after its slot 0 line to survive.
    if (slot == 0) s_binds[device][input][1] = kNone;
}

void load_file(const char *path) {
    // Defaults go in before the file is read, so inputs without a valid line keep them, as does
    // the whole table when no text comes back.
    set_device_defaults(0);
    set_device_defaults(1);
    std::string text;
    console_file_read(file_of(path), &text);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // When there is no newline, end is npos and substr takes all that is left. Characters past
        // the 255th are dropped, not treated as another line.
        std::string_view line = rest.substr(0, end).substr(0, 255);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        read_line(line);
    }
}

void save_file(const char *path) {
    std::string old;
    // The old text itself is not used, so lines that do not come from the table are not carried
    // over. The read supplies the file state that console_file_write is given.
    const ConsoleFileState was = console_file_read(file_of(path), &old);
    std::string text = kHeader;
    for (int device = 0; device < 2; ++device)
        for (int input = 0; input < kInputs; ++input)
            for (int slot = 0; slot < 2; ++slot) {
                const Bind b = s_binds[device][input][slot];
                // An unbound slot 0 without a line would read back as its
                // default; "none" keeps it unbound where that is bound. Slot
                // 1 needs no line: the slot-0 line before it clears it.
                const Bind d = (device == 0 ? kN64DefaultsKb : kN64DefaultsPad)[input][slot];
                if (b.kind <= 0 && (slot == 1 || d.kind <= 0)) continue;
                char line[96];
                // A kind above 7 has no entry in kKindField, so it is written as "none" and reads
                // back as unbound.
                if (b.kind <= 0 || b.kind > 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevice[device], kN64InputKey[input], slot);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevice[device], kN64InputKey[input], slot,
                                  kKindField[b.kind], b.code);
                text += line;
            }
    console_file_write(file_of(path), was, text);
}

void ensure_init(const char *path) {
    // Only the first load looks at the path here; later calls keep the table in memory whichever
    // path they pass.
    if (!s_init) qui_n64_binds_init(path);
}

const char *name_at(const char *const *names, int count, int32_t i, const char *fallback) {
    return i >= 0 && i < count ? names[i] : fallback;
}

}  // namespace

void qui_n64_binds_init(const char *path) {
    load_file(path);
    s_init = true;
}

void qui_n64_binds_get(const char *path, int device, int input, int slot, int32_t *kind_out, int32_t *code_out) {
    // The outputs get the unbound pair first, so an invalid index still leaves defined values.
    if (kind_out) *kind_out = 0;
    if (code_out) *code_out = -1;
    ensure_init(path);
    if (!valid(device, input, slot)) return;
    if (kind_out) *kind_out = s_binds[device][input][slot].kind;
    if (code_out) *code_out = s_binds[device][input][slot].code;
}

void qui_n64_binds_set(const char *path, int device, int input, int slot, int32_t kind, int32_t code) {
    ensure_init(path);
    if (!valid(device, input, slot)) return;
    // Changing slot 0 here leaves slot 1 alone, unlike a slot 0 line in the file. Both survive a
    // reload because save_file writes slot 0 before slot 1.
    s_binds[device][input][slot] = {kind, code};
    save_file(path);
}

void qui_n64_binds_default(int device, int input, int slot, int32_t *kind_out, int32_t *code_out) {
    Bind b = kNone;
    if (valid(device, input, slot)) b = (device == 0 ? kN64DefaultsKb : kN64DefaultsPad)[input][slot];
    if (kind_out) *kind_out = b.kind;
    if (code_out) *code_out = b.code;
}

void qui_n64_binds_reset_device(const char *path, int device) {
    ensure_init(path);
    if (device < 0 || device > 1) return;
    set_device_defaults(device);
    save_file(path);
}

void qui_n64_binds_label(int32_t kind, int32_t code, char *buf, int size) {
    if (!buf || size <= 0) return;
    static const char *const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",
                                             "Guide", "Start", "L3",  "R3",         "LB",
                                             "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char *const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                             "R-Stick Down",  "LT",           "RT"};
    static const char *const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    switch (kind) {
    case 1: {
        // Codes outside 1..511 are not looked up. They show as a number, such as "Key 512", and so
        // does a key whose label is "(unbound)".
        const char *name = code >= 1 && code <= 511 ? launcher_key_label(code) : nullptr;
        if (name && std::strcmp(name, "(unbound)") != 0)
            safe_copy(text, name);
        else
            std::snprintf(text, sizeof text, "Key %d", code);
        break;
    }
    case 2: safe_copy(text, name_at(kButtons, 15, code, "Button")); break;
    case 3: safe_copy(text, name_at(kAxisPlus, 6, code, "Axis+")); break;
    case 4: safe_copy(text, name_at(kAxisMinus, 6, code, "Axis-")); break;
    case 5: std::snprintf(text, sizeof text, "Btn %d", code); break;
    case 6: std::snprintf(text, sizeof text, "Axis %d+", code); break;
    case 7: std::snprintf(text, sizeof text, "Axis %d-", code); break;
    default: safe_copy(text, "\xE2\x80\x94"); break;
    }
    safe_copy(buf, std::size_t(size), text);
}

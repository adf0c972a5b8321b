// Binding vocabulary and per-frame input evaluation (see the header). Names
// come from SDL's lookups only; a looked-up controller name must also print
// back as itself, so SDL's leniency (a leading sign on an axis name) does not
// widen the vocabulary. The evaluation keeps its tables on the stack.
#include "host/cyc_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/qi_input_map.h"

namespace {

// The index of a name is its button's number throughout: cyc_input_eval turns index i into pad bit
// 0x80 >> i, so "a" is 0x80, "start" 0x10 and "right" 0x01. Reordering this table also means
// reordering BUTTON_LABELS and both default arrays in cyc_bindings_default.
const char *const BUTTON_KEYS[CYC_BUTTONS] = {"a", "b", "select", "start", "up", "down", "left", "right"};
const char *const GAME_BUTTON_KEYS[CYC_GAME_BUTTONS] = {"l", "r"};
const char *const SHORTCUT_KEYS[CYC_SHORTCUTS] = {"disk",       "menu",       "fast_forward", "screenshot",
                                                  "fullscreen", "state_menu", "rewind"};
const char *const BUTTON_LABELS[CYC_BUTTONS] = {"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};
const char *const GAME_BUTTON_LABELS[CYC_GAME_BUTTONS] = {"Game L", "Game R"};
const char *const SHORTCUT_LABELS[CYC_SHORTCUTS] = {
    "Disk (show / swap side)", "Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu", "Rewind"};

// An index outside the table yields an empty string, not null, so callers can print or compare the
// result unchecked.
const char *pick(const char *const *table, int count, int index) {
    return index >= 0 && index < count ? table[index] : "";
}

// Also keeps every button's bit inside a 32-bit mask, which the chord codes rely on.
constexpr int kMaxButton = 20;  // SDL 2 game-controller buttons 0..20

bool blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_text_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // Equal only if both strings ended together; a mere prefix leaves one character unread and
    // fails.
    return *a == *b;
}

// SDL's button for a lower-case name, or -1.
int button_of(const char *name) {
    if (!*name) return -1;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b < 0 || b > kMaxButton) return -1;
    const char *back = SDL_GameControllerGetStringForButton(b);
    return back && std::strcmp(back, name) == 0 ? static_cast<int>(b) : -1;
}

// Takes the name without its direction sign, which cyc_pad_parse has already cut off; -1 for
// anything else.
int axis_of(const char *name) {
    if (!*name) return -1;
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    if (a < 0 || a >= SDL_CONTROLLER_AXIS_MAX) return -1;
    const char *back = SDL_GameControllerGetStringForAxis(a);
    return back && std::strcmp(back, name) == 0 ? static_cast<int>(a) : -1;
}

// Cuts text that is too long and still terminates it; a size of 0 writes nothing.
void put(char *buffer, size_t size, const char *text) {
    if (size) std::snprintf(buffer, size, "%s", text);
}

const char *button_name(int b) {
    if (b < 0 || b > kMaxButton) return nullptr;
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
}

const char *axis_name(int a) {
    if (a < 0 || a >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(a));
}

// Parses into a local first, so a null or unreadable text keeps the binding already in the slot,
// while an empty text or "none" parses as 0 and clears it.
void parse_into(const char *text, int32_t *slot, int (*parse)(const char *, int32_t *)) {
    int32_t code;
    if (text && parse(text, &code)) *slot = code;
}

// The buttons a controller code consumes when a shortcut takes it.
uint32_t button_mask(int32_t code) {
    // Single buttons are stored as number + 1 so that 0 can mean unbound; code 5 gives bit 4, or
    // 0x10.
    if (code >= 1 && code <= 32) return 1u << (code - 1);
    // A chord is 1000 plus its mask: 1144 gives 144, bits 4 and 7. Axis codes 100 to 111 match
    // neither range and give 0, so cyc_input_eval tracks them separately.
    if (code > 999) return static_cast<uint32_t>(code - 1000);
    return 0;
}

// A bounds-checked view of a key array: a null array, code 0 (unbound) or a code past the end
// reads as not down.
struct Keys {
    const uint8_t *state;
    int32_t count;
    bool down(int32_t code) const { return state && code > 0 && code < count && state[code]; }
};

}  // namespace

const char *cyc_button_key(int index) { return pick(BUTTON_KEYS, CYC_BUTTONS, index); }
const char *cyc_shortcut_key(int index) { return pick(SHORTCUT_KEYS, CYC_SHORTCUTS, index); }
const char *cyc_game_button_key(int index) { return pick(GAME_BUTTON_KEYS, CYC_GAME_BUTTONS, index); }
const char *cyc_button_label(int index) { return pick(BUTTON_LABELS, CYC_BUTTONS, index); }
const char *cyc_shortcut_label(int index) { return pick(SHORTCUT_LABELS, CYC_SHORTCUTS, index); }
const char *cyc_game_button_label(int index) { return pick(GAME_BUTTON_LABELS, CYC_GAME_BUTTONS, index); }

void cyc_bindings_default(cyc_bindings *b) {
    if (!b) return;
    std::memset(b, 0, sizeof *b);
    b->source[0] = CYC_SOURCE_KEYBOARD;
    b->source[1] = CYC_SOURCE_CONTROLLER;
    // Percent of full stick travel; cyc_input_eval limits it to 5..95 before use.
    b->deadzone[0] = b->deadzone[1] = 30;
    // SDL scancodes in the order of BUTTON_KEYS: Z, X, Backslash, Return, then the arrow keys Up,
    // Down, Left, Right.
    static const int32_t keys[CYC_BUTTONS] = {29, 27, 49, 40, 82, 81, 80, 79};
    static const int32_t pads[CYC_BUTTONS] = {1, 3, 5, 7, 12, 13, 14, 15};
    for (int i = 0; i < CYC_BUTTONS; ++i) {
        b->button[0][i] = {keys[i], pads[i]};
        // Player 2 gets no keys, so the two players never share one by default.
        b->button[1][i] = {0, pads[i]};
    }
    // Each pair is key, then pad. 1144 is 1000 + 16 + 128, the chord back+leftstick; 1272 is 1000
    // + 16 + 256, back+rightstick; 111 is the right trigger.
    static const cyc_binding shortcuts[CYC_SHORTCUTS] = {{7, 10},  {41, 11}, {43, 111}, {69, 0},
                                                         {68, 0},  {64, 1144}, {65, 1272}};
    for (int k = 0; k < CYC_SHORTCUTS; ++k) b->shortcut[k] = shortcuts[k];
}

// Overlays a profile on existing bindings, so defaults must be filled in first. Pad texts for L
// and R go to both players, key texts to player 1 alone.
void cyc_bindings_profile(cyc_bindings *b, const cyc_input_profile *p) {
    if (!b || !p) return;
    parse_into(p->key_l, &b->game_button[0][0].key, cyc_key_parse);
    parse_into(p->pad_l, &b->game_button[0][0].pad, cyc_pad_parse);
    parse_into(p->pad_l, &b->game_button[1][0].pad, cyc_pad_parse);
    parse_into(p->key_r, &b->game_button[0][1].key, cyc_key_parse);
    parse_into(p->pad_r, &b->game_button[0][1].pad, cyc_pad_parse);
    parse_into(p->pad_r, &b->game_button[1][1].pad, cyc_pad_parse);
    for (int k = 0; k < CYC_SHORTCUTS; ++k) parse_into(p->shortcut_pad[k], &b->shortcut[k].pad, cyc_pad_parse);
}

// Returns 1 and stores a scancode, or returns 0 and leaves *code alone. Leading blanks are skipped
// but trailing ones are not, so a name followed by a space fails.
int cyc_key_parse(const char *text, int32_t *code) {
    if (!text || !code) return 0;
    while (blank(*text)) ++text;
    if (!*text || same_text_nocase(text, "none")) {
        *code = 0;
        return 1;
    }
    // SDL's own names are tried first; the aliases below only add short spellings it does not
    // know, such as "esc" for "Escape".
    const SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc > 0 && sc < 512) {
        *code = sc;
        return 1;
    }
    static const struct {
        const char *name;
        int32_t code;
    } aliases[] = {{"enter", 40}, {"esc", 41}, {"lshift", 225}, {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}};
    for (const auto &a : aliases) {
        if (same_text_nocase(text, a.name)) {
            *code = a.code;
            return 1;
        }
    }
    return 0;
}

// Accepts a button ("a" is 1), an axis with a direction ("leftx-" is 100, "righttrigger+" is 111)
// or a chord ("back+leftstick" is 1144). *code changes only on success.
int cyc_pad_parse(const char *text, int32_t *code) {
    if (!text || !code) return 0;
    while (blank(*text)) ++text;
    char work[128];
    size_t n = 0;
    // Reading stops at the first comma, so only the first entry of a list counts. The copy is
    // lower-cased because the name lookups compare against SDL's lower-case names.
    while (n < sizeof work - 1 && text[n] && text[n] != ',') {
        work[n] = lower(text[n]);
        ++n;
    }
    while (n && blank(work[n - 1])) --n;
    work[n] = '\0';
    if (n == 0 || std::strcmp(work, "none") == 0) {
        *code = 0;
        return 1;
    }
    const char last = work[n - 1];
    // A sign at the very end means an axis, while a plus between names joins a chord; this test
    // must come before the split. "a+" is therefore rejected, as "a" is no axis.
    if (last == '+' || last == '-') {
        work[n - 1] = '\0';
        const int axis = axis_of(work);
        if (axis < 0) return 0;
        *code = 100 + 2 * axis + (last == '+' ? 1 : 0);
        return 1;
    }
    uint32_t mask = 0;
    int distinct = 0, single = -1;
    // Cuts the copy at each plus and looks up each piece. Blanks around a plus are not trimmed, so
    // "back + start" fails, and one bad name rejects the whole text.
    for (char *name = work;;) {
        char *plus = std::strchr(name, '+');
        if (plus) *plus = '\0';
        const int b = button_of(name);
        if (b < 0) return 0;
        // A repeated button counts once, so "a+a" ends up as the plain button code 1 rather than a
        // chord.
        if (!(mask & (1u << b))) {
            mask |= 1u << b;
            ++distinct;
            single = b;
        }
        if (!plus) break;
        name = plus + 1;
    }
    *code = distinct == 1 ? single + 1 : 1000 + static_cast<int32_t>(mask);
    return 1;
}

void cyc_key_text(int32_t code, char *buffer, size_t size) {
    const char *name = code >= 1 && code <= 511 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
    put(buffer, size, name && *name ? name : "None");
}

void cyc_pad_text(int32_t code, char *buffer, size_t size) {
    if (!buffer || !size) return;
    if (code <= 0) {
        put(buffer, size, "none");
    } else if (code <= 99) {
        const char *name = button_name(code - 1);
        put(buffer, size, name ? name : "none");
    } else if (code <= 999) {
        // Undoes the axis encoding: 111 / 2 - 50 is axis 5, and the odd code means the plus
        // direction; 110 is the same axis with a minus.
        const char *name = axis_name(code / 2 - 50);
        std::snprintf(buffer, size, "%s%c", name ? name : "none", code & 1 ? '+' : '-');
    } else {
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        size_t used = 0;
        buffer[0] = '\0';
        for (int b = 0; b <= kMaxButton; ++b) {
            if (!(mask & (1u << b))) continue;
            const char *name = button_name(b);
            if (!name) name = "?";
            // Counts the joining plus for every name but the first. A name that would not fit with
            // the terminator ends the loop, so chord names are never cut in half.
            const size_t need = std::strlen(name) + (used ? 1 : 0);
            if (used + need >= size) break;
            std::snprintf(buffer + used, size - used, "%s%s", used ? "+" : "", name);
            used += need;
        }
        if (!used) put(buffer, size, "none");
    }
}

void cyc_binding_hint(int32_t key, int32_t pad, char *buffer, size_t size) {
    if (!buffer || !size) return;
    char key_part[32] = "";
    char pad_part[48] = "";
    if (key != 0) cyc_key_text(key, key_part, sizeof key_part);
    if (pad != 0) {
        static const char *const shorts[] = {"BACK", "GUIDE", "START", "L3", "R3", "LB", "RB"};
        // Codes 5 to 11 are SDL buttons 4 to 10, back through right shoulder, in the order of the
        // array.
        if (pad >= 5 && pad <= 11) put(pad_part, sizeof pad_part, shorts[pad - 5]);
        else if (pad == 109) put(pad_part, sizeof pad_part, "LT");
        else if (pad == 111) put(pad_part, sizeof pad_part, "RT");
        else cyc_pad_text(pad, pad_part, sizeof pad_part);
    }
    // Joins whatever is bound: key 7 with pad 10 gives "D / LB". With neither bound the text falls
    // back to "DISK".
    if (key_part[0] && pad_part[0]) std::snprintf(buffer, size, "%s / %s", key_part, pad_part);
    else if (key_part[0]) put(buffer, size, key_part);
    else if (pad_part[0]) put(buffer, size, pad_part);
    else put(buffer, size, "DISK");
    for (char *c = buffer; *c; ++c) *c = upper(*c);
}

// Gives each player a controller index or -1, and never the same one twice. Either output pointer
// may be null, and null bindings or frame give -1 for both.
void cyc_input_assign(const cyc_bindings *b, const cyc_input_frame *frame, int32_t *player1, int32_t *player2) {
    int32_t chosen[CYC_PLAYERS] = {-1, -1};
    if (b && frame) {
        int n = frame->controller_count;
        if (n < 0) n = 0;
        if (n > CYC_CONTROLLERS) n = CYC_CONTROLLERS;
        bool used[CYC_CONTROLLERS] = {};
        // Marks the controller as taken while returning its index, so a second call moves on to
        // the next.
        auto lowest_free = [&]() -> int32_t {
            for (int i = 0; i < n; ++i)
                if (!used[i]) return used[i] = true, i;
            return -1;
        };
        // Named devices are matched for both players before any fallback. If player 2 names
        // controller 0 and player 1 is on the keyboard, player 2 gets 0 and player 1 gets 1. The
        // used check lets two pads with equal GUIDs go to different players.
        for (int p = 0; p < CYC_PLAYERS; ++p) {
            if (b->source[p] != CYC_SOURCE_CONTROLLER || !b->device[p][0]) continue;
            for (int i = 0; i < n && chosen[p] < 0; ++i) {
                const char *guid = frame->guid[i];
                if (used[i] || !guid || std::strncmp(guid, b->device[p], sizeof b->device[p]) != 0) continue;
                used[i] = true;
                chosen[p] = i;
            }
        }
        // A keyboard player 1 also gets a free controller, so both work together; player 2 gets
        // one only when its source is a controller.
        if (b->source[0] == CYC_SOURCE_KEYBOARD || (b->source[0] == CYC_SOURCE_CONTROLLER && chosen[0] < 0))
            chosen[0] = lowest_free();
        if (b->source[1] == CYC_SOURCE_CONTROLLER && chosen[1] < 0) chosen[1] = lowest_free();
    }
    if (player1) *player1 = chosen[0];
    if (player2) *player2 = chosen[1];
}

void cyc_input_eval(const cyc_bindings *b, const cyc_input_frame *frame, cyc_input_result *r) {
    if (!r) return;
    // Cleared before the inputs are checked, so missing bindings or a missing frame still leave a
    // valid result with nothing pressed.
    std::memset(r, 0, sizeof *r);
    r->controller[0] = r->controller[1] = -1;
    if (!b || !frame) return;
    int n = frame->controller_count;
    if (n < 0) n = 0;
    if (n > CYC_CONTROLLERS) n = CYC_CONTROLLERS;
    // Only the first n entries are filled. cyc_input_assign limits the count in the same way, so
    // the indices it returns stay within them.
    qi_device dev[CYC_CONTROLLERS];
    for (int i = 0; i < n; ++i) {
        dev[i].buttons = frame->buttons[i];
        std::memcpy(dev[i].axes, frame->axes[i], sizeof dev[i].axes);
    }
    // What shortcuts take is recorded here and withheld from the players, so the shortcut loop
    // must finish before the pads are built.
    bool consumed_key[512] = {};
    uint32_t consumed_mask[CYC_CONTROLLERS] = {};
    int32_t consumed_axis[CYC_CONTROLLERS] = {};
    const Keys keys{frame->keys, frame->key_count};
    const Keys tapped{frame->pressed, frame->key_count};

    // Alt+Enter is the window's own fullscreen toggle, whatever the bits say.
    if ((keys.down(226) || keys.down(230)) && (keys.down(40) || keys.down(88))) {
        r->shortcut[CYC_SHORTCUT_FULLSCREEN] = 1;
        consumed_key[40] = consumed_key[88] = consumed_key[226] = consumed_key[230] = true;
    }
    for (int k = 0; k < CYC_SHORTCUTS; ++k) {
        if (b->shortcut_disabled & (1u << k)) continue;
        const cyc_binding &s = b->shortcut[k];
        // Being set in either array is enough to fire the shortcut.
        if (keys.down(s.key) || tapped.down(s.key)) {
            r->shortcut[k] = 1;
            // The key array may be longer than the 512 consumed flags, so higher codes are not
            // recorded.
            if (s.key <= 511) consumed_key[s.key] = true;
        }
        if (s.pad <= 0) continue;
        // Any connected controller can fire a shortcut, whoever it belongs to. The threshold is a
        // fixed half of full travel, not a player's dead zone.
        for (int i = 0; i < n; ++i) {
            if (!qi_binding_held(&dev[i], s.pad, 16383)) continue;
            r->shortcut[k] = 1;
            consumed_mask[i] |= button_mask(s.pad);
            if (s.pad >= 100 && s.pad <= 111) consumed_axis[i] = s.pad;
        }
    }
    cyc_input_assign(b, frame, &r->controller[0], &r->controller[1]);

    for (int p = 0; p < CYC_PLAYERS; ++p) {
        const int32_t source = b->source[p];
        if (source == CYC_SOURCE_NONE) continue;
        int32_t d = b->deadzone[p];
        if (d < 5) d = 5;
        if (d > 95) d = 95;
        // The default 30 percent gives 30 * 32767 / 100 = 9830. The limits keep it between 1638
        // and 31128, so a centred stick presses nothing.
        const int t = d * 32767 / 100;
        const int j = r->controller[p];
        auto pressed = [&](const cyc_binding &bind) {
            if (source == CYC_SOURCE_KEYBOARD && keys.down(bind.key) && !(bind.key <= 511 && consumed_key[bind.key]))
                return true;
            // One shared button is enough to block a binding: while back+leftstick is held as a
            // shortcut, the consumed mask 144 includes bit 4, so Select on back stays up.
            return j >= 0 && qi_binding_held(&dev[j], bind.pad, t - 1) && !(button_mask(bind.pad) & consumed_mask[j]) &&
                   !(consumed_axis[j] && bind.pad == consumed_axis[j]);
        };
        uint8_t pad = 0;
        for (int i = 0; i < CYC_BUTTONS; ++i)
            if (pressed(b->button[p][i])) pad |= static_cast<uint8_t>(0x80 >> i);
        // The left stick always doubles as the direction pad, on top of the bindings. SDL's y axis
        // grows downwards, so negative is up.
        if (j >= 0) {
            const int16_t x = dev[j].axes[0], y = dev[j].axes[1];
            if (y <= -t) pad |= 0x08;
            else if (y >= t) pad |= 0x04;
            if (x <= -t) pad |= 0x02;
            else if (x >= t) pad |= 0x01;
        }
        // Opposite directions can come from different inputs, such as an arrow key and the stick;
        // both are dropped so the game never sees them together.
        if ((pad & 0x0C) == 0x0C) pad &= static_cast<uint8_t>(~0x0C);
        if ((pad & 0x03) == 0x03) pad &= static_cast<uint8_t>(~0x03);
        r->pad[p] = pad;
        // Uses the same test as the pad, so shortcuts take precedence here too; bit 0 is L and bit
        // 1 is R.
        for (int g = 0; g < CYC_GAME_BUTTONS; ++g)
            if (pressed(b->game_button[p][g])) r->game_buttons[p] |= 1u << g;
    }
}

// The chat overlay and chat effects. A chat bridge outside the program sends
// lines, a banner, a poll and game effects over the control port; the frame
// loop filters player 1's pad through the input effects and runs the RAM
// effects; the window draws the overlay with an 8x8 font into a streaming
// texture the size of the output divided by the scale.
// Invariants: all state is static, fixed-size and main-thread only; texts
// taken from requests hold only characters 32..126; the feature is on only
// while the mods commit activated "zuvudoz.twitch-chat", and every game
// effect is dropped while it is off or an online match runs.
#include "host/cyc_chat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "host/cyc_chat_detail.h"
#include "host/cyc_tcp.h"
#include "mods/runtime/nes_mod.h"
#include "net/game/cyc_net.h"

#include "host/cyc_chat_font.inc"

namespace {

constexpr int kLines = 48;
constexpr int kPadSlots = 8;
constexpr int kRamSlots = 16;
constexpr int kPollOptions = 5;
constexpr int kMaxEffectFrames = 36000;
constexpr uint32_t kDefaultLineColour = 0x9FA8FF;
constexpr uint32_t kGold = 0xFFD25A;

struct chat_cfg {
    bool show = true;
    bool right = false;
    bool top = false;
    int32_t lines = 8;
    int32_t scale = 0;
    int32_t offset = 3;
    int32_t ms = 20000;
};

struct chat_line {
    char user[32];
    char text[256];
    uint32_t colour;
    uint32_t start;
    uint32_t duration;
};

struct chat_banner {
    char text[96];
    uint32_t colour;
    uint32_t start;
    uint32_t duration;
};

struct chat_poll {
    char title[32];
    char option[kPollOptions][24];
    int32_t votes[kPollOptions];
    int32_t count;
    int32_t winner;
    int32_t y;
    bool countdown;
    uint32_t start;
    uint32_t duration;
};

struct pad_slot {
    uint8_t active;
    int32_t mode;  // 0 press, 1 tap, 2 block, 3 invert
    uint8_t buttons;
    int32_t frames;
    char label[40];
};

struct ram_slot {
    uint8_t active;
    uint16_t addr;
    int32_t mode;  // 0 set, 1 add, 2 or, 3 and
    int32_t value;
    int32_t min, max;
    int32_t frames;
    int32_t every;
    int32_t elapsed;
    int32_t if_addr;  // -1 none
    uint8_t if_eq;
    char label[40];
};

bool s_enabled = false;
chat_cfg s_cfg;
chat_line s_msg[kLines];
int s_msg_next = 0;
int s_msg_count = 0;
chat_banner s_banner;
chat_poll s_poll;
pad_slot s_pad[kPadSlots];
ram_slot s_ram[kRamSlots];

SDL_Texture *s_tex = nullptr;
SDL_Renderer *s_tex_owner = nullptr;
int s_tex_w = 0, s_tex_h = 0;
uint32_t *s_px = nullptr;
size_t s_px_len = 0;

uint32_t (*s_clock)() = nullptr;

uint32_t now_ms() { return s_clock ? s_clock() : SDL_GetTicks(); }

// Milliseconds left of a span started at `start`, 0 once over.
uint32_t remaining(uint32_t start, uint32_t duration, uint32_t now) {
    const uint32_t gone = now - start;
    return gone < duration ? duration - gone : 0;
}

// 255, or in the last second the share of it left; 0 once over.
int fade_alpha(uint32_t start, uint32_t duration, uint32_t now) {
    const uint32_t left = remaining(start, duration, now);
    if (left >= 1000) return 255;
    return static_cast<int>(left * 255 / 1000);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void clean(char *text) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p)
        if (*p < 32 || *p > 126) *p = '?';
}

// A string member, cleaned; false when missing or not a string.
bool read_text(const char *line, const char *name, char *out, size_t size) {
    if (!qarn_json_str(line, name, out, size)) {
        out[0] = 0;
        return false;
    }
    clean(out);
    return true;
}

// Six hexadecimal digits with an optional '#'; anything else the default.
uint32_t read_colour(const char *line, const char *name, uint32_t fallback) {
    char text[16];
    if (!qarn_json_str(line, name, text, sizeof text)) return fallback;
    const char *p = text[0] == '#' ? text + 1 : text;
    if (std::strlen(p) != 6) return fallback;
    uint32_t v = 0;
    for (int i = 0; i < 6; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return fallback;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

int32_t read_long_or(const char *line, const char *name, int32_t fallback) {
    int32_t v = 0;
    return qarn_json_long(line, name, &v) ? v : fallback;
}

void clear_effects() {
    std::memset(s_pad, 0, sizeof s_pad);
    std::memset(s_ram, 0, sizeof s_ram);
}

void clear_shown() {
    std::memset(s_msg, 0, sizeof s_msg);
    s_msg_next = 0;
    s_msg_count = 0;
    std::memset(&s_banner, 0, sizeof s_banner);
    std::memset(&s_poll, 0, sizeof s_poll);
    s_poll.winner = -1;
}

// The feature gate of the commands that need it; answers the refusal.
bool gate(int32_t id) {
    if (s_enabled) return true;
    cyc_tcp_err(id, "Enable Twitch chat and effects in Mods first");
    return false;
}

bool offline(int32_t id) {
    if (!nes_netplay_active()) return true;
    cyc_tcp_err(id, "chat game effects are unavailable during online play");
    return false;
}

bool banner_shown(uint32_t now) { return s_banner.duration && remaining(s_banner.start, s_banner.duration, now) > 0; }
bool poll_shown(uint32_t now) { return s_poll.count > 0 && remaining(s_poll.start, s_poll.duration, now) > 0; }
bool line_shown(const chat_line &l, uint32_t now) { return l.duration && remaining(l.start, l.duration, now) > 0; }

// ---- Commands ------------------------------------------------------------------

void cmd_chat(int32_t id, const char *line) {
    if (!gate(id)) return;
    chat_line l;
    std::memset(&l, 0, sizeof l);
    if (!read_text(line, "text", l.text, sizeof l.text) || !l.text[0]) {
        cyc_tcp_err(id, "chat: user, text, color (RRGGBB), ms");
        return;
    }
    read_text(line, "user", l.user, sizeof l.user);
    l.colour = read_colour(line, "color", kDefaultLineColour);
    l.duration = static_cast<uint32_t>(clamp(read_long_or(line, "ms", s_cfg.ms), 500, 600000));
    l.start = now_ms();
    s_msg[s_msg_next] = l;
    s_msg_next = (s_msg_next + 1) % kLines;
    if (s_msg_count < kLines) ++s_msg_count;
    cyc_tcp_ok(id, nullptr);
}

void cmd_banner(int32_t id, const char *line) {
    if (!gate(id)) return;
    chat_banner b;
    std::memset(&b, 0, sizeof b);
    if (!read_text(line, "text", b.text, sizeof b.text) || !b.text[0]) {
        cyc_tcp_err(id, "chat_banner: text, color (RRGGBB), ms");
        return;
    }
    b.colour = read_colour(line, "color", kGold);
    b.duration = static_cast<uint32_t>(clamp(read_long_or(line, "ms", 3000), 500, 60000));
    b.start = now_ms();
    s_banner = b;
    cyc_tcp_ok(id, nullptr);
}

void cmd_poll(int32_t id, const char *line) {
    if (!gate(id)) return;
    s_poll.count = 0;
    char options[128], votes[48];
    if (!qarn_json_str(line, "options", options, sizeof options)) options[0] = 0;
    if (!qarn_json_str(line, "votes", votes, sizeof votes)) votes[0] = 0;
    int count = 0;
    if (options[0]) {
        const char *o = options;
        const char *v = votes;
        while (count < kPollOptions) {
            const char *bar = std::strchr(o, '|');
            const size_t n = bar ? static_cast<size_t>(bar - o) : std::strlen(o);
            const size_t keep = n < 23 ? n : 23;
            std::memcpy(s_poll.option[count], o, keep);
            s_poll.option[count][keep] = 0;
            clean(s_poll.option[count]);
            long vote = 0;
            if (*v) {
                vote = std::strtol(v, nullptr, 10);
                const char *vbar = std::strchr(v, '|');
                v = vbar ? vbar + 1 : v + std::strlen(v);
            }
            s_poll.votes[count] = static_cast<int32_t>(vote < 0 ? 0 : (vote > 99999 ? 99999 : vote));
            ++count;
            if (!bar) break;
            o = bar + 1;
        }
    }
    if (!read_text(line, "title", s_poll.title, sizeof s_poll.title)) std::strcpy(s_poll.title, "VOTE");
    s_poll.duration = static_cast<uint32_t>(clamp(read_long_or(line, "ms", 10000), 500, 600000));
    const int32_t winner = read_long_or(line, "winner", -1);
    s_poll.winner = winner >= 0 && winner < count ? winner : -1;
    s_poll.y = clamp(read_long_or(line, "y", 20), 0, 90);
    int countdown = 1;
    if (!qarn_json_bool(line, "countdown", &countdown)) countdown = 1;
    s_poll.countdown = countdown != 0;
    s_poll.start = now_ms();
    s_poll.count = count;
    cyc_tcp_ok(id, nullptr);
}

// The slot of an active effect with this label, else the first inactive one;
// -1 when every slot is busy.
template <typename Slot, int N>
int pick_slot(Slot (&slots)[N], const char *label) {
    for (int i = 0; i < N; ++i)
        if (slots[i].active && std::strcmp(slots[i].label, label) == 0) return i;
    for (int i = 0; i < N; ++i)
        if (!slots[i].active) return i;
    return -1;
}

void reply_slot(int32_t id, int slot) {
    char fields[32];
    std::snprintf(fields, sizeof fields, "\"slot\":%d", slot);
    cyc_tcp_ok(id, fields);
}

void cmd_pad(int32_t id, const char *line) {
    if (!gate(id) || !offline(id)) return;
    static const char *const kUsage =
        "chat_pad: buttons (A = 0x80 ... Right = 0x01), mode press|tap|block|invert, frames, label";
    static const char *const kModes[] = {"press", "tap", "block", "invert"};
    int32_t buttons = 0;
    const bool have_buttons = qarn_json_long(line, "buttons", &buttons);
    char mode_text[16];
    if (!qarn_json_str(line, "mode", mode_text, sizeof mode_text)) std::strcpy(mode_text, "press");
    int mode = -1;
    for (int m = 0; m < 4; ++m)
        if (std::strcmp(mode_text, kModes[m]) == 0) mode = m;
    const int32_t frames = read_long_or(line, "frames", 60);
    if (!have_buttons || buttons < 1 || buttons > 255 || mode < 0 || frames < 1) {
        cyc_tcp_err(id, kUsage);
        return;
    }
    char label[40];
    read_text(line, "label", label, sizeof label);
    const int slot = pick_slot(s_pad, label);
    if (slot < 0) {
        cyc_tcp_err(id, "chat_pad: every input effect slot is busy");
        return;
    }
    pad_slot &p = s_pad[slot];
    p.active = 1;
    p.mode = mode;
    p.buttons = static_cast<uint8_t>(buttons);
    p.frames = frames < kMaxEffectFrames ? frames : kMaxEffectFrames;
    std::memcpy(p.label, label, sizeof label);
    reply_slot(id, slot);
}

void apply_ram(const ram_slot &r) {
    if (r.if_addr >= 0) {
        uint8_t b = 0;
        if (!cyc_mod_peek_ok(static_cast<u16>(r.if_addr), &b) || b != r.if_eq) return;
    }
    const int32_t c = cyc_mod_peek(r.addr);
    int32_t v;
    switch (r.mode) {
    case 0: v = r.value; break;
    case 1: v = clamp(c + r.value, r.min, r.max); break;
    case 2: v = c | r.value; break;
    default: v = c & r.value; break;
    }
    cyc_mod_poke(r.addr, static_cast<u8>(v & 0xFF));
}

void cmd_ram(int32_t id, const char *line) {
    if (!gate(id) || !offline(id)) return;
    static const char *const kModes[] = {"set", "add", "or", "and"};
    ram_slot r;
    std::memset(&r, 0, sizeof r);
    r.mode = -1;
    for (int m = 0; m < 4 && r.mode < 0; ++m)
        if (qarn_json_value(line, kModes[m])) {
            r.mode = m;
            if (!qarn_json_long(line, kModes[m], &r.value)) r.mode = -2;
        }
    int32_t addr = -1;
    const bool have_addr = qarn_json_long(line, "addr", &addr);
    r.min = read_long_or(line, "min", 0);
    r.max = read_long_or(line, "max", 255);
    r.frames = read_long_or(line, "frames", 0);
    r.every = read_long_or(line, "every", 1);
    r.if_addr = read_long_or(line, "if_addr", -1);
    int32_t if_eq = 0;
    const bool have_if_eq = qarn_json_long(line, "if_eq", &if_eq);
    uint8_t probe = 0;
    const bool ok = have_addr && addr >= 0 && addr <= 0xFFFF && r.mode >= 0 && r.value >= -255 && r.value <= 255 &&
                    r.min >= 0 && r.min <= r.max && r.max <= 255 && r.frames >= 0 && r.every >= 1 &&
                    (r.if_addr == -1 || (r.if_addr >= 0 && r.if_addr <= 0xFFFF && have_if_eq)) &&
                    cyc_mod_peek_ok(static_cast<u16>(addr), &probe);
    if (!ok) {
        cyc_tcp_err(id, "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label");
        return;
    }
    r.addr = static_cast<uint16_t>(addr);
    r.if_eq = static_cast<uint8_t>(if_eq);
    if (r.frames == 0) {
        apply_ram(r);
        cyc_tcp_ok(id, nullptr);
        return;
    }
    read_text(line, "label", r.label, sizeof r.label);
    const int slot = pick_slot(s_ram, r.label);
    if (slot < 0) {
        cyc_tcp_err(id, "chat_ram: every RAM effect slot is busy");
        return;
    }
    r.active = 1;
    if (r.frames > kMaxEffectFrames) r.frames = kMaxEffectFrames;
    s_ram[slot] = r;
    reply_slot(id, slot);
}

void cmd_call(int32_t id, const char *line) {
    if (!gate(id) || !offline(id)) return;
    int32_t addr = -1;
    if (!qarn_json_long(line, "addr", &addr) || addr < 0 || addr > 0xFFFF) {
        cyc_tcp_err(id, "chat_call: addr, a, x, y");
        return;
    }
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    regs.a = static_cast<u8>(read_long_or(line, "a", 0));
    regs.x = static_cast<u8>(read_long_or(line, "x", 0));
    regs.y = static_cast<u8>(read_long_or(line, "y", 0));
    if (!cyc_mod_call_commit(static_cast<u16>(addr), &regs)) {
        cyc_tcp_err(id, "chat_call: the routine did not return");
        return;
    }
    cyc_tcp_ok(id, nullptr);
}

void cmd_config(int32_t id, const char *line) {
    int show = 0;
    if (qarn_json_bool(line, "show", &show)) s_cfg.show = show != 0;
    char word[16];
    if (qarn_json_str(line, "side", word, sizeof word)) s_cfg.right = std::strcmp(word, "right") == 0;
    if (qarn_json_str(line, "valign", word, sizeof word)) s_cfg.top = std::strcmp(word, "top") == 0;
    int32_t v = 0;
    if (qarn_json_long(line, "lines", &v)) s_cfg.lines = clamp(v, 1, 16);
    if (qarn_json_long(line, "ms", &v)) s_cfg.ms = clamp(v, 500, 600000);
    if (qarn_json_long(line, "scale", &v)) s_cfg.scale = clamp(v, 0, 8);
    if (qarn_json_long(line, "offset", &v)) s_cfg.offset = clamp(v, 0, 80);
    char fields[160];
    std::snprintf(fields, sizeof fields,
                  "\"show\":%s,\"side\":\"%s\",\"valign\":\"%s\",\"offset\":%d,\"lines\":%d,\"ms\":%u,\"scale\":%d",
                  s_cfg.show ? "true" : "false", s_cfg.right ? "right" : "left", s_cfg.top ? "top" : "bottom",
                  s_cfg.offset, s_cfg.lines, static_cast<unsigned>(s_cfg.ms), s_cfg.scale);
    cyc_tcp_ok(id, fields);
}

void cmd_clear(int32_t id, const char *) {
    clear_shown();
    clear_effects();
    cyc_tcp_ok(id, nullptr);
}

void cmd_state(int32_t id, const char *) {
    const uint32_t now = now_ms();
    int lines = 0, pads = 0, rams = 0;
    for (int i = 0; i < s_msg_count; ++i)
        if (line_shown(s_msg[i], now)) ++lines;
    for (const pad_slot &p : s_pad) pads += p.active ? 1 : 0;
    for (const ram_slot &r : s_ram) rams += r.active ? 1 : 0;
    char fields[160];
    std::snprintf(fields, sizeof fields,
                  "\"enabled\":%s,\"messages\":%d,\"banner\":%s,\"pad_effects\":%d,\"ram_effects\":%d,\"show\":%s",
                  s_enabled ? "true" : "false", lines, banner_shown(now) ? "true" : "false", pads, rams,
                  s_cfg.show ? "true" : "false");
    cyc_tcp_ok(id, fields);
}

// ---- Drawing into the overlay buffer ------------------------------------------------

struct canvas {
    uint32_t *px;
    int w, h;
};

uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

void blend(const canvas &c, int x, int y, uint32_t colour, int a) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h || a <= 0) return;
    uint32_t &d = c.px[static_cast<size_t>(y) * static_cast<size_t>(c.w) + static_cast<size_t>(x)];
    const uint32_t ad = d >> 24;
    if (ad == 0 || a >= 255) {
        d = static_cast<uint32_t>(a > 255 ? 255 : a) << 24 | (colour & 0xFFFFFF);
        return;
    }
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t under = ad * (255 - ua) / 255;
    const uint32_t out_a = ua + under;
    uint32_t out = out_a << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t cs = (colour >> shift) & 0xFF, ds = (d >> shift) & 0xFF;
        out |= ((ua * cs + ds * under) / out_a) << shift;
    }
    d = out;
}

void fill(const canvas &c, int x0, int y0, int x1, int y1, uint32_t colour, int a) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c.w) x1 = c.w;
    if (y1 > c.h) y1 = c.h;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend(c, x, y, colour, a);
}

const unsigned char *glyph(char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return CHAT_FONT[(u >= 32 && u <= 126 ? u : '?') - 32];
}

void draw_glyph(const canvas &c, int x, int y, char ch, uint32_t colour, int a, int size) {
    const unsigned char *g = glyph(ch);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if (g[row] >> col & 1)
                for (int dy = 0; dy < size; ++dy)
                    for (int dx = 0; dx < size; ++dx) blend(c, x + col * size + dx, y + row * size + dy, colour, a);
}

// Text with a shadow; `split` characters in `first`, the rest in `rest`.
void draw_text(const canvas &c, int x, int y, const char *text, int len, uint32_t first, uint32_t rest, int split,
               int a) {
    for (int i = 0; i < len; ++i) {
        draw_glyph(c, x + 8 * i + 1, y + 1, text[i], 0, a * 3 / 4, 1);
        draw_glyph(c, x + 8 * i, y, text[i], i < split ? first : rest, a, 1);
    }
}

struct segment {
    const char *text;
    int len;
    int split;  // characters in the line's colour
    uint32_t colour;
    int alpha;
};

// Breaks text (n characters) into at most 40 segments of at most `width`.
int wrap(const char *text, int n, int width, int starts[40], int lens[40]) {
    int pos = 0, count = 0;
    while (pos < n && count < 40) {
        int len = n - pos, next = n;
        if (n - pos > width) {
            int brk = -1;
            for (int k = width; k >= width / 2 + 1; --k)
                if (text[pos + k] == ' ') {
                    brk = k;
                    break;
                }
            len = brk >= 0 ? brk : width;
            next = pos + len + (brk >= 0 ? 1 : 0);
        }
        starts[count] = pos;
        lens[count] = len;
        ++count;
        pos = next;
        while (pos < n && text[pos] == ' ') ++pos;
    }
    return count;
}

void draw_panel(const canvas &c, uint32_t now) {
    const int cpl = c.w < 320 ? 16 : (c.w < 980 ? c.w / 20 : 48);
    static char texts[16][300];
    segment segs[16];
    int nsegs = 0;
    int used_texts = 0;
    for (int i = 0; i < s_msg_count && nsegs < s_cfg.lines; ++i) {
        const chat_line &l = s_msg[((s_msg_next - 1 - i) % kLines + kLines) % kLines];
        if (!line_shown(l, now)) continue;
        const int alpha = fade_alpha(l.start, l.duration, now);
        if (alpha < 1) continue;
        char *t = texts[used_texts++];
        int split;
        if (l.user[0]) {
            std::snprintf(t, 300, "%s: %s", l.user, l.text);
            split = static_cast<int>(std::strlen(l.user)) + 1;
        } else {
            std::snprintf(t, 300, "%s", l.text);
            split = 300;
        }
        int starts[40], lens[40];
        const int n = wrap(t, static_cast<int>(std::strlen(t)), cpl, starts, lens);
        const int keep = n < s_cfg.lines - nsegs ? n : s_cfg.lines - nsegs;
        // Older lines go above: shift what is there down and put these first.
        std::memmove(segs + keep, segs, sizeof(segment) * static_cast<size_t>(nsegs));
        for (int k = 0; k < keep; ++k) {
            const int in_colour = split - starts[k];
            segs[k] = {t + starts[k], lens[k], in_colour < 0 ? 0 : in_colour, l.colour, alpha};
        }
        nsegs += keep;
    }
    if (nsegs == 0) return;
    const int x = s_cfg.right ? c.w - 8 * cpl - 10 : 6;
    const int margin = c.h * s_cfg.offset / 100 + 2;
    const int y0 = s_cfg.top ? margin : c.h - 10 * nsegs - margin;
    for (int k = 0; k < nsegs; ++k) {
        const segment &s = segs[k];
        const int y = y0 + 10 * k;
        fill(c, x - 2, y - 1, x + 8 * s.len + 2, y + 9, rgb(12, 12, 20), s.alpha * 150 / 255);
        draw_text(c, x, y, s.text, s.len, s.colour, 0xF0F0F0, s.split, s.alpha);
    }
}

void draw_label(const canvas &c, int *y, const char *label, int32_t frames) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s %lds", label, static_cast<long>((frames + 59) / 60));
    const int len = n < 63 ? n : 63;
    const int x = c.w - 6 - 8 * len;
    fill(c, x - 3, *y - 2, c.w - 3, *y + 10, rgb(36, 26, 4), 190);
    draw_text(c, x, *y, text, len, kGold, kGold, len, 255);
    *y += 13;
}

void draw_labels(const canvas &c) {
    int y = 4;
    for (const pad_slot &p : s_pad)
        if (p.active && p.label[0]) draw_label(c, &y, p.label, p.frames);
    for (const ram_slot &r : s_ram)
        if (r.active && r.label[0]) draw_label(c, &y, r.label, r.frames);
}

void draw_poll(const canvas &c, uint32_t now) {
    if (!poll_shown(now)) return;
    const int alpha = fade_alpha(s_poll.start, s_poll.duration, now);
    if (alpha < 1) return;
    const int x0 = (c.w - 248) / 2, y0 = c.h * s_poll.y / 100;
    fill(c, x0, y0, x0 + 248, y0 + 12 * s_poll.count + 18, rgb(12, 12, 20), alpha * 190 / 255);
    char text[64];
    if (s_poll.countdown) {
        const uint32_t left = remaining(s_poll.start, s_poll.duration, now);
        std::snprintf(text, sizeof text, "%.22s %us", s_poll.title, (left + 999) / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.29s", s_poll.title);
    }
    text[30] = 0;  // at most 30 characters
    int len = static_cast<int>(std::strlen(text));
    draw_text(c, x0 + 4, y0 + 3, text, len, kGold, kGold, len, alpha);
    int total = 0, most = 0;
    for (int i = 0; i < s_poll.count; ++i) {
        total += s_poll.votes[i];
        if (s_poll.votes[i] > most) most = s_poll.votes[i];
    }
    for (int i = 0; i < s_poll.count; ++i) {
        const int y = y0 + 15 + 12 * i;
        if (total > 0) {
            const int bar = s_poll.votes[i] * 240 / total;
            const uint32_t colour = i == s_poll.winner ? rgb(60, 140, 60) : rgb(42, 58, 106);
            fill(c, x0 + 4, y - 1, x0 + 4 + bar, y + 9, colour, alpha * 220 / 255);
        }
        std::snprintf(text, sizeof text, "%d %-20.20s %4d", i + 1, s_poll.option[i], s_poll.votes[i]);
        text[30] = 0;
        len = static_cast<int>(std::strlen(text));
        const bool lead = s_poll.winner >= 0 ? i == s_poll.winner : (most > 0 && s_poll.votes[i] == most);
        const uint32_t colour = lead ? 0xFFFFFF : rgb(180, 180, 200);
        draw_text(c, x0 + 4, y, text, len, colour, colour, len, alpha);
    }
}

void draw_banner(const canvas &c, uint32_t now) {
    if (!banner_shown(now)) return;
    const int alpha = fade_alpha(s_banner.start, s_banner.duration, now);
    if (alpha < 1) return;
    int len = static_cast<int>(std::strlen(s_banner.text));
    int size = 1;
    if (16 * len < c.w - 7) size = 2;
    else if (!(8 * len < c.w - 7)) len = (c.w - 8) / 8;
    if (len <= 0) return;
    const int x0 = (c.w - 8 * size * len) / 2;
    const int y0 = c.h / 3 - 4 * size;
    static const int kAround[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < len; ++i) {
        const int x = x0 + 8 * size * i;
        for (const auto &d : kAround) draw_glyph(c, x + d[0] * size, y0 + d[1] * size, s_banner.text[i], 0, alpha, size);
        draw_glyph(c, x, y0, s_banner.text[i], s_banner.colour, alpha, size);
    }
}

bool anything_shown(uint32_t now) {
    if (!s_enabled) return false;
    if (banner_shown(now) || poll_shown(now)) return true;
    for (const pad_slot &p : s_pad)
        if (p.active && p.label[0]) return true;
    for (const ram_slot &r : s_ram)
        if (r.active && r.label[0]) return true;
    if (s_cfg.show)
        for (int i = 0; i < s_msg_count; ++i)
            if (line_shown(s_msg[i], now)) return true;
    return false;
}

void chat_reset() { cyc_chat_reset(); }
void chat_activate() { cyc_chat_activate(); }

struct register_twitch_chat {
    register_twitch_chat() {
        nes_mod_register_reset_callback(chat_reset);
        nes_mod_register_activation_plugin("zuvudoz.twitch-chat", chat_activate);
    }
} s_register_twitch_chat;

}  // namespace

void cyc_chat_set_clock(uint32_t (*now)()) { s_clock = now; }

void cyc_chat_reset() {
    s_enabled = false;
    clear_shown();
    clear_effects();
}

void cyc_chat_activate() { s_enabled = true; }

void cyc_chat_config_defaults() { s_cfg = chat_cfg{}; }

int cyc_chat_scale(int setting, int output_height) {
    const int s = setting > 0 ? setting : (output_height + 180) / 360;
    return s < 1 ? 1 : s;
}

bool cyc_chat_visible() { return anything_shown(now_ms()); }

bool cyc_chat_render(uint32_t *px, int w, int h) {
    const uint32_t now = now_ms();
    if (!px || w < 64 || h < 64 || !anything_shown(now)) return false;
    std::memset(px, 0, sizeof(uint32_t) * static_cast<size_t>(w) * static_cast<size_t>(h));
    const canvas c = {px, w, h};
    if (s_cfg.show) draw_panel(c, now);
    draw_labels(c);
    draw_poll(c, now);
    draw_banner(c, now);
    return true;
}

void cyc_chat_register_tcp() {
    cyc_tcp_register("chat", "a chat line over the game: user, text, color (RRGGBB), ms", cmd_chat);
    cyc_tcp_register("chat_banner", "a big line across the picture: text, color, ms", cmd_banner);
    cyc_tcp_register("chat_poll",
                     "a poll over the game: title, options a|b|c, votes 1|0|2, ms, countdown, winner, y (%)",
                     cmd_poll);
    cyc_tcp_register("chat_pad", "player 1 input effect: buttons, mode press|tap|block|invert, frames, label",
                     cmd_pad);
    cyc_tcp_register("chat_ram", "RAM effect: addr, set|add|or|and, min, max, frames, every, if_addr, if_eq, label",
                     cmd_ram);
    cyc_tcp_register("chat_call", "run a routine of the program now and keep its RAM effects: addr, a, x, y",
                     cmd_call);
    cyc_tcp_register("chat_config",
                     "the chat panel: show, side left|right, valign top|bottom, offset (% of height), lines, ms, scale",
                     cmd_config);
    cyc_tcp_register("chat_clear", "drop chat lines, the banner and every chat effect", cmd_clear);
    cyc_tcp_register("chat_state", "chat lines up, banner, active effects", cmd_state);
}

uint8_t cyc_chat_frame(uint8_t pad) {
    if (!s_enabled || nes_netplay_active()) {
        clear_effects();
        return pad;
    }
    for (ram_slot &r : s_ram) {
        if (!r.active) continue;
        if (r.elapsed % r.every == 0) apply_ram(r);
        ++r.elapsed;
        if (--r.frames <= 0) r.active = 0;
    }
    for (pad_slot &p : s_pad) {
        if (!p.active) continue;
        switch (p.mode) {
        case 0: pad |= p.buttons; break;
        case 1:
            if (!(p.frames & 8)) pad |= p.buttons;
            break;
        case 2: pad &= static_cast<uint8_t>(~p.buttons); break;
        default:
            if (p.buttons & 0x03) pad = static_cast<uint8_t>((pad & ~0x03) | (pad & 1) << 1 | (pad >> 1 & 1));
            if (p.buttons & 0x0C) pad = static_cast<uint8_t>((pad & ~0x0C) | (pad & 4) << 1 | (pad >> 1 & 4));
            break;
        }
        if (--p.frames <= 0) p.active = 0;
    }
    return pad;
}

void cyc_chat_draw(SDL_Renderer *renderer) {
    if (!renderer || !anything_shown(now_ms())) return;
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0) return;
    const int scale = cyc_chat_scale(s_cfg.scale, out_h);
    const int w = out_w / scale, h = out_h / scale;
    if (w < 64 || h < 64) return;
    if (!s_tex || s_tex_owner != renderer || s_tex_w != w || s_tex_h != h) {
        if (s_tex && s_tex_owner == renderer) SDL_DestroyTexture(s_tex);
        s_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        s_tex_owner = renderer;
        s_tex_w = s_tex_h = 0;
        if (!s_tex) return;
        SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(s_tex, SDL_ScaleModeNearest);
        s_tex_w = w;
        s_tex_h = h;
    }
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (need > s_px_len) {
        void *grown = std::realloc(s_px, need * sizeof(uint32_t));
        if (!grown) return;
        s_px = static_cast<uint32_t *>(grown);
        s_px_len = need;
    }
    if (!cyc_chat_render(s_px, w, h)) return;
    if (SDL_UpdateTexture(s_tex, nullptr, s_px, w * static_cast<int>(sizeof(uint32_t))) != 0) return;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    const SDL_bool integer = SDL_RenderGetIntegerScale(renderer);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    const SDL_Rect dst = {0, 0, w * scale, h * scale};
    SDL_RenderCopy(renderer, s_tex, nullptr, &dst);
    SDL_RenderSetLogicalSize(renderer, lw, lh);
    SDL_RenderSetIntegerScale(renderer, integer);
}

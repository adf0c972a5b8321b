// The window's input helpers without a window: virtual pad script reading,
// the Zapper's picture mapping, the quick slot path. See cyc_sdl_input.h.
#include "host/cyc_sdl_input.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cyc_input.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool token_end(char c) { return c == '\0' || blank(c) || c == '\r' || c == '\n'; }

// Folds one parsed code into the step. Buttons are OR-ed together, so several inputs on one line
// add up, while a later code for the same axis replaces the earlier one.
void add_input(int32_t code, cyc_vpad_step *step) {
    if (code >= 1 && code <= 32) {
        step->buttons |= 1u << (code - 1);
    } else if (code >= 100 && code <= 111) {
        // Codes go in pairs per axis, even for the negative end and odd for the positive: 105
        // gives 105 / 2 - 50 = 2 and, being odd, 32767.
        step->axes[code / 2 - 50] = (code & 1) ? int16_t(32767) : int16_t(-32768);
    } else if (code > 1000) {
        // Above 1000 the remainder is a whole button mask: 1003 leaves 3 and sets bits 0 and 1.
        step->buttons |= static_cast<uint32_t>(code - 1000);
    }
}

// One line (at most 255 characters, NUL-terminated). 1 step made, 0 skipped,
// -1 refused token (copied into bad).
int parse_line(const char *line, cyc_vpad_step *step, char *bad, size_t bad_size) {
    while (blank(*line)) ++line;
    if (*line == '\0' || *line == '\r' || *line == '\n' || *line == '#') return 0;
    char *end = nullptr;
    const long frame = std::strtol(line, &end, 10);
    if (end == line) return 0;
    // Each step starts with everything released, since it describes the whole pad and inherits
    // nothing from the step before.
    std::memset(step, 0, sizeof *step);
    // long can be wider than 32 bits, so the frame is saturated before the cast instead of
    // wrapping.
    step->frame = frame < INT32_MIN ? INT32_MIN : frame > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frame);
    const char *at = end;
    for (;;) {
        while (*at && token_end(*at)) ++at;
        if (!*at) break;
        const char *start = at;
        while (!token_end(*at)) ++at;
        // Cannot overflow: the caller's lines hold at most 255 characters, which leaves room for
        // the NUL.
        char token[256];
        const size_t n = static_cast<size_t>(at - start);
        std::memcpy(token, start, n);
        token[n] = '\0';
        // A line such as "30 -" therefore yields a step with no input, which releases the pad from
        // frame 30.
        if (std::strcmp(token, "-") == 0) break;
        int32_t code = 0;
        if (!cyc_pad_parse(token, &code)) {
            if (bad && bad_size) std::snprintf(bad, bad_size, "%s", token);
            return -1;
        }
        add_input(code, step);
    }
    return 1;
}

}  // namespace

bool cyc_vpad_parse(const char *text, size_t size, std::vector<cyc_vpad_step> *steps, char *bad,
                    size_t bad_size) {
    if (bad && bad_size) bad[0] = '\0';
    size_t at = 0;
    while (at < size) {
        // As a 256-byte line reader would: up to the newline or 255 characters.
        char line[256];
        size_t n = 0;
        while (at < size && n < 255) {
            const char c = text[at++];
            // A NUL byte becomes a space, or the string functions in parse_line would take it for
            // the end of the line.
            line[n++] = c == '\0' ? ' ' : c;
            if (c == '\n') break;
        }
        line[n] = '\0';
        cyc_vpad_step step;
        const int r = parse_line(line, &step, bad, bad_size);
        if (r < 0) return false;
        if (r > 0) steps->push_back(step);
    }
    return true;
}

void cyc_zapper_map(float px, float py, int w, int h, int origin, int *nes_x, int *nes_y, int *pic_x,
                    int *pic_y) {
    // The range is tested before truncation, because -0.5 would otherwise become 0 and count as
    // inside.
    const bool inside = px >= 0 && py >= 0 && px < static_cast<float>(w) && py < static_cast<float>(h);
    if (pic_x) *pic_x = inside ? static_cast<int>(px) : -1;
    if (pic_y) *pic_y = inside ? static_cast<int>(py) : -1;
    // The picture point is already stored, so only the NES point shifts: with w 320 and origin 32,
    // px 40.5 gives picture x 40 and NES x 8.
    if (w > 256) px -= static_cast<float>(origin);
    const bool on_nes = px >= 0 && py >= 0 && px < 256.0f && py < 240.0f;
    *nes_x = on_nes ? static_cast<int>(px) : -1;
    *nes_y = on_nes ? static_cast<int>(py) : -1;
}

namespace {

// The length of the folder part of `path` including its last separator; 0
// when there is none.
size_t folder_length(const char *path) {
    size_t n = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') n = i + 1;
    return n;
}

}  // namespace

bool cyc_sibling_path(const char *settings_path, const char *name, char *out, size_t size) {
    const char *p = settings_path ? settings_path : "";
    const int folder = static_cast<int>(folder_length(p));
    const int n = std::snprintf(out, size, "%.*s%s", folder, p, name);
    // snprintf returns the untruncated length, so a result equal to size already means the NUL
    // displaced a character.
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool cyc_slot_path(const char *base, const char *settings_path, const char *image, bool fds, char *out,
                   size_t size) {
    char folder[1100];
    int n;
    if (base && *base) n = std::snprintf(folder, sizeof folder, "%ssaves", base);
    else n = cyc_sibling_path(settings_path, "saves", folder, sizeof folder) ? 1 : -1;
    // Checks both branches: the helper's success was reduced to 1 and its failure to -1.
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder) return false;
    const char *img = image ? image : "";
    char name[512];
    std::snprintf(name, sizeof name, "%s", img + folder_length(img));
    if (!name[0]) std::snprintf(name, sizeof name, "game");
    char *dot = std::strrchr(name, '.');
    // "a.b.nes" becomes "a.b", while ".nes" keeps its name rather than becoming empty.
    if (dot && dot != name) *dot = '\0';
    const size_t cap = size < 1200 ? size : 1200;
    n = std::snprintf(out, cap, "%s/%s.%s", folder, name, fds ? "state" : "vovodaze");
    return n >= 0 && static_cast<size_t>(n) < cap;
}

void cyc_slot_folder(const char *slot_path, char *out, size_t size) {
    size_t n = folder_length(slot_path);
    // Drops the separator itself; without one the length stays 0 and the result is empty.
    if (n) --n;
    std::snprintf(out, size, "%.*s", static_cast<int>(n), slot_path);
}

void cyc_player_name_store(char (&field)[64], const char *name) {
    std::snprintf(field, sizeof field, "%s", name && *name ? name : "Player");
}

bool cyc_player_name_load(const char (&field)[64], char *buffer, size_t size) {
    if (!buffer || size == 0) return false;
    // An empty field still clears the buffer, even though the result is false.
    std::snprintf(buffer, size, "%s", field);
    return field[0] != '\0';
}

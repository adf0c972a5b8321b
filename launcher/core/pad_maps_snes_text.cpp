// The text readers of the Super Nintendo member's pad maps: a player's
// "GamepadMap" list and a value of a "Controller.<GUID>" section, over a
// configuration file's text. Pure functions over the text (no file access),
// so they can be fed any bytes.
#include <cctype>
#include <string>

#include "launcher/core/launcher_text.h"
#include "launcher/core/pad_maps.h"

// Finds one player's pad list or one value of a pad's section in configuration text. Both readers
// take lines off the front of the view with next_line, remember whether the latest section header
// was the wanted one, and let the first matching key decide, so later duplicates are ignored. The
// list reader lays what it finds over this table of defaults, while the value reader reports
// whether it found anything.
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

namespace {

// Leading spaces and tabs skipped; trailing tabs, CRs and spaces dropped.
std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Moves text past the line it returns; a last line without a line break leaves text empty, which
// ends the callers' loops. The result points into the caller's text, so that must outlive it.
std::string_view next_line(std::string_view &text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return trim_line(line);
}

// The text inside "[...]" up to "]" or the end.
std::string_view section_name(std::string_view line) {
    // Callers have already seen "[" as the first character, so there is one to drop.
    const std::string_view inner = line.substr(1);
    return inner.substr(0, inner.find(']'));
}

}  // namespace

bool snes_same_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // std::tolower is undefined for negative values, hence the casts for bytes from 0x80 up.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string snes_gamepad_player_key(int player) {
    if (player == 0) return "Controls";
    return "ControlsP" + std::to_string(player + 1);
}

void snes_gamepad_read_text(std::string_view text, int player, char names[12][48]) {
    // Filled first so that every way out, even for a player out of range, leaves twelve usable
    // names.
    for (int i = 0; i < 12; ++i) safe_copy(names[i], kSnesGamepadDefaultControls[i]);
    if (player < 0 || player > 7) return;
    const std::string key = snes_gamepad_player_key(player);
    bool open = false;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            open = snes_same_ci(section_name(line), "GamepadMap");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!open || eq == std::string_view::npos || !snes_same_ci(trim_line(line.substr(0, eq)), key)) continue;
        std::string_view value = line.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        // A short list keeps the defaults in its remaining cells, while an empty item clears its
        // cell: "A, , X" gives "A", "" and "X", then defaults from cell 3 on. Items after the
        // twelfth are not read.
        for (int cell = 0; cell < 12; ++cell) {
            const std::size_t comma = value.find(',');
            const std::string item(trim_line(value.substr(0, comma)).substr(0, 47));
            safe_copy(names[cell], item.c_str());
            if (comma == std::string_view::npos) break;
            value = value.substr(comma + 1);
        }
        return;
    }
}

int snes_profile_get_text(std::string_view text, const char *guid, const char *key, char *out, int size) {
    if (out && size > 0) out[0] = '\0';
    if (!guid || !guid[0] || !key || !out || size <= 0) return 0;
    const std::string wanted = std::string("Controller.") + guid;
    bool open = false;
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            open = snes_same_ci(section_name(line), wanted);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!open || eq == std::string_view::npos || !snes_same_ci(trim_line(line.substr(0, eq)), key)) continue;
        const std::string value(trim_line(line.substr(eq + 1)));
        safe_copy(out, std::size_t(size), value.c_str());
        // An empty value ends the search as not found, even if the key appears again further down.
        return out[0] != '\0';
    }
    return 0;
}


// Key names and labels over SDL's scancode and game-controller name tables.
#include "launcher/core/launcher_key_names.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>
#include <SDL2/SDL_keyboard.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_text.h"

namespace {

// Translates between key codes and text in both directions, and builds labels for controller
// bindings. Reading asks SDL first and falls back to mouse names and the alias table; writing goes
// from code to SDL's name, with a fixed text when there is none. The functions keep no state, and
// codes are range checked before they index a table or are cast to an SDL enum.
const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const struct {
    const char *name;
    int32_t code;
} kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
                {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42}};

// SDL's name of a scancode 1..511, or null.
const char *sdl_name(int32_t code) {
    if (code < 1 || code >= SDL_NUM_SCANCODES) return nullptr;
    const char *name = SDL_GetScancodeName(SDL_Scancode(code));
    return (name && *name) ? name : nullptr;
}

}  // namespace

int32_t launcher_key_from_name(std::string_view name, bool mouse) {
    if (name.empty()) return 0;
    // SDL needs a terminated string, which a string_view does not promise.
    const std::string whole(name);
    const SDL_Scancode sc = SDL_GetScancodeFromName(whole.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    std::string lower(name.substr(0, 31));
    // The cast matters: std::tolower is undefined for negative char values, which bytes above 127
    // can be.
    for (char &c : lower) c = char(std::tolower((unsigned char)c));
    // "Mouse4" becomes "mouse4" and gives 513 + 3 = 516.
    if (mouse && lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
        return 513 + (lower[5] - '1');
    for (const auto &a : kAliases)
        if (lower == a.name) return a.code;
    return 0;
}

const char *launcher_key_to_name(int32_t code, bool mouse) {
    // Without mouse, 513..517 fall through to sdl_name, which rejects them as past SDL's 512
    // scancodes, and the result is "None".
    if (mouse && code >= 513 && code <= 517) return kMouseNames[code - 513];
    const char *name = sdl_name(code);
    return name ? name : "None";
}

const char *launcher_key_label(int32_t code) {
    if (code >= 513 && code <= 517) return kMouseNames[code - 513];
    const char *name = sdl_name(code);
    return name ? name : "(unbound)";
}

// Axis 0 with direction -1 gives "leftx-"; a direction of 0 counts as positive. An axis index out
// of range still gets its sign, as in "axis+".
void launcher_pad_label(int kind, int index, int direction, char *out, int size) {
    if (!out || size <= 0) return;
    const char *name = nullptr;
    if (kind == 1) {
        if (index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX)
            name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
        safe_copy(out, std::size_t(size), (name && *name) ? name : "(unbound)");
    } else if (kind == 2) {
        if (index >= 0 && index < SDL_CONTROLLER_AXIS_MAX)
            name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(index));
        std::snprintf(out, std::size_t(size), "%s%c", (name && *name) ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        safe_copy(out, std::size_t(size), "(unbound)");
    }
}

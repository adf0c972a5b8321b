// Key names of the launcher's binding files and labels: SDL scancode names,
// "None" for an unbound key, mouse buttons 1..5 as codes 513..517
// ("Mouse1".."Mouse5"), and the fixed list of lower-case aliases the files
// accept on reading. SDL's name tables need no SDL_Init.
#pragma once

#include <cstdint>
#include <string_view>

// A key name read from a file: 0 for an empty name; SDL's (case-insensitive)
// name when it knows it; else, over the first 31 characters lower-cased, the
// aliases "enter"/"return" 40, "tab" 43, "space" 44, "lshift" 225, "rshift"
// 229, "lctrl" 224, "rctrl" 228, "backslash" 49, "escape"/"esc" 41,
// "backspace" 42, and with mouse set "mouse1".."mouse5" 513..517. Anything
// else ("None" included) is 0.
int32_t launcher_key_from_name(std::string_view name, bool mouse);
// The file text of a code: "None" for 0 or a code without an SDL name,
// "Mouse1".."Mouse5" for 513..517 when mouse is set, else SDL's name.
const char *launcher_key_to_name(int32_t code, bool mouse);
// The label of a key code: "(unbound)" for 0, "Mouse1".."Mouse5" for
// 513..517, SDL's name otherwise ("(unbound)" when it has none).
const char *launcher_key_label(int32_t code);
// The label of a pad binding (kind 1 button, 2 axis; index; direction):
// SDL's game-controller button name, or the axis name ("axis" when none)
// with "-" for a negative direction and "+" otherwise; "(unbound)" for any
// other kind or a nameless button. Written into out (size bytes, cut).
void launcher_pad_label(int kind, int index, int direction, char *out, int size);

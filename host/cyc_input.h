// The binding vocabulary and the per-frame input evaluation: the binding
// table of the settings, the integer binding codes and their text forms (SDL's
// own scancode, button and axis names, looked up without SDL_Init), the
// default bindings, names and labels, a game's controller profile, the choice
// of each player's controller and the evaluation of one frame into the two
// NES pads, the game buttons and the seven window shortcuts.
//
// Key codes are SDL scancodes 1..511, 0 unbound. Controller codes: 0 unbound,
// 1..32 button code - 1, 100..111 axis direction (axis = code / 2 - 50, odd
// codes positive), above 1000 a chord (mask = code - 1000); see qi_input_map.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cyc/cyc_input_profile.h"

enum {
    CYC_PLAYERS = 2,
    CYC_BUTTONS = 8,        // a, b, select, start, up, down, left, right
    CYC_GAME_BUTTONS = 2,   // L, R
    CYC_CONTROLLERS = 8,
};

enum { CYC_SOURCE_NONE = 0, CYC_SOURCE_KEYBOARD = 1, CYC_SOURCE_CONTROLLER = 2 };

enum {
    CYC_SHORTCUT_DISK,
    CYC_SHORTCUT_MENU,
    CYC_SHORTCUT_FAST_FORWARD,
    CYC_SHORTCUT_SCREENSHOT,
    CYC_SHORTCUT_FULLSCREEN,
    CYC_SHORTCUT_STATE_MENU,
    CYC_SHORTCUT_REWIND,
};

// One action's key code and controller code.
struct cyc_binding {
    int32_t key;
    int32_t pad;
};

struct cyc_bindings {
    int32_t source[CYC_PLAYERS];       // CYC_SOURCE_
    char device[CYC_PLAYERS][40];      // preferred controller's GUID text, "" for any
    int32_t deadzone[CYC_PLAYERS];     // percent 0..100
    cyc_binding button[CYC_PLAYERS][CYC_BUTTONS];
    cyc_binding shortcut[CYC_SHORTCUTS];
    cyc_binding game_button[CYC_PLAYERS][CYC_GAME_BUTTONS];
    uint32_t shortcut_disabled;        // bit k set: shortcut k is not evaluated
};

// One frame's raw input as the window collects it.
struct cyc_input_frame {
    const uint8_t *keys;               // indexed by scancode, non-zero = down
    int32_t key_count;
    // Keys that went down in this frame's events (same indexing and count),
    // or null: a shortcut whose key is among them counts as held this frame,
    // so a press and release between two frames still makes its edge.
    const uint8_t *pressed;
    int32_t controller_count;          // 0..8
    uint32_t buttons[CYC_CONTROLLERS]; // bit b = SDL button b
    int16_t axes[CYC_CONTROLLERS][6];  // leftx, lefty, rightx, righty, lefttrigger, righttrigger
    const char *guid[CYC_CONTROLLERS];
};

struct cyc_input_result {
    uint8_t pad[CYC_PLAYERS];          // bit 7 a, 6 b, 5 select, 4 start, 3 up, 2 down, 1 left, 0 right
    uint8_t shortcut[CYC_SHORTCUTS];   // 1 = active this frame
    int32_t controller[CYC_PLAYERS];   // controller index read, -1 for none
    uint32_t game_buttons[CYC_PLAYERS];// bit 0 L, bit 1 R
};

// The config.ini names and menu labels; "" for an index out of range.
const char *cyc_button_key(int index);
const char *cyc_shortcut_key(int index);
const char *cyc_game_button_key(int index);
const char *cyc_button_label(int index);
const char *cyc_shortcut_label(int index);
const char *cyc_game_button_label(int index);

// Fills the whole table with the built-in defaults.
void cyc_bindings_default(cyc_bindings *bindings);
// Applies each text of the profile that parses; nothing for a null profile.
void cyc_bindings_profile(cyc_bindings *bindings, const cyc_input_profile *profile);

// Parse a key or controller binding text; 1 and the code stored, or 0 with
// nothing stored when the text names nothing known.
int cyc_key_parse(const char *text, int32_t *code);
int cyc_pad_parse(const char *text, int32_t *code);
// Write a code's text ("None" / "none" for unbound or unnamed codes); the
// buffer is always terminated when size > 0.
void cyc_key_text(int32_t code, char *buffer, size_t size);
void cyc_pad_text(int32_t code, char *buffer, size_t size);
// The upper-case on-screen hint for a key and controller pair ("D / A"),
// "DISK" when both are unbound.
void cyc_binding_hint(int32_t key, int32_t pad, char *buffer, size_t size);

// Chooses the controller each player reads (-1 for none).
void cyc_input_assign(const cyc_bindings *bindings, const cyc_input_frame *frame, int32_t *player1,
                      int32_t *player2);
// Evaluates one frame; allocates nothing.
void cyc_input_eval(const cyc_bindings *bindings, const cyc_input_frame *frame, cyc_input_result *result);

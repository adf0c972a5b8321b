// The input-mapping library: keyboards and game controllers mapped to
// numbered player buttons for up to eight players. `qi_binding_held` decides
// whether one controller binding code is held on one controller; the rest
// keeps players (sources, preferred device, bindings, label), follows devices
// across disconnects and reconnects, samples buttons and captures a binding
// from the first press.
//
// Controller binding codes: 0 unbound; 1..32 button code - 1; 100..111 axis
// direction (axis = code / 2 - 50, odd codes positive); above 1000 a chord,
// code - 1000 being the mask of buttons that must all be held; every other
// code is never held. Devices carry SDL game-controller button bits and the
// six axes in SDL order (leftx, lefty, rightx, righty, lefttrigger,
// righttrigger).
#pragma once
#include <cstdint>

enum { QI_MAX_PLAYERS = 8, QI_MAX_BUTTONS = 24, QI_MAX_DEVICES = 8, QI_MAX_KEYS = 512 };

struct qi_device {
    int32_t id;
    uint32_t buttons;  // bit b = SDL game-controller button b
    char name[64];
    char guid[40];
    char text[128];    // a further text that names the device more exactly (its path)
    int16_t axes[6];
    uint8_t extra[8];
};

enum : uint32_t { QI_SOURCE_KEYBOARD = 1u, QI_SOURCE_CONTROLLER = 2u };

struct qi_player {
    uint32_t sources;              // QI_SOURCE_ bits, at most 3
    uint32_t deadzone;             // percent, at most 100
    int32_t pad[QI_MAX_BUTTONS];   // controller binding codes; 33..99 and 112..999 are refused
    uint16_t key[QI_MAX_BUTTONS];  // SDL scancodes, at most 511
    char guid[40];                 // preferred controller's GUID text
    char device[128];              // preferred controller's device text
    char label[64];
    uint32_t own_label;            // 1: the label is the user's own and survives re-attaching
};

struct qi_context;

// Asked before a player's record changes; returns 0 to refuse the change.
typedef int (*qi_change_fn)(void *user, int player, const qi_player *next);

// 1 when the binding code is held on the device: buttons by their bits, an
// axis direction when the axis is strictly beyond +threshold or -threshold,
// a chord when every button of its mask is down. Codes compare as unsigned,
// so a negative code is a chord of its wrapped mask. Null device: 0.
int qi_binding_held(const qi_device *device, int32_t code, int threshold);

// A context for 1..8 players with 1..24 buttons each (every deadzone 25);
// null for other counts or when memory runs out.
qi_context *qi_create(int players, int buttons, qi_change_fn on_change, void *user);
void qi_destroy(qi_context *context);

// Takes the present devices (at most eight; records with an unterminated text
// or an id already taken are skipped) and up to 512 key-state bytes (non-zero =
// down), then re-attaches players. Returns the number of devices taken.
int qi_update(qi_context *context, const qi_device *devices, int count, const uint8_t *keys, int key_count);
// Copies up to max present devices; returns how many.
int qi_devices(const qi_context *context, qi_device *out, int max);
// The device's name ("Gamepad" when empty), with " (N)" when several present
// devices share that name. 0 when the id is unknown or the buffer is unusable.
int qi_device_label(const qi_context *context, int32_t device_id, char *buffer, int size);

// Sets a player's sources; with the controller bit, binds the given present
// device (taking it from any other player). 0 for a bad player, bad sources,
// an unknown device or a refusal by the change callback.
int qi_assign(qi_context *context, int player, uint32_t sources, int32_t device_id);
// Validates and stores a whole player record; 0 when it breaks a limit or the
// change callback refuses.
int qi_configure(qi_context *context, int player, const qi_player *record);
int qi_get_player(const qi_context *context, int player, qi_player *out);
// Validates and stores every player's record at once (count must equal the
// player count) and cancels captures; 0 and nothing stored otherwise.
int qi_restore(qi_context *context, const qi_player *records, int count);

// 1 when the player has the keyboard source or a connected controller.
int qi_connected(const qi_context *context, int player);
// "None", "Keyboard", the player's label, "Gamepad" or "Disconnected gamepad";
// "" for a bad player.
const char *qi_player_label(const qi_context *context, int player);

// Bit i set when player button i is held; 0 while gameplay is blocked.
uint32_t qi_sample(const qi_context *context, int player);
void qi_gameplay_blocked(qi_context *context, int blocked);
// 1 unless the player's connected device has a button down or an axis
// outside -7999..7999.
int qi_at_rest(const qi_context *context, int player);

// Starts a capture for the player; 0 for a bad player.
int qi_capture_begin(qi_context *context, int player);
// Once the device has been at rest: the code of the first button pressed
// (lowest first) or of the first axis beyond +-20000, ending the capture;
// 0 while waiting or when no capture runs.
int32_t qi_capture_poll(qi_context *context, int player);

// The N64 pad description (18 inputs; only the d-pad, inputs 4-7, is
// healed) and its entry points.
#include "launcher/consoles/n64_pad_binds.h"

namespace {
// Describes the N64 pad to the shared mapping store and forwards each call with that description,
// keeping no state of its own. The store recognises a console by the address of kN64PadSpec, so
// all the forwarding calls must pass this one object. Names and defaults are paired by index, and
// that index is also the one callers pass. Names must be lower case, because the store lowers a
// key from the file before comparing it.
const char *const kN64PadKeyName[18] = {"a",        "b",         "z",          "start",      "dpad_up",   "dpad_down",
                                        "dpad_left", "dpad_right", "l",        "r",          "c_up",      "c_down",
                                        "c_left",   "c_right",   "stick_up",   "stick_down", "stick_left", "stick_right"};
// Axis sources carry a sign, in the form qui_pad_binds_set builds: "righty" pushed negative is
// "righty-". Sources read from the file are lowered, so these must be lower case for healing to
// recognise a default.
const char *const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
// Used when a rewrite finds no other text to keep. Its lines start with ";", so reading skips them
// and later rewrites carry them over.
const char kN64Seed[] =
    "; tervel input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";
}  // namespace

// Healing covers four inputs from index 4, dpad_up to dpad_right. The null pointer means no legacy
// probe, so the lack of one never forces a rewrite.
extern "C" const qui_pad_binds_spec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0,
                                                   kN64Seed,       nullptr,         4};

void qui_n64_pad_binds_path(const char *cfg_path, char *dst, int size) {
    // For "n64/input.cfg" this gives "n64/input.ini"; without a folder in cfg_path it is just
    // "input.ini".
    qui_pad_binds_sibling_path(cfg_path, "input.ini", dst, size);
}

// Forces a fresh read of the file, whereas the calls below reuse what is loaded for the same path.
void qui_n64_pad_binds_init(const char *path) { qui_pad_binds_init(&kN64PadSpec, path); }
void qui_n64_pad_binds_source(const char *path, const char *guid, int index, char *dst, int size) { qui_pad_binds_label(&kN64PadSpec, path, guid, index, dst, size); }
void qui_n64_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction) { qui_pad_binds_set(&kN64PadSpec, path, guid, index, kind, code, direction); }
void qui_n64_pad_binds_reset(const char *path, const char *guid) { qui_pad_binds_reset(&kN64PadSpec, path, guid); }
void qui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) { qui_pad_binds_remember(&kN64PadSpec, path, guid, name, deadzone); }
void qui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) { qui_pad_binds_save_profile(&kN64PadSpec, path, guid, name, custom, deadzone); }
void qui_n64_pad_binds_rename(const char *path, const char *guid, const char *name) { qui_pad_binds_rename(&kN64PadSpec, path, guid, name); }
void qui_n64_pad_binds_delete(const char *path, const char *guid) { qui_pad_binds_delete(&kN64PadSpec, path, guid); }
int qui_n64_pad_binds_known_count(const char *path) { return qui_pad_binds_known_count(&kN64PadSpec, path); }
int qui_n64_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_size, char *name_out, int name_size) { return qui_pad_binds_known_at(&kN64PadSpec, path, n, guid_out, guid_size, name_out, name_size); }
void qui_n64_pad_binds_name(const char *path, const char *guid, char *dst, int size) { qui_pad_binds_name(&kN64PadSpec, path, guid, dst, size); }
int qui_n64_pad_binds_name_is_custom(const char *path, const char *guid) { return qui_pad_binds_name_is_custom(&kN64PadSpec, path, guid); }
// A pad the store does not know gets the default deadzone from kN64PadSpec.
int qui_n64_pad_binds_deadzone(const char *path, const char *guid) { return qui_pad_binds_deadzone(&kN64PadSpec, path, guid); }

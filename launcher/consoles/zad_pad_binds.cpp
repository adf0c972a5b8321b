// The ZAD pad description (24 inputs, the d-pad healed, the stick inputs
// probed for in older files) and its entry points.
#include "launcher/consoles/zad_pad_binds.h"

namespace {
// Supplies the mapping store with the ZAD description and forwards each entry point to it with
// that description added. The tables are joined by position, so an input index means the same
// entry in the key names and in the defaults. All mutable state, file access and argument checks
// are in the store.
const char *const kZadPadKeyName[24] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                        "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                        "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                        "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
// Sticks are given as an axis plus a direction: input 16 ("ls_up") starts on "lefty-" and input 17
// ("ls_down") on "lefty+", as SDL's vertical axes grow downwards.
const char *const kZadPadDefaults[24] = {
    "dpup",      "dpdown",     "dpleft", "dpright", "y",       "b",       "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",    "lefty+",     "leftx-", "leftx+",  "righty-", "righty+", "rightx-", "rightx+"};
// Used only for a file without other content. The "[controller]" lines belong to the runtime, so
// the store keeps whatever they hold later and does not put these values back.
const char kZadSeed[] =
    "; RODArir input mapping. ZAD buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
// The two prefixes cover the eight stick inputs 16..23, "ls_up" to "rs_right". The closing null is
// the only end mark, since no length goes with the array.
const char *const kZadLegacyProbe[] = {"ls_", "rs_", nullptr};
}  // namespace

// The 24 inputs are as many as the store handles, so a further one would be ignored. The four
// directions from index 0 are the healed run, and the key width of 9 is one more than the longest
// names, such as "triangle" with 8 characters.
extern "C" const qui_pad_binds_spec kZadPadSpec = {kZadPadKeyName, kZadPadDefaults, 24, 4, 10, 9,
                                                   kZadSeed,       kZadLegacyProbe, 0};

void qui_zad_pad_binds_init(const char *path) { qui_pad_binds_init(&kZadPadSpec, path); }
void qui_zad_pad_binds_label(const char *path, const char *guid, int index, char *dst, int size) { qui_pad_binds_label(&kZadPadSpec, path, guid, index, dst, size); }
void qui_zad_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction) { qui_pad_binds_set(&kZadPadSpec, path, guid, index, kind, code, direction); }
void qui_zad_pad_binds_reset(const char *path, const char *guid) { qui_pad_binds_reset(&kZadPadSpec, path, guid); }
void qui_zad_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) { qui_pad_binds_remember(&kZadPadSpec, path, guid, name, deadzone); }
void qui_zad_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) { qui_pad_binds_save_profile(&kZadPadSpec, path, guid, name, custom, deadzone); }
void qui_zad_pad_binds_rename(const char *path, const char *guid, const char *name) { qui_pad_binds_rename(&kZadPadSpec, path, guid, name); }
void qui_zad_pad_binds_delete(const char *path, const char *guid) { qui_pad_binds_delete(&kZadPadSpec, path, guid); }
int qui_zad_pad_binds_known_count(const char *path) { return qui_pad_binds_known_count(&kZadPadSpec, path); }
int qui_zad_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_size, char *name_out, int name_size) { return qui_pad_binds_known_at(&kZadPadSpec, path, n, guid_out, guid_size, name_out, name_size); }
void qui_zad_pad_binds_name(const char *path, const char *guid, char *dst, int size) { qui_pad_binds_name(&kZadPadSpec, path, guid, dst, size); }
int qui_zad_pad_binds_name_is_custom(const char *path, const char *guid) { return qui_pad_binds_name_is_custom(&kZadPadSpec, path, guid); }
int qui_zad_pad_binds_deadzone(const char *path, const char *guid) { return qui_pad_binds_deadzone(&kZadPadSpec, path, guid); }

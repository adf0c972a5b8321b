// The SNES pad description (12 inputs, the d-pad healed), its entry points,
// the old layout tokens and the screen order (the store keeps Select and
// Start before the face buttons; the screen lists them last).
#include "launcher/consoles/snes_pad_binds.h"

#include <cctype>
#include <cstring>

namespace {
// Ties the shared mapping store to one fixed SNES description and turns two other notations into
// the store's terms. Each entry point forwards its arguments with kSnesPadSpec, so the loaded
// mapping and the file handling stay in the store and no mutable state is kept here. An input
// index is a position in the key name table, and the defaults and the screen order values use the
// same numbering. A screen position has to pass through qui_snes_pad_binds_index_from_ui before it
// serves as an index, and an old token through qui_snes_pad_binds_legacy_token before it serves as
// a source name.
const char *const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// Matched to kSnesPadKeyName by position: entry 6, key "a", starts on SDL "b", and entry 8, key
// "x", on SDL "y". Reordering one table requires reordering the other.
const char *const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                          "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; snesqarn input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
// The left column must stay lower case, because the lookup lowers the token before comparing. Two
// tokens may share a source: "l1" and "lb" both give "leftshoulder".
const char *const kLegacyToken[19][2] = {
    {"dpadup", "dpup"},   {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
    {"a", "a"},           {"b", "b"},             {"x", "x"},             {"y", "y"},
    {"back", "back"},     {"start", "start"},     {"guide", "guide"},     {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},  {"r3", "rightstick"}};
// Position 4 on the screen gives store index 6 ("a"), position 10 gives 5 ("start") and position
// 11 gives 4 ("select").
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
}  // namespace

// Inputs 0..3, the four directions, form the healed run. The key width of 0 resolves to 11, since
// the longest name, "select", has only 6 characters.
extern "C" const qui_pad_binds_spec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0,
                                                    kSnesSeed,       nullptr,          0};

void qui_snes_pad_binds_init(const char *path) { qui_pad_binds_init(&kSnesPadSpec, path); }
void qui_snes_pad_binds_label(const char *path, const char *guid, int index, char *dst, int size) { qui_pad_binds_label(&kSnesPadSpec, path, guid, index, dst, size); }
void qui_snes_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction) { qui_pad_binds_set(&kSnesPadSpec, path, guid, index, kind, code, direction); }
void qui_snes_pad_binds_reset(const char *path, const char *guid) { qui_pad_binds_reset(&kSnesPadSpec, path, guid); }
void qui_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) { qui_pad_binds_remember(&kSnesPadSpec, path, guid, name, deadzone); }
void qui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) { qui_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, custom, deadzone); }
void qui_snes_pad_binds_rename(const char *path, const char *guid, const char *name) { qui_pad_binds_rename(&kSnesPadSpec, path, guid, name); }
void qui_snes_pad_binds_delete(const char *path, const char *guid) { qui_pad_binds_delete(&kSnesPadSpec, path, guid); }
int qui_snes_pad_binds_known_count(const char *path) { return qui_pad_binds_known_count(&kSnesPadSpec, path); }
int qui_snes_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_size, char *name_out, int name_size) { return qui_pad_binds_known_at(&kSnesPadSpec, path, n, guid_out, guid_size, name_out, name_size); }
void qui_snes_pad_binds_name(const char *path, const char *guid, char *dst, int size) { qui_pad_binds_name(&kSnesPadSpec, path, guid, dst, size); }
int qui_snes_pad_binds_name_is_custom(const char *path, const char *guid) { return qui_pad_binds_name_is_custom(&kSnesPadSpec, path, guid); }
int qui_snes_pad_binds_deadzone(const char *path, const char *guid) { return qui_pad_binds_deadzone(&kSnesPadSpec, path, guid); }

const char *qui_snes_pad_binds_legacy_token(const char *token) {
    // The limit of 23 leaves room for the terminator in lower[24]; a longer token could not match
    // a row anyway.
    if (!token || !*token || std::strlen(token) > 23) return nullptr;
    char lower[24];
    std::size_t n = 0;
    for (; token[n]; ++n) lower[n] = char(std::tolower((unsigned char)token[n]));
    lower[n] = '\0';
    // The result points into the static table, so the caller never frees it; "LB" comes back as
    // "leftshoulder".
    for (const auto &row : kLegacyToken)
        if (std::strcmp(lower, row[0]) == 0) return row[1];
    return nullptr;
}

int qui_snes_pad_binds_index_from_ui(int position) {
    return position >= 0 && position < 12 ? kUiToStore[position] : -1;
}

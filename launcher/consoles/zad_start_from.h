// The ZAD "start from" list: the newest save states and recorded replays
// of a ZAD game's saves folder, labelled, with their thumbnails and whether
// this build's translated code made them, and the hand-over of the choice
// to the ZAD runtime through ZAD_LOAD_SLOT and ZAD_REPLAY_FILE. The parsers
// work on bytes so that they can be fuzzed; the scan reads only headers and
// chunk areas. Not reentrant: one static list and process-wide flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"

// What the scan learns from a replay file.
struct ZadReplayInfo {
    int32_t frames;
    int32_t from_power_on;
    int32_t has_hash;
    uint32_t hash;
    char title[97];
    int32_t thumb_offset, thumb_width, thumb_height;  // offset 0: none
};

// A state file name's parts: 1 for "state_%8X_disc%d_slot%2d.pst" (disc
// above 0) or "state_%8X_slot%2d.pst" (disc 0) with a slot 0..11, else 0.
int zad_start_parse_state_name(const char *name, uint32_t *game_key, int32_t *disc, int32_t *slot);
// 1 when a replay file's stem ("<prefix>-boot-YYYYMMDD-HHMMSSZ[-N[N]]")
// has the recorder's form, else 0.
int zad_start_parse_replay_name(const char *stem);
// Checks a replay whose first `n` bytes (header and at least the chunk
// area) are `data` and whose file is `file_size` bytes: 1 and `info` filled
// when valid, else 0 (the frame count is set only on success).
int zad_start_read_replay(const uint8_t *data, size_t n, uint64_t file_size, ZadReplayInfo *info);
// 1 with the width and height when a ".thumb" file's 12-byte header is valid
// and the file (`file_size` bytes) holds every pixel, else 0.
int zad_start_thumb_ok(const uint8_t *header, size_t n, uint64_t file_size, int32_t *width, int32_t *height);
// The code hash a header file's text declares (its first 2047 bytes
// count): 1 with the hash, else 0.
int zad_start_codegen_hash_text(const char *text, size_t n, uint32_t *hash);

extern "C" {
// This build's code hash from "overlay_codegen_hash.h" under
// <base>/overlay_toolchain/include, else directly under <base>: 1 when
// found, else 0 (also for null arguments).
int zad_start_codegen_hash(const char *base, uint32_t *hash);
// Scans the saves folder into at most `capacity` entries (states, newest
// first, then replays) and returns how many were written; the summary
// (four values: hash found, states of another folder or game, states and
// replays dropped beyond 24) is written when given. Never fails as a whole:
// what cannot be read is left out.
int zad_start_scan(const char *saves, const char *base, LauncherStartEntry *entries, int capacity,
                   int32_t *summary);
// Scans (saves, by default <base>/saves) into the model's list when the
// game offers a start-from list.
void zad_start_from_load(LauncherModel *model, const char *base, const char *saves);

struct ZadStartVar {
    const char *name;
    char value[520];
};
struct ZadStartVars {
    ZadStartVar vars[2];  // "ZAD_LOAD_SLOT", "ZAD_REPLAY_FILE"
};
// The two variables for the model's choice (both empty with `skip`).
void zad_start_from_vars(const LauncherModel *model, int skip, ZadStartVars *out);
// Applies them to the environment: a value is set; an empty one removes
// only a variable this function set earlier.
void zad_start_from_apply(const LauncherModel *model, int skip);
}

// ROM identification: decides whether the bytes of a chosen cartridge image
// are the image the game was built from (expected digests of the game
// description, its table of known dumps, common archives picked by
// accident), and words the verdict for the player: headline, report and the
// requirement text. Results live in the model's identification fields;
// every text is cut to its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"

// Identification states of LauncherModel::rom_state.
enum : int32_t {
    ROM_STATE_NONE = 0,
    ROM_STATE_VERIFIED = 1,
    ROM_STATE_NOT_VERIFIED = 2,
    ROM_STATE_WRONG = 3,
    ROM_STATE_UNKNOWN = 4,
    ROM_STATE_ARCHIVE = 5,
    ROM_STATE_UNREADABLE = 6,
};

// Identifies the whole file's bytes: fills the digest texts, the match flags,
// the identified-as text, the state and the message. Cannot fail.
void lm_identify_rom(LauncherModel *m, const uint8_t *data, uint64_t size);

// Empties every identification result (state 0).
void lm_clear_identification(LauncherModel *m);

// Writes the headline of the current state into buf; returns the formatted
// length (snprintf's), 0 for a null buffer or size 0.
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size);

// Writes the plain-text report into buf (cut at size); returns its length,
// 0 with nothing written for a null buffer or size 0.
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size);

// True when the game gives an expected digest or a supported known dump.
int launcher_model_rom_has_fingerprint(const LauncherModel *m);

// Writes the requirement text (at most 639 characters; empty when nothing
// applies) into out.
void lm_rom_requirement(const LauncherModel *m, char out[640]);

// Appends formatted text after buf's current text when at least two bytes
// are free, else leaves buf unchanged. Returns the formatter's answer, or the
// current length when nothing was appended.
int lm_appendf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// The same with the size of the requirement text.
int lm_appendf640(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

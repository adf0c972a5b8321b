// The password of a sibling game, as the saves panel stores and shows it:
// either a line of text in a password text file, or a 22-byte checksummed
// record at an offset of a save file. The record: "VLXPASS" and a zero byte,
// version 1, the twelve digits as numbers 1..8, a check byte. Both writes
// replace the file whole (temporary file and rename), so a failed write
// leaves the old bytes; the reload then shows what is stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"

constexpr std::size_t kPasswordRecordSize = 22;

// The check byte: 0x5A, then for each digit times 33, xor the digit.
uint8_t lm_password_checksum(const uint8_t digits[12]);
// Parses typed text: "-", space, tab, CR and LF are skipped, "1".."8" are
// digits. True with the twelve digits; false for any other character, a
// thirteenth digit, fewer than twelve, or a null text.
bool lm_password_parse(const char *text, uint8_t digits[12]);
// The 22-byte record of twelve digits.
void lm_password_record(const uint8_t digits[12], uint8_t out[kPasswordRecordSize]);
// True with the digits when magic, version, digit range and check byte hold.
bool lm_password_record_read(const uint8_t record[kPasswordRecordSize], uint8_t digits[12]);
// The first line of a text file's bytes (at most 127 characters, cut at the
// first line feed or zero byte, trailing CR and LF removed) into out.
void lm_password_first_line(const char *data, std::size_t size, char out[128]);

// Stores a password the player typed in the game's password file (record
// or text) and reloads the panel's text. A text that does not parse, or a
// file that cannot be read or replaced, leaves every file as it was.
void launcher_model_password_commit(LauncherModel *m, const char *text);
// password_text from the stored password: "dddd-dddd-dddd" from a valid
// record, the first line of a text file; empty when missing or invalid.
void launcher_model_password_reload(LauncherModel *m);

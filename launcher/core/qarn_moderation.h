// The player's moderation list: players ignored (their chat hidden) or
// blocked (hidden everywhere and never paired by the matchmaker), keyed by
// the lobby server's opaque account id, with the last known name as a
// readable label only. Kept in "moderation.ini" in the folder given at load
// and saved after every change.
//
// Invariants: one process-wide table of at most 512 entries in file order;
// every id reads back as itself (set refuses any other); labels hold no
// control characters once set. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Empties the table and reads "<dir>/moderation.ini" ("." for a null or
// empty dir). A missing file leaves the table empty; a file that exists but
// cannot be read leaves it empty and makes every save answer -1, so the
// file is never overwritten by a list that lost its entries.
void qarn_moderation_load(const char* dir);
// 0 saved, -1 when the list was never loaded, its file could not be read,
// or the file could not be replaced (it then keeps its former content).
int qarn_moderation_save(void);
// Level of the first entry with the id (1 ignored, 2 blocked), 0 when none.
int qarn_moderation_level(const char* account_id);
// 1 when the id is listed at any level (blocked players are also ignored).
int qarn_moderation_is_ignored(const char* account_id);
// 1 when the first entry with the id is blocked.
int qarn_moderation_is_blocked(const char* account_id);
// Sets an id's level (0 removes it; the last entry takes its place) and
// label (kept when empty), then saves. Unlisted ids are appended (cut to 39
// characters) while fewer than 512 entries exist. Ids that would not read
// back as themselves (control characters, '=', a leading '[', '#' or ';',
// blanks at either end) are refused; control characters in a label become
// spaces. Returns 0 when the table changed and was saved, 1 when nothing
// was to change, -1 when refused or the save failed.
int qarn_moderation_set(const char* account_id, const char* label, int level);
int qarn_moderation_count(void);
// 1 and the entry's fields (each output when given), 0 outside the table.
int qarn_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                        int* level_out);
// The length of the blocked ids joined by ';'. With a buffer it writes the
// longest run of whole ids from the start that fits with its terminator.
size_t qarn_moderation_blocked_list(char* out, size_t size);

// Parts for tests and the fuzz target: the table parsed from a text and
// the written form of the current table.
void qarn_moderation_parse(const char* text, size_t size);
size_t qarn_moderation_format(char* out, size_t size);

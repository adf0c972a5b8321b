// Chat profanity filter: masks listed words in a UTF-8 chat text with one "*"
// per code point, matching through case, accents, look-alike digits and
// symbols, repeated letters and separators inside a word.
//
// Invariants: the built-in word list (one entry per line, "~" = loose) is
// loaded on first use and kept for the process; a masked text never grows;
// malformed UTF-8 or a text over 1024 code points is left untouched.
#pragma once

#include <cstddef>

// Masks listed words in the NUL-terminated text (ending at the first NUL or
// at size) in place. Returns the number of matches masked; 0 when nothing
// changed, filtering is off, the list is empty, buf is null or size is 0.
int qnet_chat_filter_apply(char* buf, size_t size);
// Copies src into buf (cut to size - 1 bytes, terminated) and filters it.
// A null src gives an empty buf and 0; a null buf or size 0 gives 0.
int qnet_chat_filter_copy(const char* src, char* buf, size_t size);
// 1 when filtering is not switched off (QNET_CHAT_FILTER) and the list has entries.
int qnet_chat_filter_enabled(void);
// The number of entries loaded.
int qnet_chat_filter_word_count(void);

// Test seam: replaces the word list by `list` (same format as the built-in
// one; null = the built-in list) and reads QNET_CHAT_FILTER again. Never
// called by the program.
void qnet_chat_filter_test_load(const char* list);

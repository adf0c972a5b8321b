// The project's one UTF-8 check: paths, package entry names and texts that
// cross the program's edges are refused unless they are well-formed UTF-8;
// and the one rule for cutting a text short without splitting a character.
#pragma once
#include <cstddef>

// True when the n bytes at text are well-formed UTF-8: no stray or missing
// continuation bytes, no overlong forms, no surrogates (U+D800..U+DFFF), no
// code points above U+10FFFF. A zero byte counts as the character U+0000.
// An empty text is valid; text may be null only when n is 0.
bool plat_utf8_valid(const char *text, std::size_t n);

// Where a text cut to at most n bytes ends so that no character is split:
// n when text[n] starts a character or is the end (anything but a
// continuation byte), else the start of the character text[n] lies in.
// text must hold at least n + 1 bytes; null gives 0.
std::size_t plat_utf8_cut(const char *text, std::size_t n);

// How the consoles' binding stores meet their files: a read that tells a
// missing file from one that exists but cannot be read, and a write that
// never goes over a file it could not read. A missing file is created (never
// over a file that appeared meanwhile); an existing one is replaced
// atomically, so a crash leaves the old file or the new one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class ConsoleFileState { Missing, Read, Unreadable };

// Reads the regular file at path (at most 1 MiB) into text (cleared first).
// Missing when it does not exist; Unreadable for a folder, no permission,
// a read error or a larger file.
ConsoleFileState console_file_read(const char *path, std::string *text);

// Writes text as the file at path, as the earlier read of that file found it:
// Missing creates it, Read replaces it, Unreadable writes nothing. True when
// the file now holds text.
bool console_file_write(const char *path, ConsoleFileState was, const std::string &text);

// The lines of a file's text, split at line feeds, without the carriage
// returns that end them (so a rewrite that ends every line with a line feed
// gives the same lines again); nothing after a final line feed.
std::vector<std::string_view> console_file_lines(std::string_view text);

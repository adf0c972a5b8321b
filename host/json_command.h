// The control port's JSON command layer: readers of request members, the
// builders of reply lines and a fixed-capacity table of named commands.
// Requests are read as flat text: a member is found by a plain scan for its
// quoted name and a colon, without regard to nesting or strings, and the
// first occurrence wins. Replies are one line each:
//   {"id":N,"ok":true[,fields]}   or   {"id":N,"ok":false,"err":"text"}
#pragma once
#include <cstddef>
#include <cstdint>

// A command handler gets the request's id and its (trimmed) request line.
using qarn_json_handler = void (*)(int32_t id, const char *line);

struct qarn_json_command {
    const char *name;     // not copied: must outlive the table
    const char *summary;  // not copied; "" when registered as null
    qarn_json_handler handler;
};

struct qarn_json_table {
    qarn_json_command *entries;
    int32_t count;
    int32_t capacity;
};

// Points at the member's value (after the colon and any blanks), or null;
// null for a null line or name.
const char *qarn_json_value(const char *line, const char *name);
// Copies a string member's text (\n gives a newline, \x gives x; \u is not
// decoded; cut at size - 1 without error); false when the member is missing,
// not a string, or the buffer is null or empty.
bool qarn_json_str(const char *line, const char *name, char *out, size_t size);
// Reads an integer member (a quoted number too; decimal, 0x hex or 0 octal),
// clamped to 32 bits; false when no digit is there.
bool qarn_json_long(const char *line, const char *name, int32_t *value);
// 1 for a value beginning with true or 1, 0 for false or 0; false otherwise.
bool qarn_json_bool(const char *line, const char *name, int *value);

// Writes text as a quoted JSON string ("\"" and "\\" escaped, newline as \n,
// other bytes below 32 as \u00xx, bytes of 128 and above copied), cut inside
// the quotes so that it always fits with its closing quote. Size 1 or 2
// writes only a terminator, 0 nothing.
void qarn_json_quote(const char *text, char *out, size_t size);
// Trims trailing CRs and spaces from the line (in place) and reads the
// command (the string member "cmd", else the whole line, cut to fit) and the
// id (member "id", else 0). False for a null line, one that is empty after
// trimming, or no command buffer.
bool qarn_json_request(char *line, char *command, size_t command_size, int32_t *id);
// A malloc'd success reply (fields may be null or empty); null without memory.
char *qarn_json_ok(int32_t id, const char *fields);
// A malloc'd error reply with the message quoted (at most 600 bytes); null
// without memory.
char *qarn_json_err(int32_t id, const char *message);

// Appends an entry; false for a null table, name or handler, or a full table.
// Names are not checked for duplicates.
bool qarn_json_register(qarn_json_table *table, const char *name, const char *summary, qarn_json_handler handler);
// The first entry with exactly this name, or null.
const qarn_json_command *qarn_json_find(const qarn_json_table *table, const char *name);
// A malloc'd fragment "commands":[{"name":..,"summary":..},...] in table
// order; null without memory.
char *qarn_json_help_fields(const qarn_json_table *table);

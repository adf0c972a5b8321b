// The program's JSON text: readers of one member of a flat message and the
// escaper of a string's inside. The lobby client, the account sign-in, the
// chat report and the control port's command layer all read and write their
// JSON through here; the control port's older line form is a set of options
// (QNET_JSON_LINE) of the same readers and escaper.
//
// Readers find a quoted key whose closing quote is followed by optional
// white space and ':' (so a quoted value equal to a key name is passed
// over); the first match wins. Without QNET_JSON_TOP_LEVEL nesting is not
// considered; with it only the members of the object the text starts with
// count. They never allocate and never read past the terminating NUL.
#pragma once

#include <cstddef>

// Options of the _ex functions; 0 is the services' own form, the plain
// functions' behaviour.
enum : unsigned {
    // Only spaces and tabs may stand around a key's colon (else JSON white
    // space: also CR and LF).
    QNET_JSON_BLANKS_ONLY = 1u,
    // Newline is the only escape by name: reading decodes \n alone, keeps
    // \uXXXX as its letters, gives x for any other \x and drops a backslash
    // that ends the text; writing gives CR and tab as \u000d and \u0009.
    QNET_JSON_NEWLINE_ONLY = 2u,
    // Escaping stops at the first byte when fewer than six characters of room
    // are left (the room of the longest escape), whatever that byte needs.
    QNET_JSON_CUT_EARLY = 4u,
    // Only members of the object that starts the text (after white space)
    // count: keys inside nested objects, arrays and strings are passed over,
    // and the search ends at that object's closing brace. A text that does
    // not start with '{' has no members.
    QNET_JSON_TOP_LEVEL = 8u,
    // The control port's request lines and replies.
    QNET_JSON_LINE = QNET_JSON_BLANKS_ONLY | QNET_JSON_NEWLINE_ONLY | QNET_JSON_CUT_EARLY,
};

// The key's value start (after ':' and white space), or null (also for a
// null text or key).
const char* qnet_json_find_value(const char* text, const char* key);
// The same with options (QNET_JSON_BLANKS_ONLY and QNET_JSON_TOP_LEVEL count).
const char* qnet_json_find_value_ex(const char* text, const char* key, unsigned options);
// The _ex forms of the readers below find the key with the options of
// qnet_json_find_value_ex (and read a string value with those of
// qnet_json_read_str); the plain ones use 0.
// The value read as a decimal integer (0 when it is no number), or def when
// the key is missing.
int qnet_json_get_int(const char* text, const char* key, int def);
int qnet_json_get_int_ex(const char* text, const char* key, int def, unsigned options);
// 1 for true, 0 for false (lower case only), def for anything else.
int qnet_json_get_bool(const char* text, const char* key, int def);
int qnet_json_get_bool_ex(const char* text, const char* key, int def, unsigned options);
// Copies a string value into out, cut at size - 1 (never inside a decoded
// character), and returns out. Escapes \n \r \t \b \f and \uXXXX (surrogate
// pairs joined; a lone surrogate gives U+FFFD; \u0000 is dropped) are
// decoded, any other \x gives x; an unterminated string ends at the NUL
// (a backslash just before it is kept).
// Null when the key is missing (out emptied), the value is no string (out
// left as it was) or out is null or size 0.
const char* qnet_json_get_str(const char* text, const char* key, char* out, size_t size);
const char* qnet_json_get_str_ex(const char* text, const char* key, char* out, size_t size, unsigned options);
// Decodes the string value whose opening quote is at value into out as
// qnet_json_get_str does (QNET_JSON_NEWLINE_ONLY counts); out, or null when
// value is null or no '"' (out left as it was) or out is null or size 0.
const char* qnet_json_read_str(const char* value, char* out, size_t size, unsigned options);
// The closing brace of the object starting at p ('{'), skipping braces
// inside strings; null when p is no '{' or the object is unbalanced.
const char* qnet_json_object_end(const char* p);
// Copies the object value of key (string-aware brace matching) into out.
// 1 when a balanced object longer than "{}" fit whole; 0 otherwise (out
// holds what fit of it, when it is an object).
int qnet_json_extract_object(const char* text, const char* key, char* out, size_t size);
int qnet_json_extract_object_ex(const char* text, const char* key, char* out, size_t size, unsigned options);

// Writes the first text_max bytes of text (up to its NUL; null reads as "")
// as the inside of a JSON string: quote and backslash escaped, \n \r \t by
// name, every other byte under 0x20 as \u00xx, all else as it is (UTF-8
// passes through). Stops before the first piece that would take the output
// past max_len characters, so no escape is ever split. out must hold
// max_len + 1 bytes and is always terminated. Returns the length written
// (0 for a null out).
size_t qnet_json_escape(const char* text, size_t text_max, char* out, size_t max_len);
// The same with options (QNET_JSON_NEWLINE_ONLY and QNET_JSON_CUT_EARLY count).
size_t qnet_json_escape_ex(const char* text, size_t text_max, char* out, size_t max_len, unsigned options);

// Readers, reply builders and the command table of the control port's JSON
// layer. Members are found, strings read and texts quoted by the program's
// one JSON reader (qnet_json, in its line form); numbers and booleans keep
// this layer's wider grammar. Every builder returns memory from malloc that
// the caller frees.
#include "host/json_command.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/services/qnet_json.h"

namespace {

// Size of the stack buffers that hold one quoted text. Longer messages and summaries are cut to
// 511 characters, quotes included, and the size estimates below count on that.
constexpr size_t kQuoted = 512;
// Must hold the fixed part of an error reply plus a full quoted message: 35 characters with the id
// -2147483648, 511 of message, the brace and the terminator make 548.
constexpr size_t kErrorReply = 600;

}  // namespace

const char *qarn_json_value(const char *line, const char *name) {
    return qnet_json_find_value_ex(line, name, QNET_JSON_LINE);
}

bool qarn_json_str(const char *line, const char *name, char *out, size_t size) {
    if (!out || size == 0) return false;
    return qnet_json_read_str(qarn_json_value(line, name), out, size, QNET_JSON_LINE) != nullptr;
}

bool qarn_json_long(const char *line, const char *name, int32_t *value) {
    const char *v = qarn_json_value(line, name);
    if (!v) return false;
    // Skips an opening quote, so that "12" reads like 12; strtoll then stops at the closing quote
    // by itself.
    if (*v == '"') v++;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(v, &end, 0);
    if (end == v) return false;
    // strtoll already saturates at the 64-bit ends, so these two steps bring even a huge number to
    // the nearest 32-bit limit: 3000000000 becomes 2147483647.
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    if (value) *value = static_cast<int32_t>(n);
    return true;
}

bool qarn_json_bool(const char *line, const char *name, int *value) {
    const char *v = qarn_json_value(line, name);
    if (!v) return false;
    int b;
    // Just the beginning is compared, so 10 counts as true as well.
    if (std::strncmp(v, "true", 4) == 0 || *v == '1')
        b = 1;
    else if (std::strncmp(v, "false", 5) == 0 || *v == '0')
        b = 0;
    else
        return false;
    if (value) *value = b;
    return true;
}

void qarn_json_quote(const char *text, char *out, size_t size) {
    if (size == 0) return;
    if (size < 3) {
        out[0] = '\0';
        return;
    }
    // Room for the quotes and the terminator; the escaper cuts early.
    out[0] = '"';
    // The 3 bytes held back are two quotes and the terminator: with size 512, at most 509 escaped
    // bytes put the closing quote at index 510 and the terminator at 511.
    const size_t n = qnet_json_escape_ex(text, static_cast<size_t>(-1), out + 1, size - 3, QNET_JSON_LINE);
    out[1 + n] = '"';
    out[2 + n] = '\0';
}

bool qarn_json_request(char *line, char *command, size_t command_size, int32_t *id) {
    if (!line || !command || command_size == 0) return false;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = '\0';
    if (n == 0) return false;
    // A line without a string "cmd" is its own command, which lets a plain word typed by hand
    // work. The trimming above matters here, since qarn_json_find compares names exactly.
    if (!qarn_json_str(line, "cmd", command, command_size)) std::snprintf(command, command_size, "%s", line);
    int32_t read = 0;
    if (!qarn_json_long(line, "id", &read)) read = 0;
    if (id) *id = read;
    return true;
}

char *qarn_json_ok(int32_t id, const char *fields) {
    const bool has = fields && *fields;
    // The fixed text needs at most 30 bytes, with the longest id, the comma and the terminator, so
    // 48 leaves room to spare.
    const size_t size = (has ? std::strlen(fields) : 0) + 48;
    char *reply = static_cast<char *>(std::malloc(size));
    if (!reply) return nullptr;
    // The fields go in verbatim, so the caller must pass finished JSON members without a leading
    // comma.
    std::snprintf(reply, size, "{\"id\":%ld,\"ok\":true%s%s}", static_cast<long>(id), has ? "," : "",
                  has ? fields : "");
    return reply;
}

char *qarn_json_err(int32_t id, const char *message) {
    char quoted[kQuoted];
    qarn_json_quote(message, quoted, sizeof quoted);
    char *reply = static_cast<char *>(std::malloc(kErrorReply));
    if (!reply) return nullptr;
    std::snprintf(reply, kErrorReply, "{\"id\":%ld,\"ok\":false,\"err\":%s}", static_cast<long>(id), quoted);
    return reply;
}

bool qarn_json_register(qarn_json_table *table, const char *name, const char *summary, qarn_json_handler handler) {
    if (!table || !name || !handler || !table->entries || table->count >= table->capacity) return false;
    // A null summary becomes "" here, so the help builder has a string to quote for each
    // registered entry.
    table->entries[table->count++] = qarn_json_command{name, summary ? summary : "", handler};
    return true;
}

const qarn_json_command *qarn_json_find(const qarn_json_table *table, const char *name) {
    if (!table || !name) return nullptr;
    // The scan stops at the first match, so a later entry of the same name is never returned,
    // though the help still lists it.
    for (int32_t i = 0; i < table->count; i++)
        if (std::strcmp(table->entries[i].name, name) == 0) return &table->entries[i];
    return nullptr;
}

char *qarn_json_help_fields(const qarn_json_table *table) {
    const int32_t count = table ? table->count : 0;
    size_t size = sizeof "\"commands\":[]";
    // An upper bound per entry: the name, the largest quoted summary and the punctuation. Because
    // nothing can be cut, the lengths snprintf returns may be added to len directly. Keep this in
    // step with the format below, which inserts names unescaped.
    for (int32_t i = 0; i < count; i++)
        size += std::strlen(table->entries[i].name) + kQuoted + sizeof "{\"name\":\"\",\"summary\":},";
    char *out = static_cast<char *>(std::malloc(size));
    if (!out) return nullptr;
    size_t len = static_cast<size_t>(std::snprintf(out, size, "\"commands\":["));
    char quoted[kQuoted];
    for (int32_t i = 0; i < count; i++) {
        qarn_json_quote(table->entries[i].summary, quoted, sizeof quoted);
        len += static_cast<size_t>(std::snprintf(out + len, size - len, "%s{\"name\":\"%s\",\"summary\":%s}",
                                                 i ? "," : "", table->entries[i].name, quoted));
    }
    std::snprintf(out + len, size - len, "]");
    return out;
}

// The game's way into the control port. The port (host_control) sits in the
// front end, which the game's mods do not include, so they reach it only
// through this table: the port registers it from a static constructor, and
// a test harness registers its own doubles. Without a table (a program
// without the port) a mod registers nothing.
#pragma once
#include <cstdint>

// A command handler gets the request's id and its (trimmed) request line;
// the same type as the port's own handlers.
using cyc_control_handler = void (*)(int32_t id, const char *line);

// The port's entry points; the meanings are those of the port's functions
// of the same shapes (cyc_tcp_register, cyc_tcp_ok, cyc_tcp_err,
// qarn_json_bool, qarn_json_long).
struct cyc_control_ops {
    // Appends a command (name and summary must outlive the process).
    void (*command)(const char *name, const char *summary, cyc_control_handler handler);
    // Queues a success reply (fields: members without braces, may be null).
    void (*ok)(int32_t id, const char *fields);
    // Queues an error reply with the message quoted.
    void (*err)(int32_t id, const char *message);
    // Reads a bool member: 1 for true or 1, 0 for false or 0; false otherwise.
    bool (*json_bool)(const char *line, const char *name, int *value);
    // Reads an integer member clamped to 32 bits; false when no digit is there.
    bool (*json_long)(const char *line, const char *name, int32_t *value);
};

// Registers the port (the last registration wins; null removes it).
// Returns true, so a static initialiser can hold the call.
bool cyc_control_register(const cyc_control_ops *ops);
// The registered port, null when the program was linked without one.
const cyc_control_ops *cyc_control();

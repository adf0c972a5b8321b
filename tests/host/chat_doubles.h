// Doubles of the chat module's neighbours for its tests and fuzz target: the
// control port's registry and replies, a 64 KiB memory behind the mod API
// (device registers $2000-$5FFF unreadable), a routine table for calls, the
// mod runtime's registrations and the online switch.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/json_command.h"

namespace chat_double {

struct command {
    std::string name, summary;
    qarn_json_handler handler;
};

extern std::vector<command> commands;
extern std::string last_reply;  // the last reply line as the port builds it
extern uint8_t memory[0x10000];
extern bool online;
extern int calls;                      // committed calls made
extern bool call_fails;                // the next calls report a routine that did not return
extern void (*routine)(uint8_t a, uint8_t x, uint8_t y);  // what a call does
// Registrations made before main (function statics: no order problem).
std::vector<std::string> &plugins();
int &reset_callbacks();

// Runs a request line through the registered command; returns the reply.
std::string request(const std::string &line);
void clear_memory();

}  // namespace chat_double

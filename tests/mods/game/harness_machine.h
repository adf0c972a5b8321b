// The harness's doubles of the machine's extra-scanline timing, the cycle
// trace switches, the game buttons and the control port's command table and
// replies, with the
// controls the tests use: which boards support extra scanlines, the
// registered commands and the replies sent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/json_command.h"
#include "nes/nes_types.h"

namespace harness {

struct TcpReply {
    int32_t id;
    bool ok;
    std::string text;  // the fields of an ok reply, or the error message
};

// Whether the cartridge accepts extra scanlines (an MMC1, UxROM or MMC3
// board); extra lines back to 0 and the board supporting them.
void set_extra_lines_board(bool supported);
// The extra scanlines the machine runs with.
unsigned machine_extra_lines();
// How many times the mods asked the machine to set extra scanlines.
int extra_line_requests();

// Registered control commands, in order; the replies sent since the last
// clear.
const std::vector<qarn_json_command> &tcp_commands();
const std::vector<TcpReply> &tcp_replies();
void clear_tcp();

// The game buttons (bit 0 L, bit 1 R) of player seat 1-4 that
// nes_input_game_buttons answers.
void set_game_buttons(int seat, u32 bits);

}  // namespace harness

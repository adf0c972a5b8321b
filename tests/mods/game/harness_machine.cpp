// Doubles of the machine's extra-scanline timing, the cycle trace switches
// and the control port (registered in the game's control table), for the
// game mods under the harness.
#include "tests/mods/game/harness_machine.h"

#include "nes/cyc_trace.h"
#include "host/cyc_tcp.h"
#include "cyc/cyc_control.h"
#include "cyc/cyc_session.h"
#include "nes/hw_machine.h"

namespace {

bool s_supported = true;
unsigned s_lines = 0;
int s_requests = 0;
std::vector<qarn_json_command> s_commands;
std::vector<harness::TcpReply> s_replies;
u32 s_buttons[4];

}  // namespace

namespace harness {

void set_extra_lines_board(bool supported) {
    s_supported = supported;
    s_lines = 0;
    s_requests = 0;
}
unsigned machine_extra_lines() { return s_lines; }
int extra_line_requests() { return s_requests; }
const std::vector<qarn_json_command> &tcp_commands() { return s_commands; }
const std::vector<TcpReply> &tcp_replies() { return s_replies; }
void clear_tcp() {
    s_commands.clear();
    s_replies.clear();
}

void set_game_buttons(int seat, u32 bits) {
    if (seat >= 1 && seat <= 4) s_buttons[seat - 1] = bits;
}

}  // namespace harness

u32 nes_input_game_buttons(int seat) { return seat >= 1 && seat <= 4 ? s_buttons[seat - 1] : 0; }

bool cyc_extra_scanlines_supported() { return s_supported; }

bool cyc_set_extra_scanlines(unsigned n) {
    ++s_requests;
    if (n > 262 || (n != 0 && !s_supported)) return false;
    s_lines = n;
    return true;
}

unsigned cyc_extra_scanlines() { return s_lines; }

u8 cyc_trace_enabled = 0;
void (*cyc_trace_cycle_hook)(const cyc_trace_cycle_info *info) = nullptr;

void cyc_tcp_register(const char *name, const char *summary, qarn_json_handler handler) {
    s_commands.push_back({name, summary ? summary : "", handler});
}

void cyc_tcp_ok(int32_t id, const char *fields) { s_replies.push_back({id, true, fields ? fields : ""}); }

void cyc_tcp_err(int32_t id, const char *message) { s_replies.push_back({id, false, message ? message : ""}); }

namespace {
// The mods reach these doubles through the control table, as they reach the
// port in the program.
const cyc_control_ops s_control_ops = {cyc_tcp_register, cyc_tcp_ok, cyc_tcp_err, qarn_json_bool, qarn_json_long};
const bool s_control_registered = cyc_control_register(&s_control_ops);
}  // namespace

// The window core's replay flag: offline, never replaying.
int cyc_net_replaying() { return 0; }
uint32_t nes_netplay_sim_tick() { return 0; }

// Doubles of the chat module's neighbours (see chat_doubles.h).
#include "chat_doubles.h"

#include <cstdlib>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "host/cyc_tcp.h"
#include "mods/runtime/nes_mod.h"
#include "net/game/cyc_net.h"

namespace chat_double {
std::vector<command> commands;
std::string last_reply;
uint8_t memory[0x10000];
bool online = false;
int calls = 0;
bool call_fails = false;
void (*routine)(uint8_t, uint8_t, uint8_t) = nullptr;
std::vector<std::string> &plugins() {
    static std::vector<std::string> p;
    return p;
}
int &reset_callbacks() {
    static int n = 0;
    return n;
}

std::string request(const std::string &line) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    char cmd[64];
    int32_t id = 0;
    last_reply.clear();
    if (!qarn_json_request(buf.data(), cmd, sizeof cmd, &id)) return "";
    for (const command &c : commands)
        if (c.name == cmd) {
            c.handler(id, buf.data());
            return last_reply;
        }
    return "unknown";
}

void clear_memory() { std::memset(memory, 0, sizeof memory); }

bool readable(u16 a) { return a < 0x2000 || a >= 0x6000; }
}  // namespace chat_double

using namespace chat_double;

void cyc_tcp_register(const char *name, const char *summary, qarn_json_handler handler) {
    commands.push_back({name, summary ? summary : "", handler});
}
void cyc_tcp_ok(int32_t id, const char *fields) {
    char *r = qarn_json_ok(id, fields);
    last_reply = r ? r : "";
    std::free(r);
}
void cyc_tcp_err(int32_t id, const char *message) {
    char *r = qarn_json_err(id, message);
    last_reply = r ? r : "";
    std::free(r);
}

u8 cyc_mod_peek(u16 a) { return readable(a) ? memory[a] : 0; }
bool cyc_mod_peek_ok(u16 a, u8 *out) {
    if (!readable(a)) return false;
    *out = memory[a];
    return true;
}
bool cyc_mod_poke(u16 a, u8 v) {
    if (!readable(a)) return false;
    memory[a] = v;
    return true;
}
void cyc_mod_regs(cyc_mod_cpu_regs *out) { *out = {0x11, 0x22, 0x33, 0xFD, 0x24, 0, 0x8000}; }
bool cyc_mod_call_commit(u16, cyc_mod_cpu_regs *regs) {
    if (call_fails) return false;
    ++calls;
    if (routine) routine(regs->a, regs->x, regs->y);
    return true;
}

extern "C" int nes_mod_register_activation_plugin(const char *plugin_id, nes_mod_activate_fn) {
    plugins().push_back(plugin_id);
    return 1;
}
extern "C" int nes_mod_register_reset_callback(nes_mod_reset_fn) {
    ++reset_callbacks();
    return 1;
}
bool nes_netplay_active() { return online; }

// The lobby client's message handler on any text, outside a lobby and in
// one (the first byte's bit 0 picks which): whatever the server sends, the
// client's records stay terminated and within their counts. With bit 1 the
// rest of the input instead builds a nested value that a member's seat row
// of a room message ("created", "joined", "lobby_update" or "launch", bits
// 2-3) carries under a room key: the room must read exactly as it does
// without it (a key only nested never becomes a room field). Some messages
// make the client send (the automatch probe), so the fuzzer runs in a
// network namespace of its own with no interface up: nothing leaves the
// machine.
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_lobby_internal.h"
#include "tests/net/services/lobby_room_view.h"

namespace {

// Keys of a room message with the room's own values.
const char* const kRoomKeys[][2] = {
    {"lobby_id", "\"L1\""},
    {"session_id", "7"},
    {"local_slot", "1"},
    {"host_endpoint", "\"1.1.1.1:7777\""},
    {"guest_endpoint", "\"2.2.2.2:7790\""},
    {"host_player_id", "\"h\""},
    {"player_count", "2"},
    {"max_slots", "2"},
    {"all_ready", "false"},
    {"allow_spectators", "false"},
    {"max_spectators", "4"},
    {"spectator_count", "0"},
    {"spectator_slot_base", "64"},
    {"spectator_relay_base", "0"},
    {"host_spectates", "false"},
    {"transport", "\"udp\""},
    {"relay_endpoint", "\"\""},
    {"relay_via", "\"\""},
    {"match_caps", "{\"v\":1,\"input_delay\":3,\"rollback\":true,\"mod_plan\":[{\"id\":\"pkg.a\",\"ver\":\"1\"}]}"},
    {"spectators", "[]"},
};
const size_t kRoomKeyCount = sizeof kRoomKeys / sizeof kRoomKeys[0];
// Further keys a nested value may hold: the op, seat-row and caps keys.
const char* const kInnerKeys[] = {"op",      "slots",      "slot", "player_id", "ready", "display_name", "mod_offer",
                                  "pkgs",    "id",         "ver",  "input_delay", "rollback", "force_input_relay",
                                  "mod_plan", "relay", "path"};

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t next() { return n ? (--n, *p++) : 0; }
};

// A well-formed JSON value drawn from the bytes: numbers, strings (any
// bytes, escaped), literals, and objects and arrays up to depth 4 whose keys
// are room, seat-row and caps keys.
void gen_value(Bytes& b, int depth, std::string& out) {
    const int kind = b.next() % (depth < 4 ? 6 : 3);
    if (kind == 0) {
        out += std::to_string((int8_t)b.next() * 37);
    } else if (kind == 1) {
        char raw[16], esc[100];
        size_t len = b.next() % sizeof raw;
        for (size_t i = 0; i < len; ++i) raw[i] = (char)(b.next() | 1);  // no NUL inside
        out += '"';
        out.append(esc, qnet_json_escape(raw, len, esc, sizeof esc - 1));
        out += '"';
    } else if (kind == 2) {
        out += b.next() & 1 ? "true" : "null";
    } else {
        const bool object = kind != 5;
        out += object ? '{' : '[';
        for (int i = 0, count = b.next() % 4; i < count; ++i) {
            if (i) out += ',';
            if (object) {
                const uint8_t k = b.next();
                const char* key = k % 2 ? kRoomKeys[(k >> 1) % kRoomKeyCount][0]
                                        : kInnerKeys[(k >> 1) % (sizeof kInnerKeys / sizeof kInnerKeys[0])];
                out += std::string("\"") + key + "\":";
            }
            gen_value(b, depth + 1, out);
        }
        out += object ? '}' : ']';
    }
}

// A room message: seats first (the member's row holding `extra`), then op
// and the room's own keys.
std::string room_message(const char* op, const std::string& extra) {
    std::string m = "{\"slots\":[{\"slot\":0,\"player_id\":\"h\",\"ready\":true},"
                    "{\"slot\":2,\"player_id\":\"g1\",\"display_name\":\"Guest\",\"ready\":true" +
                    extra + "}],\"op\":\"" + op + "\"";
    for (const auto& k : kRoomKeys) m += std::string(",\"") + k[0] + "\":" + k[1];
    return m + "}";
}

std::string view_after(const char* op, const std::string& m) {
    qnet_lobby_test_open("me");
    if (std::strcmp(op, "created") != 0 && std::strcmp(op, "joined") != 0)
        handle_server_json(room_message("joined", "").c_str());
    handle_server_json(m.c_str());
    qnet_lobby_test_clear_queued();
    return lobby_room_view();
}

void check_nested_key(const uint8_t* data, size_t size) {
    static const char* const ops[] = {"created", "joined", "lobby_update", "launch"};
    const char* op = ops[(data[0] >> 2) & 3];
    Bytes b = {data + 1, size - 1};
    const size_t k = b.next() % (kRoomKeyCount + 1);
    const char* key = k < kRoomKeyCount ? kRoomKeys[k][0] : "op";
    std::string extra = std::string(",\"") + key + "\":";
    gen_value(b, 0, extra);
    if (view_after(op, room_message(op, extra)) != view_after(op, room_message(op, ""))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "fuzz_qnet_lobby_msg: cannot enter a network namespace of its own; not run\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qnet_lobby_test_quiet(1);  // the client's lines would drown the fuzzer's
    if (size == 0) return 0;
    if (data[0] & 2) {
        check_nested_key(data, size);
        return 0;
    }
    qnet_lobby_test_open("me");
    if (data[0] & 1) {
        handle_server_json("{\"op\":\"created\",\"lobby_id\":\"L1\",\"slots\":[{\"slot\":0,\"player_id\":\"me\"},"
                           "{\"slot\":1,\"player_id\":\"g\"}],\"match_caps\":{\"input_delay\":3}}");
    }
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    handle_server_json(text.c_str());
    qnet_lobby_test_clear_queued();
    if (qnet_lobby_list_count() > 32 || qnet_lobby_member_count() > 12 || qnet_lobby_chat_count(0) > 64 ||
        qnet_lobby_need_mods_count() > 16)
        std::abort();
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    if (std::strlen(L->error) >= sizeof L->error || std::strlen(L->bind) >= sizeof L->bind) std::abort();
    return 0;
}

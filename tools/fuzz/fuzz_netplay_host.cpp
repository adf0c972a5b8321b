// The netplay host glue's readers of the host's texts: the one-line mod set
// to lines and back, the plan rows of a LAN room's set, the features text of
// a lobby mod row, and the seat plan on arbitrary lobby slots. Outputs go
// to buffers of exactly their size, so a write past a field is caught; a
// set converted and joined again must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/game/qarn_netplay_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t out_size = 1 + data[0] * 4;  // 1..1021
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* s = text.c_str();

    std::vector<char> lines(out_size), wire(512), back(1024);
    if (qarn_netplay_mod_set_from_wire(s, lines.data(), out_size) == 0) {
        if (std::strlen(lines.data()) >= out_size) __builtin_trap();
        if (qarn_netplay_mod_set_to_wire(lines.data(), wire.data(), wire.size()) == 0) {
            if (qarn_netplay_mod_set_from_wire(wire.data(), back.data(), back.size()) != 0) __builtin_trap();
            if (std::strcmp(back.data(), lines.data()) != 0) __builtin_trap();
        }
    } else if (lines[0] != 0) {
        __builtin_trap();
    }
    std::vector<char> joined(out_size);
    if (qarn_netplay_mod_set_to_wire(s, joined.data(), out_size) < 0 && joined[0] != 0) __builtin_trap();

    const int max = data[0] % 17;
    qnet_lobby_mod_pkg* rows = static_cast<qnet_lobby_mod_pkg*>(std::malloc(sizeof(qnet_lobby_mod_pkg) * (max ? max : 1)));
    const int n = qarn_netplay_plan_rows_from_set(s, rows, max);
    if (n < 0 || n > max) __builtin_trap();
    for (int i = 0; i < n; ++i)
        if (!rows[i].id[0] || std::strlen(rows[i].id) > 95 || std::strlen(rows[i].ver) > 31) __builtin_trap();
    std::free(rows);

    const size_t cut = text.find('|');
    const std::string id = cut == std::string::npos ? "a" : text.substr(0, cut);
    std::vector<char> features(out_size < 192 ? out_size : 192);
    qarn_netplay_features_text(s, id.c_str(), features.data(), features.size());
    if (std::strlen(features.data()) >= features.size() || std::strlen(features.data()) > 191) __builtin_trap();

    std::vector<int32_t> slots;
    for (size_t i = 5; i + 4 <= size && slots.size() < 32; i += 4) {
        int32_t v;
        std::memcpy(&v, data + i, 4);
        slots.push_back(v % 12);
    }
    qarn_netplay_seat_plan plan;
    const int host = (int)(data[1] % 10) - 1, local = (int)(data[size - 1] % 10) - 1;
    qarn_netplay_plan_session_slots(slots.data(), (int)slots.size(), host, local, data[0] & 1, (data[0] >> 1) & 1,
                                    &plan);
    if (plan.seat_count < 2 || plan.seat_count > 8 || plan.tail != -1) __builtin_trap();
    if ((uint32_t)plan.occupied_mask >> plan.seat_count) __builtin_trap();
    if (plan.local_seat < -1 || plan.local_seat >= plan.seat_count) __builtin_trap();
    return 0;
}

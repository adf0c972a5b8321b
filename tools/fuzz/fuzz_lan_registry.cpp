// The LAN-room variant's registry file reader: any bytes as the file; a
// listed row has terminated texts, an "lr4:" id, 2..4 seats and 1..seats
// occupied, and reading again gives the same row.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "net/game/qarn_netplay_host_room4.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz-lan-registry-XXXXXX";
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

bool terminated(const char* s, size_t size) { return memchr(s, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch scratch;  // one folder per input, removed on return
    if (scratch.dir.empty()) return 0;
    const std::string path = scratch.dir + "/registry.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    QarnLauncherCNetplayLobby row;
    memset(&row, 0xA5, sizeof row);
    const int listed = qarn_netplay_room4_index(path.c_str(), "Vorlen", "1.0", &row);
    if (listed != 0 && listed != 1) __builtin_trap();
    if (qarn_netplay_room4_index(path.c_str(), "Vorlen", "1.0", nullptr) != listed) __builtin_trap();
    if (!listed) return 0;
    if (!terminated(row.id, sizeof row.id) || !terminated(row.display_name, sizeof row.display_name) ||
        !terminated(row.game, sizeof row.game) || !terminated(row.version, sizeof row.version))
        __builtin_trap();
    if (strncmp(row.id, "lr4:", 4) != 0 || strncmp(row.display_name, "LAN - ", 6) != 0) __builtin_trap();
    if (row.max_players < 2 || row.max_players > 4 || row.players < 1 || row.players > row.max_players) __builtin_trap();
    QarnLauncherCNetplayLobby again;
    if (qarn_netplay_room4_index(path.c_str(), "Vorlen", "1.0", &again) != 1 || memcmp(&again, &row, sizeof row) != 0)
        __builtin_trap();
    return 0;
}

// The LAN lobby file reader: any bytes as the file; a file that reads must
// be rewritten by the writer and read back to the same room (texts with a
// CR inside are written with a space in its place).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "net/services/qnet_lan_lobby.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz-lan-lobby-XXXXXX";
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

void cr_to_space(char* s, size_t size) {
    for (size_t i = 0; i < size && s[i]; ++i)
        if (s[i] == '\r') s[i] = ' ';
}

bool terminated(const char* s, size_t size) { return memchr(s, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder per input, removed on return: libFuzzer may end the process
    // without running static destructors.
    Scratch scratch;
    if (scratch.dir.empty()) return 0;
    const std::string path = scratch.dir + "/lobby.txt", again = scratch.dir + "/again.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qnet_lan_room_desc r;
    memset(&r, 0xA5, sizeof r);
    const int rc = qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r);
    if (rc != 0) {
        if (rc != -1 && rc != -4) __builtin_trap();
        return 0;
    }
    char* texts[] = {r.name, r.game, r.version, r.host_endpoint, r.host_name, r.guest_name, r.password, r.mod_plan};
    const size_t sizes[] = {sizeof r.name,      sizeof r.game,       sizeof r.version,  sizeof r.host_endpoint,
                            sizeof r.host_name, sizeof r.guest_name, sizeof r.password, sizeof r.mod_plan};
    for (int i = 0; i < 8; ++i)
        if (!terminated(texts[i], sizes[i])) __builtin_trap();
    if (r.input_delay < 2 || r.input_delay > 20 || r.input_prediction < 2 || r.input_prediction > 16) __builtin_trap();
    if (r.started > 1 || r.host_slot > 1 || r.rollback > 1 || r.started < 0) __builtin_trap();
    if (write_lobby(again.c_str(), &r) != 0) __builtin_trap();
    qnet_lan_room_desc back;
    if (qnet_lan_lobby_read(again.c_str(), nullptr, nullptr, &back) != 0) __builtin_trap();
    char* back_texts[] = {back.name,      back.game,       back.version,  back.host_endpoint,
                          back.host_name, back.guest_name, back.password, back.mod_plan};
    for (int i = 0; i < 8; ++i) {
        cr_to_space(texts[i], sizes[i]);
        if (strcmp(texts[i], back_texts[i]) != 0) __builtin_trap();
    }
    if (back.started != r.started || back.host_slot != r.host_slot || back.input_delay != r.input_delay ||
        back.rollback != r.rollback || back.input_prediction != r.input_prediction ||
        back.session_id != r.session_id || back.session_variant != r.session_variant)
        __builtin_trap();
    return 0;
}

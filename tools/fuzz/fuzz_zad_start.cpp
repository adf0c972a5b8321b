// libFuzzer target: the ZAD start-from list's readers of outside bytes. The
// first byte picks one: a replay file (its bytes, at its own size and one
// more), a state or replay file name, a code-hash header's text, or a
// thumbnail header. Checks: a valid replay has a frame count in range and a
// thumbnail inside the bytes; a parsed title is at most 96 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/consoles/zad_start_from.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0] % 4;
    const uint8_t *p = data + 1;
    const size_t n = size - 1;
    switch (pick) {
    case 0: {
        ZadReplayInfo info{};
        for (uint64_t file_size : {uint64_t(n), uint64_t(n) + 12}) {
            if (zad_start_read_replay(p, n, file_size, &info)) {
                if (info.frames < 1 || info.frames > 1000000) __builtin_trap();
                if (std::strlen(info.title) > 96) __builtin_trap();
                if (info.thumb_offset > 0 &&
                    uint64_t(info.thumb_offset) + 4ull * info.thumb_width * info.thumb_height > n)
                    __builtin_trap();
            }
        }
        break;
    }
    case 1: {
        const std::string name(reinterpret_cast<const char *>(p), n);
        uint32_t key = 0;
        int32_t disc = -1, slot = -1;
        if (zad_start_parse_state_name(name.c_str(), &key, &disc, &slot) && (slot < 0 || slot > 11 || disc < 0))
            __builtin_trap();
        zad_start_parse_replay_name(name.c_str());
        break;
    }
    case 2: {
        uint32_t hash = 0;
        zad_start_codegen_hash_text(reinterpret_cast<const char *>(p), n, &hash);
        break;
    }
    default: {
        int32_t w = 0, h = 0;
        if (zad_start_thumb_ok(p, n, n, &w, &h) && (w < 1 || w > 512 || h < 1 || h > 512)) __builtin_trap();
        break;
    }
    }
    return 0;
}

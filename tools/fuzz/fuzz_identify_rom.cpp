// libFuzzer target: ROM identification over arbitrary file bytes, against a
// description with an expected CRC-32, SHA-1 list, known-dump rows (one with
// empty digests, supported and unsupported ones) and an identify callback.
// The state is one of 1..5 and every text stays within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/core/identification.h"

namespace {

int describe(void *, const uint8_t *payload, uint64_t size, char *text, int text_size) {
    if (size == 0 || payload[0] & 1) return 0;
    std::snprintf(text, size_t(text_size), "Starts with %02X, %llu bytes.", payload[0],
                  static_cast<unsigned long long>(size));
    return 1;
}

bool terminated(const char *text, size_t n) { return std::memchr(text, '\0', n) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const sha1_list[] = {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"};
    static const QarnLauncherCKnownDump rows[] = {
        {"Empty row", "", nullptr, "", 1, "never matches"},
        {"Empty file", nullptr, "da39a3ee5e6b4b0d3255bfef95601890afd80709", nullptr, 0, "Row note."},
        {"Zero CRC", nullptr, nullptr, "00000000", 1, nullptr},
        {nullptr, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", nullptr, nullptr, 1, nullptr},
    };
    static QarnLauncherCGameConfig game = [] {
        QarnLauncherCGameConfig g{};
        g.title = "Fuzz";
        g.crc32_given = 1;
        g.expected_crc32 = 0x12345678;
        g.sha1_list = sha1_list;
        g.sha1_count = 2;
        g.identify = describe;
        g.identify_note = "Game note.";
        return g;
    }();
    auto m = std::make_unique<LauncherModel>();
    m->game = &game;
    m->game_title = game.title;
    m->media_noun = "ROM";
    m->known_dumps = rows;
    m->known_dump_count = int32_t(size ? data[0] % 5 : 0);
    lm_identify_rom(m.get(), data, size);
    char report[4096];
    launcher_model_rom_report(m.get(), report, sizeof report);
    const bool ok = m->rom_state >= 1 && m->rom_state <= 5 && std::strlen(m->rom_sha256) == 64 &&
                    std::strlen(m->rom_sha1) == 40 && std::strlen(m->rom_crc32) == 8 &&
                    terminated(m->rom_details, sizeof m->rom_details) &&
                    terminated(m->rom_identified_as, sizeof m->rom_identified_as) &&
                    ((m->rom_state == 1 || m->rom_state == 2) == (m->rom_details[0] == 0));
    if (!ok) __builtin_trap();
    return 0;
}

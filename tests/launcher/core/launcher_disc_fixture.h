// Shared fixture of the disc-console tests: a PS1 description of the tests'
// own (disc profile "zad"), disc rows naming real files in a scratch
// working folder, and a recording disc check.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_text.h"
#include "tests/launcher/core/launcher_media_fixture.h"

// A PS1 game description.
inline QarnLauncherCGameConfig disc_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Disc Test";
    g.console_name = "PLAYSTATION";
    g.platform_id = "psx";
    g.players = 2;
    return g;
}

// The disc check double: answers with its record and counts its calls.
struct DiscCheckDouble {
    int answer = 1;
    QarnLauncherCDiscCheck record{};
    std::vector<std::string> paths;
};
inline DiscCheckDouble g_disc_check;

inline int disc_check_double(const char *path, QarnLauncherCDiscCheck *out) {
    g_disc_check.paths.push_back(path);
    *out = g_disc_check.record;
    return g_disc_check.answer;
}

// The setup writer's values: with the read-only flag the game's media
// functions get them instead of sidecar files (which would land beside the
// test program too). "rom|bios" or "disc1,disc2|bios" per call.
inline std::vector<std::string> g_sidecars;
inline int single_medium_double(void *, const char *rom, const char *bios) {
    g_sidecars.push_back(std::string(rom) + "|" + bios);
    return 1;
}
inline int multi_disc_double(void *, const char *const *paths, int count, const char *bios) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(paths[i]);
    g_sidecars.push_back(text + "|" + bios);
    return 1;
}

struct DiscFixture : MediaFixture {
    std::vector<std::string> disc_paths;  // keeps the rows' texts alive
    std::vector<QarnLauncherCDisc> rows;

    void SetUp() override {
        MediaFixture::SetUp();
        game = disc_game();
        game.rom_sidecar_read_only = 1;
        game.single_medium = single_medium_double;
        game.multi_disc = multi_disc_double;
        g_disc_check = DiscCheckDouble{};
        g_sidecars.clear();
    }
    // Disc rows numbered from 1 whose suggested paths are files (created
    // when `make` is set) in the scratch folder.
    void discs(const std::vector<std::string> &names, bool make = true) {
        disc_paths.clear();
        rows.clear();
        for (const std::string &n : names) disc_paths.push_back(n.empty() || n[0] == '/' ? n : dir / n);
        for (size_t i = 0; i < names.size(); ++i) {
            if (make && !disc_paths[i].empty()) spit(disc_paths[i], "disc image");
            rows.push_back({int32_t(i + 1), nullptr, disc_paths[i].c_str()});
        }
        game.discs = rows.data();
        game.disc_count = int32_t(rows.size());
    }
    std::string touch(const std::string &name) {
        spit(dir / name, "disc image");
        return dir / name;
    }
};

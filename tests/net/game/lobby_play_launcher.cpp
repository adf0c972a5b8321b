// The launcher of the lobby-play test program: its netplay screens are a
// script. At the first call it drives the game's netplay table as the
// screens would (the glue's unattended lobby test: sign in, create or find
// the room LOBBY_PLAY_ROOM as LOBBY_PLAY_ROLE "host" or "guest", ready,
// start), leaves the launch record in the settings and presses PLAY. At the
// next call, after the match, it prints what the launcher would show
// ("[lobby-play] back auto_connect=A in_lobby=I is_host=H members=M"),
// waits for the other copy to be back in the room too and closes the
// launcher.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_entry.h"
#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host.h"

namespace {
int s_calls = 0;

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : fallback;
}
}  // namespace

unsigned qarn_launcher_run_window(const char*, QarnLauncherCSettings* settings, const QarnLauncherCGameConfig* game,
                                  const char*, const char*, char* out_rom_path, size_t out_size) {
    if (out_rom_path && out_size) out_rom_path[0] = 0;
    const QarnLauncherCNetplayCallbacks* t = game ? game->netplay : nullptr;
    if (!t || !settings) {
        std::printf("[lobby-play] no netplay table\n");
        return 2;
    }
    if (++s_calls == 1) {
        const int rc = qarn_netplay_host_auto_launch(env_or("LOBBY_PLAY_ROLE", "host"), "",
                                                     env_or("LOBBY_PLAY_ROOM", "lobby-play"), 30000, &settings->launch);
        std::printf("[lobby-play] launch rc=%d valid=%d\n", rc, settings->launch.valid);
        std::fflush(stdout);
        return rc == 0 ? 0 : 2;
    }
    // The netplay screens pump the table while they show the room; what they
    // show is printed first. Then each copy says "back" in the room chat and
    // waits (10 s at most) for the other's, so that neither closes (and ends
    // the room) before the other has come back and shown it.
    for (int i = 0; i < 20; ++i) {
        t->pump(nullptr);
        qnet_os_sleep_micros(10000);
    }
    std::printf("[lobby-play] back auto_connect=%d in_lobby=%d is_host=%d members=%d\n", game->netplay_auto_connect,
                t->in_lobby(nullptr), t->is_host(nullptr), t->member_count(nullptr));
    std::fflush(stdout);
    t->chat_send(nullptr, "back");
    bool other_back = false;
    for (int i = 0; i < 1000 && !other_back && t->in_lobby(nullptr); ++i) {
        QarnLauncherCNetplayChat row;
        for (int n = 0; t->chat_get(nullptr, n, &row) && !other_back; ++n)
            other_back = !row.own && std::strcmp(row.text, "back") == 0;
        if (other_back) break;
        qnet_os_sleep_micros(10000);
        t->pump(nullptr);
    }
    return 1;
}

void qarn_launcher_set_preserve_sdl(int) {}

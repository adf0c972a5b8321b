// The launcher phase of vorlen2_launcher_test: the scripted frame loop
// (tests/launcher/core/backend_double) answers as the player would, from
// the environment: LAUNCHER_TEST_ACTION (the ACTION code, 1 play by
// default), LAUNCHER_TEST_QUIT=1 (the disc check's quit request),
// LAUNCHER_TEST_SCALE (the window scale chosen) and LAUNCHER_TEST_ROM (the
// image chosen). It prints on stdout what the model was built from:
// "launcher test: title=T console=C hotkeys=N rom_state=S sha256=K".
#include <cstdio>
#include <cstdlib>

#include "launcher/core/launcher_model.h"
#include "tests/launcher/core/backend_double.h"

namespace {

int env_int(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void observe(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    std::printf("launcher test: title=%s console=%s hotkeys=%d rom_state=%d sha256=%llu\n", g ? g->title : "",
                g ? g->console_name : "", m->assist_count, m->rom_state,
                g ? static_cast<unsigned long long>(g->sha256_count) : 0ull);
    std::fflush(stdout);
}

}  // namespace

void backend_script_prepare(BackendScript *s) {
    s->action = env_int("LAUNCHER_TEST_ACTION", 1);
    s->quit = env_int("LAUNCHER_TEST_QUIT", 0) != 0;
    s->window_scale = env_int("LAUNCHER_TEST_SCALE", 0);
    const char *rom = std::getenv("LAUNCHER_TEST_ROM");
    s->rom_path = rom ? rom : "";
    s->observe = observe;
}

// The launcher entry (see launcher_entry.h). A session: the window at its
// remembered size, the model built from a copy of the caller's settings (the
// settings file read into that copy), bindings and theme, the screens' frame
// loop, then the size remembered and the model committed. The caller's
// record changes only through the commit, so a quit or a failure leaves it
// exactly as it came. The outside-launch path answers a netplay launch
// record without a window.
#include "launcher/core/launcher_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_settings_file.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_theme.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

// Outlives the session so that the game can ask for it after the run. Each run clears it first,
// and a restart that names an executable fills it.
char g_last_relaunch_exe[512];
constexpr size_t kRecordLimit = 4194304;
constexpr const char *kLaunchVariable = "QARN_NETPLAY_LAUNCH";

// Everything one session keeps (the model is large: on the heap).
struct LauncherSession {
    LauncherPlatform platform;
    QarnLauncherCSettings work;
    // The settings as they stood once files and bindings were loaded. The save at the end gets
    // this copy beside the final settings.
    QarnLauncherCSettings snapshot;
    LauncherModel model;
    LauncherTheme theme;
};

void copy_out(char *out, size_t size, const char *text) {
    if (out && size) safe_copy(out, size, text);
}

// The status answer for the record's writer; best effort (a failure is not reported).
void write_status(const std::string &record_path, const std::string &error) {
    // The JSON is put together by hand, so the error text must be escaped here: a"b becomes a\"b,
    // and control characters, which JSON does not allow raw in a string, become spaces.
    std::string text;
    if (error.empty()) {
        text = "{\"ok\":true}\n";
    } else {
        text = "{\"ok\":false,\"why\":\"";
        for (const char c : error) {
            // The cast matters where char is signed: without it the bytes of a UTF-8 character
            // would be negative, count as below 32 and turn into spaces.
            if (static_cast<unsigned char>(c) < 32) {
                text += ' ';
                continue;
            }
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += "\"}\n";
    }
    // Replaced whole, so a writer polling for the answer never reads half of it.
    qarn_atomic_file_store((record_path + ".status").c_str(), text.data(), text.size());
}

// Checks and settles the record; "" on success with *launch filled.
std::string settle_outside_launch(const std::string &record_path, const QarnLauncherCGameConfig *game,
                                  const char *input_rom, QarnLauncherCNetplayLaunch *launch) {
    const QarnLauncherCNetplayCallbacks *t = game ? game->netplay : nullptr;
    // These two callbacks are required. last_error, clear_launch_pending and the mod provider are
    // optional and are tested where they are used.
    if (!t || !t->outside_launch || !t->fill_launch)
        return "this build of the game cannot start a match it did not negotiate itself; update the game";
    std::string record;
    // Cleared so that the EFBIG test below sees the result of this read and not an older error.
    errno = 0;
    if (!qarn_file_read_all(record_path.c_str(), kRecordLimit, &record))
        return errno == EFBIG ? "the launch record " + record_path + " is empty or too large"
                              : "cannot read the launch record " + record_path;
    if (record.empty()) return "the launch record " + record_path + " is empty or too large";
    char error[512] = {};
    // Here non-zero means refused, while fill_launch and commit_netplay below report failure with
    // 0. strnlen bounds the message in case the callback filled the buffer without a terminator.
    if (t->outside_launch(t->user_data, record.c_str(), error, sizeof error) != 0)
        return error[0] ? std::string(error, strnlen(error, sizeof error)) : "the game refused the launch record";
    std::memset(launch, 0, sizeof *launch);
    // Slot 27 answers non-zero when it filled the record.
    if (t->fill_launch(t->user_data, launch) == 0 || launch->valid == 0) {
        std::string why = "the game could not settle the match";
        const char *last = t->last_error ? t->last_error(t->user_data) : nullptr;
        if (last && *last) why += std::string(": ") + last;
        return why;
    }
    const QarnLauncherCModProvider *mods = game->mod_provider;
    // Runs after the match is settled, so a refused record does not get as far as the mods. A null
    // ROM path is passed on as an empty text.
    if (mods && mods->commit_netplay && mods->commit_netplay(mods->user, input_rom ? input_rom : "") == 0)
        return "the game's mods could not be cleared for the match";
    // Last step, reached after every check passed; the failure returns above leave the pending
    // launch as it was.
    if (t->clear_launch_pending) t->clear_launch_pending(t->user_data);
    return "";
}

unsigned outside_launch(const char *value, QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game,
                        const char *input_rom, char *out, size_t out_size) {
    // Copied before setenv, because changing the variable may invalidate the pointer that getenv
    // returned. At most 1023 bytes are taken.
    const std::string record_path(value, strnlen(value, 1023));
    // Marks the record as used: the entry tests for a non-empty value, so a later run in this
    // process opens a window instead of answering the same record again.
    setenv(kLaunchVariable, "", 1);
    QarnLauncherCNetplayLaunch launch{};
    const std::string error = settle_outside_launch(record_path, game, input_rom, &launch);
    if (!error.empty()) {
        // A failure leaves the caller's settings and output buffer untouched and answers in the
        // status file.
        std::fprintf(stderr, "netplay handoff: %s\n", error.c_str());
        if (!record_path.empty()) write_status(record_path, error);
        return QARN_LAUNCHER_CLOSED;
    }
    if (settings) settings->launch = launch;
    copy_out(out, out_size, input_rom ? input_rom : "");
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path.c_str(), launch.session_id,
                 launch.local_slot);
    // The success answer is written after the settings and the ROM path are in place.
    write_status(record_path, "");
    return QARN_LAUNCHER_PLAY;
}

bool is_super_nintendo(const QarnLauncherCGameConfig *game) { return launcher_settings_supported(game); }

void load_theme(const char *assets_base, const QarnLauncherCGameConfig *game, LauncherTheme *theme) {
    // The overrides are shared by the whole process, so they are read just while none are loaded.
    // The theme is still chosen for each session.
    if (!launcher_theme_game_overrides_loaded() && assets_base && *assets_base) {
        char assets[4096];
        if (launcher_assets_dir_resolve(assets_base, assets, sizeof assets) > 0)
            launcher_theme_load_game_overrides((std::string(assets) + "/theme_game.ini").c_str());
    }
    launcher_theme_for_game(theme, game ? game->platform_id : nullptr);
}

void read_window_size(const std::string &ini, int *w, int *h) {
    std::string text;
    // A missing or unreadable file counts as empty text, for which the parser gives its default
    // size.
    if (ini.empty() || !qarn_file_read_all(ini.c_str(), 1 << 20, &text)) text.clear();
    launcher_window_ini_parse(text.data(), text.size(), w, h);
}

// The same range the window file's reader accepts, so a size stored after the session can be read
// back.
bool in_window_range(int v) { return v >= 200 && v <= 16384; }

// Steps after the window opened; the platform is closed on return.
unsigned run_session(LauncherSession &s, QarnLauncherCSettings *settings,
                     const QarnLauncherCGameConfig *game, const char *assets_base, const char *input_rom, char *out,
                     size_t out_size, const std::string &ini) {
    launcher_platform_set_icon(&s.platform, game ? game->icon_path : nullptr);
    // Stays null when the caller gave no settings; the load and the model setup then get null
    // instead of a zeroed record.
    QarnLauncherCSettings *work = settings ? &s.work : nullptr;
    if (work) s.work = *settings;
    // A game that owns its settings keeps the values it passed in; the settings file is not read
    // over them.
    if (!(game && game->game_owns_settings)) launcher_settings_load(work, game);
    launcher_model_init(&s.model, work, game, input_rom);
    s.model.super_nintendo = is_super_nintendo(game) ? 1 : 0;
    launcher_binds_load(&s.model, game ? game->config_path : nullptr, game ? game->bindings_path : nullptr);
    // Taken after the bindings load and from the model, so what loading itself changed is part of
    // the starting state.
    s.snapshot = s.model.settings;
    launcher_boot_timing_mark("qui:model+binds_ready");
    load_theme(assets_base, game, &s.theme);
    launcher_backend_set_assets_directory(assets_base);
    const int action = launcher_backend_run(&s.platform, &s.model, &s.theme);
    launcher_backend_set_assets_directory(nullptr);
    // Done before the platform closes and before the quit test, so the window size is remembered
    // even when the user quits.
    if (!ini.empty() && in_window_range(s.platform.logical_w) && in_window_range(s.platform.logical_h))
        launcher_window_ini_write(ini, s.platform.logical_w, s.platform.logical_h);
    launcher_platform_close(&s.platform);
    launcher_boot_timing_mark("qui:platform_closed");
    // Must stay ahead of the commit and the save: on quit neither the caller's record nor the
    // settings file may change.
    if (s.model.quit_requested) return QARN_LAUNCHER_QUIT;
    launcher_model_commit(&s.model, settings);
    launcher_settings_save(&s.model.settings, &s.snapshot, game);
    if (action == LAUNCHER_ACTION_PLAY || action == LAUNCHER_ACTION_RESTART) {
        const char *rom = launcher_model_effective_rom_path(&s.model);
        // The model's ROM path comes first, then the path the caller passed in, then an empty
        // text.
        copy_out(out, out_size, rom && *rom ? rom : (input_rom ? input_rom : ""));
        if (action == LAUNCHER_ACTION_PLAY) return QARN_LAUNCHER_PLAY;
        if (s.model.restart_exe[0]) safe_copy(g_last_relaunch_exe, s.model.restart_exe);
        return QARN_LAUNCHER_RESTART;
    }
    // Comes after the commit, so no launch data is left in the caller's record when no game is to
    // start.
    if (settings) std::memset(&settings->launch, 0, sizeof settings->launch);
    return QARN_LAUNCHER_CLOSED;
}

}  // namespace

unsigned qarn_launcher_run_window(const char *title, QarnLauncherCSettings *settings,
                                  const QarnLauncherCGameConfig *game, const char *assets_base,
                                  const char *input_rom_path, char *out_rom_path, size_t out_size) {
    // Cleared before the first return, so a run that fails or is answered without a window does
    // not leave an older restart's executable behind.
    g_last_relaunch_exe[0] = '\0';
    if (launcher_file_picker_selftest()) return QARN_LAUNCHER_FAILURE;
    const char *outside = std::getenv(kLaunchVariable);
    if (outside && *outside) return outside_launch(outside, settings, game, input_rom_path, out_rom_path, out_size);
    launcher_boot_timing_mark("qui:run_window:enter");
    const std::string ini = launcher_window_ini_path(game ? game->config_path : nullptr);
    int w = 0, h = 0;
    read_window_size(ini, &w, &h);
    auto session = std::make_unique<LauncherSession>();
    // Every field starts from zero. This works as long as the session holds plain data; a member
    // with a constructor, such as a string, would be broken by it.
    std::memset(session.get(), 0, sizeof *session);
    if (!launcher_platform_open(&session->platform, title ? title : "Launcher", w, h)) return QARN_LAUNCHER_FAILURE;
    return run_session(*session, settings, game, assets_base, input_rom_path, out_rom_path, out_size, ini);
}

// The platform switch has the opposite sense: preserve 1 passes 0, do not quit SDL.
void qarn_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }

void qarn_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden); }

int qarn_launcher_relaunch_exe(char *out, size_t size) {
    // Reading does not clear the name, so it can be asked for again until the next run starts.
    if (!g_last_relaunch_exe[0] || !out || size == 0) return 0;
    safe_copy(out, size, g_last_relaunch_exe);
    return 1;
}

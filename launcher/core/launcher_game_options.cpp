// Per-game options and the battery-save panel. The import goes through the
// atomic import (temporary file, backup, rename) so the existing save is
// never lost; clear removes the save only after a complete backup.
#include "launcher/core/launcher_game_options.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_text.h"

namespace {

int32_t flip(int32_t v) { return v ? 0 : 1; }

void reject(LauncherModel *m, const char *source, const char *target, long bytes) {
    const size_t expected = (size_t)m->native_save_size;
    std::snprintf(m->save_status, sizeof m->save_status,
                  "Save import rejected: %ld bytes; expected %zu native save bytes.", bytes, expected);
    std::fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n",
                 source, target, bytes, expected);
}

}  // namespace

void launcher_model_toggle_integer_scale(LauncherModel *m) {
    if (m && m->integer_scale_offered) m->settings.integer_scale = flip(m->settings.integer_scale);
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
    if (m && m->hdpack_offered) m->settings.hdpack_enabled = flip(m->settings.hdpack_enabled);
}

void launcher_model_toggle_msu1(LauncherModel *m) {
    if (m && m->offers_msu1_music) m->settings.msu1_enabled = flip(m->settings.msu1_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path) {
    if (m) safe_copy(m->settings.hdpack_dir, path, 511);
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path) {
    if (m) safe_copy(m->settings.msu1_dir, path, 511);
}

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
    if (m) safe_copy(m->settings.audio_device, name, 127);
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
    return (m && m->settings.audio_device[0]) ? m->settings.audio_device : "(system default)";
}

const char *launcher_model_scale_label(const LauncherModel *m) {
    static char text[16];
    const int32_t scale = m ? m->settings.window_scale : 1;
    std::snprintf(text, sizeof text, "%dx", scale <= 0 ? 1 : scale);
    return text;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
    static char text[16];
    std::snprintf(text, sizeof text, "%d Hz", m ? m->settings.audio_freq : 0);
    return text;
}

void launcher_model_request_skip_toggle(LauncherModel *m) {
    if (!m) return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_prompt = 1;
}

void launcher_model_skip_confirm(LauncherModel *m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_prompt = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
    if (m) m->skip_prompt = 0;
}

const char *launcher_model_native_save_path(const LauncherModel *m) {
    if (!m || !m->game) return nullptr;
    const QarnLauncherCGameConfig *g = m->game;
    if (g->native_save_path_fn) return g->native_save_path_fn(g->native_save_user, m->rom_path);
    return g->native_save_path;
}

void launcher_model_refresh_native_save_size(LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m ? m->game : nullptr;
    if (!g || !g->native_save_size_fn) return;
    m->native_save_size = m->media_chosen ? g->native_save_size_fn(g->native_save_user, m->rom_path) : 0;
}

int64_t launcher_native_save_size(const char *path) {
    if (!path || !*path) return -1;
    std::FILE *f = lm_fopen_utf8(path, "rb");
    if (!f) return -1;
    const off_t size = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
    std::fclose(f);
    return size < 0 ? -1 : (int64_t)size;
}

void launcher_model_import_sram(LauncherModel *m, const char *source) {
    const char *target = launcher_model_native_save_path(m);
    if (!target || !*target || !source || !*source) return;
    if (std::strcmp(source, target) == 0) {
        safe_copy(m->save_status, "That file is already the current save.");
        return;
    }
    const long bytes = (long)launcher_native_save_size(source);
    if (bytes > 0 && m->native_save_size && (uint64_t)bytes != m->native_save_size) {
        reject(m, source, target, bytes);
        return;
    }
    if (bytes <= 0) {
        if (m->native_save_size) {
            reject(m, source, target, bytes);
            return;
        }
        safe_copy(m->save_status, "Save import rejected: the file is empty or unreadable.");
        std::fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n",
                     source, target, bytes, (size_t)0);
        return;
    }
    if (lm_import_file_atomic(source, target)) {
        std::snprintf(m->save_status, sizeof m->save_status, "Imported %ld native save bytes.", bytes);
        std::fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target,
                     bytes);
    } else {
        safe_copy(m->save_status, "Could not import the save; the existing save was kept.");
        std::fprintf(stderr, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
    }
}

void launcher_model_clear_sram(LauncherModel *m) {
    const char *target = launcher_model_native_save_path(m);
    if (!target || !*target) return;
    char backup[600];
    const int n = std::snprintf(backup, sizeof backup, "%s.bak", target);
    if (n < 0 || n >= (int)sizeof backup) return;
    std::FILE *save = lm_fopen_utf8(target, "rb");
    if (!save) return;
    std::FILE *copy = lm_fopen_utf8(backup, "wb");
    if (!copy) {
        std::fclose(save);
        return;
    }
    if (lm_copy_open_files(save, copy)) lm_remove_utf8(target);
}

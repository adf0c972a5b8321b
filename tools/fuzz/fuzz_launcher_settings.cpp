// libFuzzer target: the launcher's settings-file reader over any bytes, with
// a description that offers every row. From a zeroed record, every field the
// reader may set ends within its row's range and every text stays terminated.
// Then the same bytes as the file, the volume changed and saved: it reads
// back after a reload when the file is plain text within the reader's
// 2047-character lines, whatever copies of the key or of [Sound] it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/core/launcher_settings_file.h"
#include "tools/fuzz/fuzz_console_file.h"

namespace {

bool within(int32_t v, int32_t lo, int32_t hi) { return v == 0 || (v >= lo && v <= hi); }

template <std::size_t N>
bool terminated(const char (&text)[N]) {
    return std::memchr(text, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QarnLauncherCGameConfig g{};
    g.console_name = "SUPER NINTENDO";
    g.shader_presets_offered = g.display_aspect_key_offered = g.frame_blend_offered = g.vsync_offered = 1;
    g.renderer_offered = g.msu1_offered = g.run_ahead_offered = g.rewind_offered = 1;
    QarnLauncherCSettings s{};
    launcher_settings_parse(&s, &g, reinterpret_cast<const char *>(data), size);
    const bool ok = within(s.window_scale, 1, 8) && within(s.Fullscreen, 0, 2) && within(s.OutputMethod, 0, 2) &&
                    within(s.DisplayAspect, 0, 2) && within(s.VSync, 1, 3) && within(s.audio_freq, 8000, 96000) &&
                    within(s.Volume, 0, 100) && within(s.RunAhead, 0, 4) && within(s.rewind_depth, 1, 600) &&
                    within(s.rewind_interval, 1, 60) && within(s.source[0], 0, 2) && within(s.source[1], 0, 2) &&
                    within(s.deadzone[0], 0, 100) && within(s.deadzone[1], 0, 100) &&
                    within(s.LinearFiltering, 0, 1) && within(s.skip_launcher, 0, 1) && terminated(s.Shader) &&
                    terminated(s.renderer_id) && terminated(s.msu1_dir) && terminated(s.pad_guid[0]) &&
                    terminated(s.pad_guid[1]);
    if (!ok) __builtin_trap();

    const std::string path = fuzz_console_file("config.ini", data, size);
    g.config_path = path.c_str();
    QarnLauncherCSettings start{};
    launcher_settings_load(&start, &g);
    QarnLauncherCSettings now = start;
    now.Volume = (start.Volume + 1) % 101;
    launcher_settings_save(&now, &start, &g);
    QarnLauncherCSettings fresh{};
    launcher_settings_load(&fresh, &g);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (fuzz_plain_text(text, 2046) && fresh.Volume != now.Volume) __builtin_trap();
    return 0;
}

// Stand-in for the settings row kit until the settings view is built: the
// label is drawn as plain text on the row, widths are the content's, and
// the audio buffer slider is a plain integer slider.
#include <imgui.h>

#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

bool g_zad_compact_settings = false;
bool g_settings_two_col = true;

void row_label(const char *label, const LauncherTheme &) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label ? label : "");
    ImGui::SameLine();
}

void row_label_right(const char *label, const LauncherTheme &theme, float) { row_label(label, theme); }

float settings_fit_w(const char *, const LauncherTheme &, float content_width, bool) { return content_width; }

float settings_cycle_w(const LauncherModel *, const char *, const LauncherTheme &, LauncherCycleOp,
                       LauncherLabelOp) {
    return 150.0f;
}

bool draw_audio_buffer_slider(const char *id, int32_t *milliseconds) {
    int v = milliseconds ? *milliseconds : 70;
    const bool changed = ImGui::SliderInt(id, &v, 20, 180, "%d ms");
    if (changed && milliseconds) *milliseconds = v;
    return changed;
}

}  // namespace qui

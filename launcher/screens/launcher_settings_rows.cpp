// The settings row kit: label placement in normal and compact mode, the
// control widths (a combo's or a cycle button's, clamped to the room beside
// the label, never below 150), the label tooltips, and the audio buffer
// slider over 33 positions standing for 20..180 ms. The numbers are plain
// functions; the drawing ones read the current ImGui style and font.
#include "launcher/screens/launcher_settings_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_theme.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

// While set, row_label_right gives the label a fixed column and the width functions return
// settings_compact_w whatever the content needs, so label and control of one row must be drawn
// under the same value.
bool g_zad_compact_settings = false;
bool g_settings_two_col = true;
// Null shows texts untranslated.
const char *(*g_settings_translate)(const char *text) = launcher_i18n_text;
SettingsItemLog *g_settings_item_log = nullptr;

namespace {

constexpr float kMinControl = 150.0f;

ImVec4 muted(const LauncherTheme &theme) {
    return ImVec4(theme.text_muted.r, theme.text_muted.g, theme.text_muted.b, theme.text_muted.a);
}

struct LabelTip {
    const char *key, *tip;
};
// Keys are matched against the untranslated label a row passes in, so rewording a row's label
// without its key here silently loses the tooltip.
constexpr LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

// Measures the translated text, since that is what the row draws and what takes room from the
// control.
float label_width(const char *label) {
    const char *t = settings_tr(label);
    return ImGui::CalcTextSize(t, nullptr, false).x;
}

}  // namespace

// A null translation becomes "", so callers can hand the result straight to "%s" and CalcTextSize.
const char *settings_tr(const char *text) {
    const char *t = g_settings_translate ? g_settings_translate(text) : text;
    return t ? t : "";
}

// Each column must hold the text, a minimum-width control and three gaps. With avail 820 and gap
// 20 a column is 400 wide, so texts up to 190 still allow two columns.
bool settings_two_columns(float avail, float gap, float measured_text_w) {
    const float half = (avail - gap) * 0.5f;
    return half >= measured_text_w + 150.0f + 3.0f * gap;
}

float settings_compact_col(float avail) { return std::min(avail * 0.48f, 190.0f); }

// Takes what the label column leaves, without the 150 floor of the normal mode: avail 300 gives a
// column of 144 and a control of 156, avail 500 gives 190 and 230.
float settings_compact_w(float avail) { return std::min(avail - settings_compact_col(avail), 230.0f); }

// With wanted 200, label 120 and space 12: avail 400 leaves room for the full 200, avail 300
// shrinks it to 168, and avail 250 leaves 118, so the control stays at 150 and overruns the room.
float settings_room_clamp(float wanted, float avail, float label_w, float space_md) {
    const float w = std::max(kMinControl, wanted);
    const float room = avail - label_w - space_md;
    if (w > room) return room > kMinControl ? room : kMinControl;
    return w;
}

const char *settings_label_tooltip(const char *key) {
    if (!key) return nullptr;
    for (const LabelTip &t : kLabelTips)
        if (std::strcmp(t.key, key) == 0) return t.tip;
    return nullptr;
}

void row_label(const char *label, const LauncherTheme &theme) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(muted(theme), "%s", settings_tr(label));
    ImGui::SameLine(0, theme.space_md);
}

// Leaves the cursor where the control starts. control_width should be the width the control is
// then drawn with, or its right edge misses the end of the row.
void row_label_right(const char *label, const LauncherTheme &theme, float control_width) {
    if (g_zad_compact_settings) {
        const ImVec2 start = ImGui::GetCursorPos();
        const float col = settings_compact_col(ImGui::GetContentRegionAvail().x);
        ImGui::AlignTextToFramePadding();
        ImGui::PushTextWrapPos(start.x + col - theme.space_sm);
        ImGui::PushStyleColor(ImGuiCol_Text, muted(theme));
        ImGui::TextWrapped("%s", settings_tr(label));
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        // A wrapped label may span several lines; going back to the saved y puts the control level
        // with its first line.
        ImGui::SetCursorPos(ImVec2(start.x + col, start.y));
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(muted(theme), "%s", settings_tr(label));
    if (const char *tip = settings_label_tooltip(label))
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", settings_tr(tip));
    // Zero spacing makes the remaining width start right at the label's end, so space_md below is
    // the whole minimum gap.
    ImGui::SameLine(0, 0);
    const float remaining = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.space_md, remaining - control_width));
}

// Call it before the row's label is drawn: it reads the full width still available and subtracts
// the label itself. `arrow` adds a square for a combo's arrow button.
float settings_fit_w(const char *label, const LauncherTheme &theme, float content_width, bool arrow) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (g_zad_compact_settings) return settings_compact_w(avail);
    const float wanted = content_width + 2 * ImGui::GetStyle().FramePadding.x + (arrow ? ImGui::GetFrameHeight() : 0);
    return settings_room_clamp(wanted, avail, label_width(label), theme.space_md);
}

void settings_measure_label(const char *label, void *user) {
    float *widest = static_cast<float *>(user);
    if (!widest) return;
    *widest = std::max(*widest, ImGui::CalcTextSize(settings_tr(label), nullptr, false).x);
}

// Sizes the button for the widest label reported, not the current one, so it keeps its width while
// the value cycles.
float settings_cycle_w(const LauncherModel *model, const char *label, const LauncherTheme &theme,
                       LauncherCycleOp cycle, LauncherLabelOp label_op) {
    float widest = 0;
    launcher_model_each_cycle_label(model, cycle, label_op, settings_measure_label, &widest);
    const float avail = ImGui::GetContentRegionAvail().x;
    if (g_zad_compact_settings) return settings_compact_w(avail);
    return settings_room_clamp(widest + 2 * ImGui::GetStyle().FramePadding.x, avail, label_width(label),
                               theme.space_md);
}

// Integer division rounds down to a 5 ms step: 70 gives 14 - 4 = 10, and so does 73. 180 gives 32,
// the last position.
int audio_buffer_position(int v) {
    if (v <= 20) return 0;
    if (v > 180) return 32;
    return v / 5 - 4;
}

const char *audio_buffer_tag(int v) {
    if (v == 20) return "Experimental / Unstable";
    if (v < 70) return "Experimental";
    if (v == 70) return "Recommended";
    return "More reserve";
}

// Inverse of audio_buffer_position for multiples of 5 from 20 to 180: position 10 gives 70.
int audio_buffer_value(int position) { return std::clamp(position, 0, 32) * 5 + 20; }

// A null `milliseconds` shows 70 and can still return true, with nothing written. A stored value
// between steps, such as 73, is shown and kept until the user changes it.
bool draw_audio_buffer_slider(const char *id, int32_t *milliseconds) {
    int32_t v = milliseconds ? *milliseconds : 70;
    bool changed = false;
    char text[96];
    std::snprintf(text, sizeof text, "%d ms - %s", static_cast<int>(v), audio_buffer_tag(v));
    ImGui::PushID(id ? id : "");
    int position = audio_buffer_position(v);
    // The prepared text serves as the slider's format; it holds no conversion, so the raw position
    // 0..32 never appears.
    if (ImGui::SliderInt("##slider", &position, 0, 32, text,
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        v = audio_buffer_value(position);
        changed = true;
    }
    // Must directly follow the widget, as it records the rectangle of ImGui's last item.
    settings_item_mark(id, text);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below "
                          "70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not "
                          "measured speaker latency.");
    // Runs after the slider, so a reset wins within the frame; it reports a change even when the
    // value was already 70.
    if (ImGui::SmallButton("Reset to Defaults")) {
        v = 70;
        changed = true;
    }
    settings_item_mark("Reset to Defaults");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
    ImGui::PopID();
    if (changed && milliseconds) *milliseconds = v;
    return changed;
}

void settings_item_mark(const char *name, const char *shown) {
    SettingsItemLog *log = g_settings_item_log;
    if (!log || !name) return;
    const int frame = ImGui::GetFrameCount();
    // The first mark of a new frame restarts the list, so the log holds one frame's items; those
    // beyond its capacity are dropped.
    if (log->frame != frame) {
        log->frame = frame;
        log->count = 0;
    }
    if (log->count >= static_cast<int>(sizeof log->items / sizeof log->items[0])) return;
    SettingsItem &it = log->items[log->count++];
    std::snprintf(it.name, sizeof it.name, "%s", name);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    it.x0 = a.x, it.y0 = a.y, it.x1 = b.x, it.y1 = b.y;
    it.frame = frame;
    // Reads the flags in force now, so a disabled item must be marked before its disabled block
    // ends.
    it.disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    std::snprintf(it.shown, sizeof it.shown, "%s", shown ? shown : "");
}

// Searches backwards, so the latest of several equal names wins. The frame is not checked, and a
// name cut to fit its buffer no longer matches its full form.
const SettingsItem *settings_item_find(const SettingsItemLog *log, const char *name) {
    if (!log || !name) return nullptr;
    for (int i = log->count - 1; i >= 0; --i)
        if (std::strcmp(log->items[i].name, name) == 0) return &log->items[i];
    return nullptr;
}

}  // namespace qui

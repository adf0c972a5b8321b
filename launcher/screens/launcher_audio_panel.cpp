// The AUDIO panel: sound on or off for a host that offers it, the sample
// rate (hidden on profiles with a fixed rate), volume in steps of 5, the
// output device, high-quality SPU, MSU-1 music with its folder and help
// mark, the language, and the audio
// buffer target of the low-latency mod package, drawn from the provider's
// records and sent back to it as text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_display.h"
#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_runtime_options.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A non-null result guarantees a count of at least 1; in every other case the count is 0. Single
// entries may still be null or empty, which device_row checks for itself.
const char *const *device_list(const LauncherModel *m, int *count) {
    *count = 0;
    if (!m || !m->game || !m->game->audio_devices || m->game->audio_device_count <= 0) return nullptr;
    *count = m->game->audio_device_count;
    return m->game->audio_devices;
}

// Draws a label with one button that steps to the next value on each click. The label also serves
// as the id scope and the mark name, so two rows in the same window need different labels. A null
// tip_at_once means no tooltip.
void cycle_row(LauncherModel *m, const LauncherTheme &th, const char *label, LauncherCycleOp cycle,
               LauncherLabelOp label_op, const char *tip_at_once) {
    const float w = settings_cycle_w(m, label, th, cycle, label_op);
    row_label_right(label, th, w);
    ImGui::PushID(label);
    char text[160];
    // ImGui takes the id only from the part starting at "###", so the button keeps its identity
    // while the visible value changes from click to click.
    std::snprintf(text, sizeof text, "%s###cycle", settings_tr(label_op(m)));
    if (ImGui::Button(text, ImVec2(w, 30))) cycle(m);
    // The label is read again here, after a click has already run cycle, so the mark can be one
    // value ahead of the text drawn in this frame.
    settings_item_mark(label, settings_tr(label_op(m)));
    if (tip_at_once && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", settings_tr(tip_at_once));
    ImGui::PopID();
}

void volume_row(LauncherModel *m, const LauncherTheme &th) {
    // The 150 is the sum of the parts below: a 32 button, a 6 gap, the 74 value slot, another 6
    // gap and a second 32 button.
    row_label_right("Volume", th, 150);
    ImGui::PushID("vol");
    const bool minus = ImGui::Button("-", ImVec2(32, 30));
    settings_item_mark("vol/-");
    ImGui::SameLine(0, 6);
    const float slot = ImGui::GetCursorPosX();
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", static_cast<int>(m->settings.Volume), "%");
    // Centres the value in its 74-pixel slot: a text 24 wide starts 25 pixels in. Together with
    // the fixed position of "+" below, this keeps both buttons still while the text grows from
    // "5%" to "100%".
    ImGui::SetCursorPosX(slot + (74 - ImGui::CalcTextSize(text).x) * 0.5f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    settings_item_mark("vol/value", text);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(slot + 74 + 6);
    const bool plus = ImGui::Button("+", ImVec2(32, 30));
    settings_item_mark("vol/+");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", settings_tr("Adjust the game's output volume."));
    ImGui::PopID();
    // The change is applied after the row is drawn, so the new value shows from the next frame.
    if (plus)
        launcher_model_volume_delta(m, 5);
    else if (minus)
        launcher_model_volume_delta(m, -5);
}

void device_row(LauncherModel *m, const LauncherTheme &th) {
    int count = 0;
    const char *const *devices = device_list(m, &count);
    if (!devices) return;
    row_label("Output device", th);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##audiodev", settings_tr(launcher_model_audio_device_label(m)))) {
        // An empty audio_device setting stands for the system default, and passing null to the
        // setter selects it.
        if (ImGui::Selectable(settings_tr("(system default)"), m->settings.audio_device[0] == 0))
            launcher_model_set_audio_device(m, nullptr);
        settings_item_mark("##audiodev/(system default)");
        for (int i = 0; i < count; ++i) {
            const char *name = devices[i];
            // An empty name could not be told apart from the system default, so such entries are
            // left out of the list.
            if (!name || !*name) continue;
            // The index as id lets two devices share a name. Selection goes by name, so both would
            // then show as selected.
            ImGui::PushID(i);
            if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
                launcher_model_set_audio_device(m, name);
            ImGui::PopID();
            char mark[64];
            std::snprintf(mark, sizeof mark, "##audiodev/%s", name);
            settings_item_mark(mark);
        }
        ImGui::EndCombo();
    }
    settings_item_mark("##audiodev", settings_tr(launcher_model_audio_device_label(m)));
}

void msu1_row(LauncherModel *m, const LauncherTheme &th) {
    bool on = m->settings.msu1_enabled != 0;
    // The checkbox changes only the local copy; the model is flipped by the toggle call, and the
    // copy is read afresh in the next frame.
    if (ImGui::Checkbox(settings_tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    settings_item_mark("Enable MSU-1 music");
    if (m->msu1_help && *m->msu1_help) {
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(v4(th.accent), "(?)");
        settings_item_mark("msu1_help");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::TextUnformatted(m->msu1_help);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0, 14);
    const char *dir = m->settings.msu1_dir[0] ? m->settings.msu1_dir : "(not set)";
    char shown[192];
    // Shortens the folder so that the 78-wide Browse button and a small gap still fit to its
    // right. At least 50 pixels are kept for the text, even in a very narrow panel.
    elide_left(dir, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_sm), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", shown);
    ImGui::SameLine();
    // Right-aligns the button, but never moves it back over the folder text when space is short.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 78));
    if (ImGui::Button(settings_tr("Browse"), ImVec2(78, 30))) {
        PickRequest r = msu1_pick_request();
        // The callback keeps the model pointer, so the model must live until the pick has ended. A
        // null path leaves the folder setting as it was.
        r.callback = [m](const char *path) {
            if (path) launcher_model_set_msu1_dir(m, path);
        };
        ui_pick(m, std::move(r));
    }
    settings_item_mark("Browse##msu1");
}

// The buffer setting needs all four of these provider calls, and they are checked together here so
// that the drawing code can call them without further tests.
bool buffer_slots(const QarnLauncherCModProvider *p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_set_option;
}

}  // namespace

// True when the panel has optional rows that make it higher: the SPU switch, the language row or
// the device list. panel_audio_draw then sizes the panel to its content instead of filling the
// column.
bool audio_tall(const LauncherModel *m) {
    int count = 0;
    return m && (m->offers_spu_hq || m->language_count > 0 || device_list(m, &count));
}

PickRequest msu1_pick_request() {
    PickRequest r;
    r.kind = 2;
    r.title = "Select MSU-1 music folder";
    return r;
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme &th) {
    // Decided once and kept, because the end call below must match the begin call even if a
    // control changes the model in between.
    const bool fill = g_settings_two_col && !audio_tall(m);
    if (fill)
        ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    else
        qarn_imgui_begin_child_auto_y("audio", 0, true);
    draw_audio_controls(m, th);
    if (fill)
        ImGui::EndChild();
    else
        qarn_imgui_end_child_auto_y();
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    eyebrow_tracked(settings_tr("AUDIO"));
    if (s_host_controls && s_host_controls->sound_toggle_offered) {
        row_label_right("Enable sound", th, ImGui::GetFrameHeight());
        bool on = m->settings.EnableAudio != 0;
        if (ImGui::Checkbox("##host_sound_enabled", &on)) m->settings.EnableAudio = on ? 1 : 0;
        settings_item_mark("##host_sound_enabled");
    }
    // A rate of 0 or less hides the row, as does a profile with a fixed sample rate.
    if (m->settings.audio_freq > 0 && !(m->system_profile && m->system_profile->fixed_sample_rate))
        cycle_row(m, th, "Sample rate", [](LauncherModel *x) { launcher_model_cycle_freq(x); },
                  launcher_model_freq_label,
                  "Choose the host audio output sample rate. Game and music speed stay unchanged.");
    volume_row(m, th);
    device_row(m, th);
    if (m->offers_spu_hq) {
        row_label_right("High-quality SPU", th, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        settings_item_mark("##spuhq");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", settings_tr("Enhance supported SPU voices after verification. CD/XA movie audio "
                                                "immediately uses the full original mix; other unsupported mixes "
                                                "fall back after verification. No extra delay is added."));
    }
    if (m->offers_msu1_music) msu1_row(m, th);
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(settings_tr("LOCALIZATION"));
        cycle_row(m, th, "Language", launcher_model_cycle_language, launcher_model_language_label, nullptr);
    }
    draw_audio_buffer_setting(m, th);
}

// Looks through the provider's features for the one low-latency audio feature and draws at most
// that one. A null model, or a provider without the needed calls, draws nothing.
void draw_audio_buffer_setting(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!buffer_slots(p)) return;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        if (std::strcmp(f.package_id, "zad.audio.low-latency") != 0 || std::strcmp(f.id, "low-latency-audio") != 0 ||
            !launcher_mod_feature_listed(p, &f))
            continue;
        ImGui::PushID("audio_buffer_settings");
        // The controls stay visible with their values but cannot be used while mods may not be
        // opened or while the feature itself is off.
        ImGui::BeginDisabled(!launcher_model_can_open_mods(m) || !f.enabled);
        for (int k = 0; k < f.option_count; ++k) {
            QarnLauncherCModOption o{};
            if (!p->feature_option_get(p->user, f.package_id, f.id, k, &o)) continue;
            // The slider call takes no range, so the option is drawn only when its own range is
            // exactly 20 to 180 in steps of 5. An option with the same id but other limits gets no
            // slider.
            if (std::strcmp(o.id, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5) {
                row_label_right("Audio Buffer", th, 150);
                ImGui::SetNextItemWidth(150);
                // Option values travel as text: "60" becomes 60 here and is printed back as "60"
                // when the slider moves. Text without leading digits reads as 0.
                int32_t v = static_cast<int32_t>(std::strtol(o.value, nullptr, 10));
                if (draw_audio_buffer_slider("##buffer", &v)) {
                    char text[24];
                    std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
                    // A zero result means that the provider did not take the value, and the error
                    // is then noted on the model.
                    if (!p->feature_set_option(p->user, f.package_id, f.id, o.id, text)) mod_note_error(m);
                }
            } else if (std::strcmp(o.id, "diagnostics") == 0) {
                draw_mod_feature_option(m, f, o);
            }
        }
        ImGui::TextDisabled("%s", settings_tr("Applies at next game start."));
        ImGui::EndDisabled();
        ImGui::PopID();
        return;
    }
}

}  // namespace qui

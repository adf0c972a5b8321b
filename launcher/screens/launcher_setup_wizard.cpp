// The first-run setup wizard: a modal that walks a game that cannot start
// yet through the files it needs (build toolchain, BIOS, ROM or disc images,
// an optional generate step) and finishes setup through the model. It reads
// the model through query operations and changes it only through model
// operations and file picks; while a background setup job runs the progress
// modal stands in its place. Links open addresses held in g_setup_links
// with SDL_OpenURL and show the address on hover.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

// Addresses behind the wizard's links (settings of the build).
struct SetupLinks {
    // The toolchain page links toolchain_page beside its source label and toolchain_releases in
    // the manual zip branch; the single-image media step links redumper when the console kind is
    // 1. link() shows an address on hover and opens that same address on a click.
    const char *toolchain_page, *toolchain_releases, *redumper;
};
SetupLinks g_setup_links{"https://github.com/Brindlecode/halvard-toolchains",
                         "https://github.com/Brindlecode/halvard-toolchains/releases",
                         "https://github.com/superg/redumper"};

namespace {

// Format strings pass through here before snprintf uses them, so a translation must keep the same
// conversions in the same order as the English text. Labels with a "##" suffix pass through too,
// and a translation has to keep the suffix, which ImGui hides but counts in the widget's ID.
const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Draws the text unformatted, so a percent sign in a path or a status message is shown as it
// stands and is not read as a conversion.
void colored(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
// A wrap position of 0 wraps at the right edge of the window's content. The text is still the last
// submitted item on return, since the pops submit nothing; generate_step relies on that when it
// marks its note.
void wrapped(const VizColor &c, const char *text) {
    ImGui::PushTextWrapPos(0);
    colored(c, text);
    ImGui::PopTextWrapPos();
}

// A one-word hyperlink made from a plain text item. The hover and click tests refer to the last
// submitted item, so nothing may be drawn between the text and these tests.
void link(const char *label, const char *url) {
    ImGui::PushStyleColor(ImGuiCol_Text, qarn_imgui_text_link_color());
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    // An empty address opens nothing when clicked.
    if (ImGui::IsItemClicked() && url && url[0]) SDL_OpenURL(url);
}

// "OK" / "Needed", a path or placeholder elided from the left.
void status_row(const LauncherTheme &th, bool ok, const char *path, const char *placeholder, float width,
                bool muted_placeholder) {
    // The verdict comes from the caller and is independent of the path, so a file that was picked
    // but is not accepted shows "Needed" next to its own path.
    colored(ok ? th.good : th.warn, tr(ok ? "OK" : "Needed"));
    ImGui::SameLine();
    char shown[512];
    if (path && path[0]) {
        elide_left(path, width, shown, sizeof shown);
        colored(th.text, shown);
    } else {
        colored(muted_placeholder ? th.text_muted : th.text, placeholder);
    }
}

const char *game_name(const LauncherModel *m) { return m->game_title && m->game_title[0] ? m->game_title : tr("this game"); }
// The fallback word is "ROM". The word is put into headings, button labels and tooltips as it
// stands, without a translation of its own.
const char *media_word(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }
const QarnLauncherCGameConfig *game(const LauncherModel *m) { return m->game; }
bool set(const char *text) { return text && *text; }
// True when the game configuration offers a disc preparation callback, with or without progress,
// or a rebuild callback. A model without a configuration has no generate step, and media_page then
// leaves the step out and may offer its own rebuild button instead.
bool has_generate(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = game(m);
    return g && (g->disc_prepare || g->disc_prepare_progress || g->rebuild);
}
// Stricter than has_generate: the rebuild callback must exist and the game must also ask for a
// rebuild after preparation. It decides the default label of the generate button.
bool rebuild_supported(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = game(m);
    return g && g->rebuild_after_prepare && g->rebuild;
}
// The generate step works on the chosen media when the game needs its
// media prepared before it can finish.
bool generate_uses_media(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = game(m);
    return g && g->setup_needs_prepared_media;
}
// Profiles whose disc_identity is 1 get stricter checks: media_step also looks at verify_state,
// and setup_finish_blocker looks at the netplay disc check.
bool serial_disc(const LauncherModel *m) { return m->system_profile && m->system_profile->disc_identity == 1; }

// Folds A to Z in the text but not in the tail, so the tail must be given in lower case. For
// "TRACK01.BIN" and ".bin" the lengths are 11 and 4, and the comparison runs from index 7 to the
// end.
bool ends_with_ci(const char *text, const char *tail) {
    const size_t n = std::strlen(text), k = std::strlen(tail);
    // The lengths are unsigned, so without this test a text shorter than the tail would wrap n - k
    // and read far outside the string.
    if (n < k) return false;
    for (size_t i = 0; i < k; ++i) {
        char a = text[n - k + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != tail[i]) return false;
    }
    return true;
}

// Draws the model's status and error under the page's content. Both pages call it after their
// steps, so a message that a step wrote in this frame is already shown. The last gap is added even
// without a message, which keeps the buttons below apart from the steps.
void status_lines(const LauncherModel *m, const LauncherTheme &th) {
    if (m->setup_status[0]) {
        gap(8);
        wrapped(th.good, m->setup_status);
    }
    if (m->error_text[0]) {
        gap(6);
        wrapped(th.warn, m->error_text);
    }
    gap(14);
}

// True when a job started (the caller closes the popup and shows progress).
bool toolchain_page(LauncherModel *m, const LauncherTheme &th) {
    // An update is offered while a toolchain is installed, a newer one is known and the player has
    // not skipped it. Otherwise the same page serves as the first installation; the flag changes
    // the texts, shows the version line and adds the skip button.
    const bool update = m->toolchain_installed && m->toolchain_update_available && !m->toolchain_update_skipped;
    char line[512];
    colored(th.accent, tr(update ? "Toolchain update" : "Build tools"));
    std::snprintf(line, sizeof line,
                  tr(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                              "current install for this session, or install from an offline zip."
                            : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                              "(cmake-clang-v1), or provide a matching zip for offline setup."),
                  game_name(m));
    wrapped(th.text_muted, line);
    gap(12);
    ImGui::TextUnformatted(tr("1. Portable toolchain"));
    wrapped(th.text_muted,
            tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
               "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
               "asset from the repo below)."));
    // The version line appears for an update or as soon as either version is known. A version that
    // is still unknown is shown as a dash, so the line can read "Installed: —" beside a known
    // latest version.
    if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
        gap(4);
        char versions[160];
        std::snprintf(versions, sizeof versions, tr("Installed: %s   Latest: %s"),
                      m->toolchain_installed_version[0] ? m->toolchain_installed_version : "—",
                      m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—");
        colored(th.text_muted, versions);
    }
    gap(4);
    ImGui::TextUnformatted(tr("Source / manual download:"));
    ImGui::SameLine();
    link("Brindlecode/halvard-toolchains", g_setup_links.toolchain_page);
    gap(6);
    // ImGui needs a bool while the model keeps an integer, so the value goes through a local copy
    // and is written back on a change.
    bool automatic = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &automatic)) {
        m->toolchain_auto_download = automatic ? 1 : 0;
        // Going back to the automatic download drops the error on display, so a message from an
        // earlier attempt does not stay beside the new choice.
        if (automatic) m->error_text[0] = '\0';
    }
    // Reads the model again after the checkbox, so the zip controls appear or vanish in the same
    // frame as the click.
    if (!m->toolchain_auto_download) {
        gap(8);
        ImGui::TextUnformatted(tr("Toolchain zip"));
        wrapped(th.text_muted, tr("Select a cmake-clang-v1-*.zip from Brindlecode/halvard-toolchains releases."));
        link(tr("Open halvard-toolchains releases"), g_setup_links.toolchain_releases);
        gap(4);
        // "OK" here means that a path has been chosen; the archive itself is not examined by this
        // row.
        status_row(th, m->toolchain_zip[0] != 0, m->toolchain_zip, tr("(none selected)"), 320, true);
        ImGui::SameLine();
        // The push must be matched by the pop below on both paths, whether the button was pressed
        // or not, or the larger padding would leak into the widgets that follow.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button(tr("Browse zip…##tc"), ImVec2(128, 32))) {
            PickRequest r;
            r.title = tr("Select cmake-clang-v1 toolchain zip");
            r.patterns = {"*.zip"};
            r.filter_label = tr("Toolchain zip archives");
            // An embedded request is drawn inside the wizard: while such a picker is open,
            // draw_setup_wizard_modal shows the picker's contents in place of the page and widens
            // the window.
            r.embedded = true;
            // The callback keeps the model pointer, so the model must outlive the open picker. A
            // null path is ignored by setup_toolchain_zip_chosen, which leaves an earlier choice
            // in place.
            r.callback = [m](const char *path) { setup_toolchain_zip_chosen(m, path); };
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    status_lines(m, th);
    bool started = false;
    if (gated_button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34),
                     launcher_model_can_advance_toolchain(m) != 0,
                     tr("Enable automatic download or select a toolchain zip"))) {
        launcher_model_start_ensure_toolchain(m);
        // Takes the answer from the model and not from the click. If the start did not leave a job
        // running, the page stays open and status_lines can show the reason.
        started = m->setup_job_running != 0;
    }
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Skip for now##tc_skip"))) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    // Records the wish to close in the model and nothing more; the popup is still drawn to its end
    // in this frame.
    if (ImGui::Button(tr("Quit"), ImVec2(100, 34))) m->action = LAUNCHER_ACTION_CLOSE;
    return started;
}

// Chooses the heading and the explanation from three cases. A needed BIOS rebuild wins over the
// others, then comes confirming media for a build that is already made, then the plain first
// setup. The model's title and note for a BIOS preparation replace the built-in rebuild text when
// one is available.
void media_heading(LauncherModel *m, const LauncherTheme &th, int kind, bool confirm, bool regen) {
    char heading[128], text[640];
    const bool bios = m->bios_required != 0;
    const bool bundled = launcher_model_bundled_bios_offered(m) != 0;
    if (confirm && !regen) {
        std::snprintf(heading, sizeof heading, tr(bios ? "Confirm BIOS and %s" : "Confirm %s"), media_word(m));
        // Each of these formats has one %s, but its meaning differs: the two texts for kind 1 with
        // a BIOS take the game's name, the other two take the media word. The condition in the
        // snprintf below has to follow this choice when a text is added or moved.
        const char *f = !bios ? "This build is already ready. Confirm a playable %s below — the previous pick was "
                                "cleared from settings."
                        : kind == 1 && bundled
                            ? "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                              "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                              "picks were cleared from settings."
                        : kind == 1 ? "This build is already generated. Select a PlayStation BIOS and a Redump-style "
                                      ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                                      "were cleared from settings."
                                    : "This build is already ready. Confirm a BIOS image and a playable %s below — "
                                      "previous picks were cleared from settings.";
        std::snprintf(text, sizeof text, tr(f), kind == 1 && bios ? game_name(m) : media_word(m));
    } else if (!regen) {
        std::snprintf(heading, sizeof heading, "%s", tr("Setup required"));
        // Kind 3 is tested before the BIOS flag, so its text is used whether or not a BIOS is
        // required. These formats all take the game's name first and the media word second.
        const char *f = kind == 3 ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below "
                                    "(you must legally own this dump)."
                        : !bios ? "%s needs a playable %s before you can launch. Pick your file below (you must "
                                  "legally own this dump)."
                        : kind == 1 ? "%s needs a %s to launch. You must legally own the dumps."
                        : kind == 2 ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. "
                                      "Pick both below (you must legally own these dumps)."
                                    : "%s needs a BIOS image and a playable %s before you can launch. Pick both below "
                                      "(you must legally own these dumps).";
        std::snprintf(text, sizeof text, tr(f), game_name(m), media_word(m));
    } else if (launcher_model_bios_prepare_available(m)) {
        // Title and note are copied through "%s", so a percent sign inside them is plain text.
        std::snprintf(heading, sizeof heading, "%s", launcher_model_bios_prepare_title(m));
        std::snprintf(text, sizeof text, "%s", launcher_model_bios_prepare_note(m));
    } else {
        std::snprintf(heading, sizeof heading, "%s", tr("Rebuild required for this BIOS"));
        std::snprintf(text, sizeof text,
                      tr(bundled ? "%s was built against a different BIOS. Keep your selection below and choose "
                                   "Generate & rebuild to compile this one in (you need a disc image for that), or "
                                   "switch back to OpenBIOS to play now."
                                 : "%s was built against a different BIOS. Keep your selection below and choose "
                                   "Generate & rebuild to compile this one in (you need a disc image for that)."),
                      game_name(m));
    }
    colored(th.accent, heading);
    wrapped(th.text_muted, text);
    gap(10);
}

// Draws the BIOS step, with texts chosen by console kind and, for kind 1, by whether a bundled
// BIOS is offered. It keeps no state: readiness, path and status text are read from the model on
// each frame, and the buttons send requests to the model.
void bios_step(LauncherModel *m, const LauncherTheme &th, int kind) {
    const bool bundled = launcher_model_bundled_bios_offered(m) != 0;
    const char *heading = "1. BIOS", *help = "Browse for a BIOS image required by this console.",
               *placeholder = "(none selected)", *title = "Select BIOS file";
    if (kind == 1) {
        heading = bundled ? "1. PlayStation BIOS (optional)" : "1. PlayStation BIOS";
        help = bundled ? "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                       : "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
        placeholder = bundled ? "OpenBIOS" : "(none selected)";
        title = "Select PlayStation BIOS";
    } else if (kind == 2) {
        heading = "1. GBA BIOS (required)";
        help = "Select your own Game Boy Advance BIOS dump, gba_bios.bin (16 KB, SHA-1 300c20df…). Setup packages do "
               "not ship one.";
        title = "Select GBA BIOS (gba_bios.bin)";
    }
    ImGui::TextUnformatted(tr(heading));
    wrapped(th.text_muted, tr(help));
    // With a bundled BIOS the path can be empty while the model reports ready; the row then reads
    // "OK" followed by the placeholder "OpenBIOS".
    status_row(th, m->bios_ready != 0, m->settings.bios_path, tr(placeholder), 300, true);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(tr("Browse BIOS##setup"), ImVec2(120, 32))) request_bios_picker(m, tr(title), true);
    ImGui::PopStyleVar();
    if (kind == 1 && bundled) {
        ImGui::SameLine();
        // Inside this block the name hides the helper function set(). The value is taken once
        // before the button, so the disabled state and the tooltip agree even if the click changes
        // the path.
        const bool set = m->settings.bios_path[0] != 0;
        ImGui::BeginDisabled(!set);
        // An empty path is the request for the bundled BIOS. It goes through the same model
        // operation as a picked file, so any question the model raises about the change is handled
        // the same way.
        if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        // Disabled items do not count as hovered unless this flag is given, and the tooltip is
        // wanted in that state too. The test must directly follow the button because it refers to
        // the last item.
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::EndDisabled();
        if (hovered)
            ImGui::SetTooltip("%s", tr(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
    }
    if (m->bios_status_text[0])
        wrapped((m->bios_rejected || m->bios_needs_prepare) ? th.warn : th.text_muted, m->bios_status_text);
    gap(12);
}

// The array has room for eight patterns but six are filled. Users must go by kDiscPatternCount,
// since the two remaining entries are null; a new pattern needs the count raised as well.
const char *kDiscPatterns[8] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd", nullptr, nullptr};
constexpr int kDiscPatternCount = 6;
const char *const kConvertPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
const char *const kPs1DiscPatterns[] = {"*.cue", "*.bin", "*.car"};

const char *kPs1DumpNote =
    "Acceptable dumps: a .cue with its .bin tracks, a compressed .chd dump, or an official re-release image "
    ".car. A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps (made with the "
    "redumper tool) are the usual source; point Generate at the .cue.";

// Draws the list for a game with several discs: a count of located images, one row per disc with
// its own browse button, and a button that searches for the rest. Its messages go into
// setup_status, which media_page draws further down in the same frame.
void discs_step(LauncherModel *m, const LauncherTheme &th, int number) {
    const int count = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    char line[160];
    // The step number is passed as text. media_page gives 2 after a BIOS step and 1 without one; a
    // number other than 2 would be printed as "1".
    std::snprintf(line, sizeof line, tr("%s. Disc images (%d)"), number == 2 ? "2" : "1", count);
    ImGui::TextUnformatted(line);
    std::snprintf(line, sizeof line, tr("%d of %d located"), ready, count);
    colored(ready < count ? th.warn : th.good, line);
    ImGui::SameLine();
    colored(th.text_muted, tr("- all discs are required."));
    ImGui::SameLine();
    colored(th.text_muted, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(tr(kPs1DumpNote));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &st = ImGui::GetStyle();
    // The height is worked out in advance because the child has no scrollbar: top and bottom
    // padding plus one framed row per disc. With a padding of 8, rows of 23 and three discs it is
    // 16 + 69 = 85 pixels.
    const float h = 2 * st.WindowPadding.y + count * ImGui::GetFrameHeightWithSpacing();
    if (qarn_imgui_begin_child("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < count; ++i) {
            // The rows share the button label "Browse", so the index is pushed to give each button
            // its own ID. Without it the IDs would collide and clicks could not be told apart.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            colored(th.text, launcher_model_disc_label(m, i));
            ImGui::SameLine(72);
            const float avail = ImGui::GetContentRegionAvail().x;
            if (launcher_model_disc_ready(m, i)) {
                char shown[512];
                // The path gives up 100 pixels of the row: 88 for the browse button at the right
                // edge and 12 of space before it. A change of the button's width has to be made
                // here, in the SameLine offset and in the button's size.
                elide_left(launcher_model_disc_path(m, i), avail - 100, shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_model_disc_path(m, i));
            } else if (launcher_model_disc_suggested_name(m, i)[0]) {
                // For a disc not yet located, the name of the expected file is shown muted as a
                // hint; with no such name the row says that nothing is selected.
                colored(th.text_muted, launcher_model_disc_suggested_name(m, i));
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip(tr("Look for a file named:\n%s"), launcher_model_disc_suggested_name(m, i));
            } else {
                ImGui::TextUnformatted(tr("(not selected)"));
            }
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
            if (ImGui::Button(tr("Browse"), ImVec2(88, 0))) {
                char title[96];
                std::snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.car/.chd)"),
                              launcher_model_disc_label(m, i));
                PickRequest r;
                r.title = title;
                r.patterns.assign(kDiscPatterns, kDiscPatterns + kDiscPatternCount);
                r.filter_label = tr("Disc image (.cue .bin .img .iso .car .chd)");
                r.embedded = true;
                // The disc index is captured by value because the picker answers after the loop
                // has moved on. A null path leaves the disc as it was.
                r.callback = [m, i](const char *path) {
                    if (path) launcher_model_set_disc_path(m, i, path);
                };
                ui_pick(m, std::move(r));
            }
            ImGui::PopID();
        }
    }
    // EndChild is called whether or not the child was visible, as ImGui requires.
    ImGui::EndChild();
    // The search needs one located disc to start from and at least one still absent. With three
    // discs it is enabled at 1 or 2 located; at 0 the tooltip explains why it is not, and at 3
    // there is nothing left to find.
    const bool find = ready >= 1 && ready < count;
    ImGui::BeginDisabled(!find);
    const bool pressed = ImGui::Button(tr("Find other discs"), ImVec2(150, 28));
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    if (hovered && ready == 0) ImGui::SetTooltip("%s", tr("Pick one disc first, then this looks for the rest."));
    if (pressed && find) {
        // The result is reported through setup_status in both cases, so a search without success
        // also gives the player an answer.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->setup_status, sizeof m->setup_status, tr("Located %d more disc image(s)."), found);
        else
            safe_copy(m->setup_status,
                      tr("No sibling disc images found next to the one you picked -- browse for them."));
    }
}

// Draws the step for a game with a single image: advice by console kind, the state of the current
// pick, a browse button, and for kind 1 a hint when a track image was picked in place of its .cue.
void media_step(LauncherModel *m, const LauncherTheme &th, int kind, int number) {
    char line[160];
    std::snprintf(line, sizeof line, tr("%d. %s image"), number, media_word(m));
    ImGui::TextUnformatted(line);
    if (kind == 1) {
        wrapped(th.text_muted, tr("Acceptable dumps: a .cue with its .bin tracks (note how many tracks the game "
                                  "needs), a compressed .chd dump, or an official re-release image .car. A "
                                  "single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps "
                                  "are the usual source."));
        link(tr("Open redumper"), g_setup_links.redumper);
    } else {
        wrapped(th.text_muted, tr(kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                                  : kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                              : "Select your game ROM file."));
    }
    // The pick counts as missing when nothing was chosen, when its identity is still "--", or, for
    // a profile with disc_identity 1, when verify_state is 0 or 3. The path is shown regardless,
    // so the player sees which file was not accepted.
    const bool needed = !m->media_chosen || std::strcmp(m->rom_identity, "--") == 0 ||
                        (serial_disc(m) && (m->verify_state == 0 || m->verify_state == 3));
    status_row(th, !needed, m->media_chosen ? m->rom_path : "", tr("(none selected)"), 360, false);
    ImGui::SameLine();
    char label[48];
    std::snprintf(label, sizeof label, tr("Browse %s##setup"), media_word(m));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(label, ImVec2(128, 32))) {
        char title[96];
        std::snprintf(title, sizeof title, tr(kind == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s"),
                      media_word(m));
        const LauncherSystemProfile *p = m->system_profile;
        // The game's own patterns are used when both the pointer and a positive count are there,
        // otherwise the profile's defaults. Patterns, count and label follow the same flag, so a
        // count is not paired with the other list. With no profile the defaults are null and 0.
        const bool own = m->pick_pattern_count > 0 && m->pick_patterns;
        PickRequest r = rom_pick_request(m, title, own ? m->pick_patterns : (p ? p->default_patterns : nullptr),
                                         own ? m->pick_pattern_count : (p ? p->default_pattern_count : 0),
                                         own ? m->pick_label : (p ? p->default_picker_label : nullptr), true);
        r.callback = [m](const char *path) {
            if (path) launcher_model_set_rom(m, path);
        };
        ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
    // The hint does not block anything; it is drawn under a pick that may still be accepted. A
    // pick of "/games/disc/track01.bin" is named as "track01.bin", the part after the last slash.
    if (kind == 1 && m->media_chosen && (ends_with_ci(m->rom_path, ".bin") || ends_with_ci(m->rom_path, ".img"))) {
        const char *slash = std::strrchr(m->rom_path, '/');
        char warn[700];
        std::snprintf(warn, sizeof warn,
                      tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                         "discs are handled correctly."),
                      slash ? slash + 1 : m->rom_path);
        wrapped(th.warn, warn);
    }
}

// The generate step; true when it started a job.
bool generate_step(LauncherModel *m, const LauncherTheme &th, int kind, int number) {
    gap(12);
    char heading[128];
    // The texts of this step come from the game when it supplies them and otherwise depend on the
    // console kind. An empty text counts as not supplied.
    const char *title = set(m->generate_title) ? m->generate_title
                        : kind == 1           ? "Generate from disc"
                                              : "Convert raw dump (optional)";
    std::snprintf(heading, sizeof heading, "%d. %s", number, tr(title));
    ImGui::TextUnformatted(heading);
    // The mark records the rectangle of the last submitted item, so it must directly follow the
    // heading it names.
    settings_item_mark("generate_title", heading);
    const char *note = set(m->generate_note) ? m->generate_note
                       : kind == 1
                           ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                             "with the local SDK, then verifies digests against the game identity. Always point "
                             "Generate at the .cue when one exists."
                           : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                             "Output is written next to the game.";
    wrapped(th.text_muted, tr(note));
    settings_item_mark("generate_note", tr(note));
    // The label falls back in order: the game's own text, then the rebuild wording when a rebuild
    // follows the preparation, then a default by console kind.
    const char *button = set(m->generate_button) ? m->generate_button
                         : rebuild_supported(m) ? "Generate & rebuild…"
                         : kind == 1            ? "Prepare disc…"
                                                : "Convert raw dump…";
    if (generate_uses_media(m)) {
        // This asks less than the "OK" of media_step, since verify_state is not looked at: a path
        // and an identity other than "--" are enough to enable the button.
        const bool no_media = !m->media_chosen || !m->rom_path[0] || std::strcmp(m->rom_identity, "--") == 0;
        const bool bios_blocks = launcher_model_setup_bios_blocks_generate(m) != 0;
        char tip[96];
        // The tooltip names one obstacle at a time, the media first. With both absent it asks for
        // the media, and once those are chosen it asks for the BIOS.
        if (bios_blocks && !no_media)
            safe_copy(tip, tr("Select a PlayStation BIOS first"));
        else
            std::snprintf(tip, sizeof tip, tr("Select a verified %s first"), media_word(m));
        if (gated_button(tr(button), ImVec2(240, 32), !no_media && !bios_blocks, tip))
            launcher_model_start_prepare_disc(m, m->rom_path);
    } else if (ImGui::Button(tr(button), ImVec2(240, 32))) {
        PickRequest r;
        if (kind == 1) {
            r.title = tr("Select disc (.cue/.bin/.car)");
            r.patterns.assign(std::begin(kPs1DiscPatterns), std::end(kPs1DiscPatterns));
            r.filter_label = tr("PlayStation disc (.cue/.bin/.car)");
        } else {
            r.title = tr("Select raw disc dump to convert");
            r.patterns.assign(std::begin(kConvertPatterns), std::end(kConvertPatterns));
            r.filter_label = tr("Disc dump");
        }
        r.embedded = true;
        // Here the job can start after a dump has been picked and not by the click itself, so this
        // step may return false in the frame of the click. draw_setup_wizard_modal tests the job
        // flag on each drawing and then shows the progress modal.
        r.callback = [m](const char *path) { setup_raw_dump_chosen(m, path); };
        ui_pick(m, std::move(r));
    }
    return m->setup_job_running != 0;
}

// The media page; true when the popup should close (a job started or setup
// finished).
bool media_page(LauncherModel *m, const LauncherTheme &th) {
    // The console name is sorted into a kind once, and the number is handed to each step to select
    // its texts and file patterns.
    const int kind = setup_console_kind(m->console_name);
    const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    const bool generate = has_generate(m);
    media_heading(m, th, kind, confirm, regen);
    // Steps are numbered as they are drawn. With a BIOS step the numbers are BIOS 1, media 2,
    // generate 3; without one, media is 1 and generate 2.
    int number = 1;
    if (m->bios_required) {
        bios_step(m, th, kind);
        number = 2;
    }
    if (launcher_model_disc_count(m) > 1)
        discs_step(m, th, number);
    else
        media_step(m, th, kind, number);
    bool close = false;
    // The generate step is left out when the player merely confirms media for a finished build.
    if (!confirm && generate) close = generate_step(m, th, kind, number + 1);
    status_lines(m, th);
    if (m->toolchain_required) {
        if (ImGui::Button(tr("Back"), ImVec2(100, 34))) {
            // Clearing the done flag brings the toolchain page back on the next drawing. The skip
            // is cleared with it, so an update passed over earlier is offered again, and the
            // messages of this page do not follow the player there.
            m->toolchain_step_done = m->toolchain_update_skipped = 0;
            m->error_text[0] = m->setup_status[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (regen && !generate) {
        // A null blocker means that the rebuild may start; otherwise the same text explains the
        // disabled button. This branch is for a game without a generate step, whose button would
        // otherwise do this work.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        const char *label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                      : tr("Generate & rebuild");
        if (gated_button(label, ImVec2(220, 34), blocker == nullptr, blocker ? tr(blocker) : nullptr)) {
            launcher_model_setup_start_bios_regen(m);
            // Closes when a job is really running, and keeps a true value set earlier.
            close = close || m->setup_job_running;
        }
        if (launcher_model_bundled_bios_offered(m)) {
            ImGui::SameLine();
            if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Play now with the bundled OpenBIOS (no rebuild)."));
        }
        ImGui::SameLine();
    } else if (m->setup_auto_finish) {
        // No finish button: the wizard closes as soon as setup can finish,
        // unless the launcher is about to restart into a rebuilt game.
        if (launcher_model_can_finish_setup(m) && m->action != LAUNCHER_ACTION_RESTART) {
            launcher_model_finish_setup(m);
            close = true;
        }
    } else {
        char label[64];
        if (confirm)
            std::snprintf(label, sizeof label, tr(m->bios_required ? "Confirm BIOS and %s" : "Confirm %s"),
                          media_word(m));
        else
            safe_copy(label, tr("Continue to launcher"));
        // The tooltip and the enabled state come from different checks:
        // launcher_model_can_finish_setup decides, and the blocker text explains. A new condition
        // in one needs its counterpart in the other, or the button would be disabled without a
        // reason.
        const char *tip = setup_finish_blocker(m);
        if (gated_button(label, ImVec2(220, 34), launcher_model_can_finish_setup(m) != 0, tip ? tr(tip) : nullptr)) {
            launcher_model_finish_setup(m);
            close = true;
        }
        ImGui::SameLine();
    }
    if (ImGui::Button(tr("Quit"), ImVec2(100, 34))) m->action = LAUNCHER_ACTION_CLOSE;
    return close;
}

}  // namespace

// Looks for the needle at each position, folding ASCII letters to upper case. For "xGBA" and "gba"
// it fails at 0 and matches at 1. A null or empty text and a null needle give false. The bound is
// written i + k <= n because n - k would wrap for a needle longer than the text.
bool setup_plat_contains_ci(const char *text, const char *needle) {
    if (!text || !text[0] || !needle) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const size_t n = std::strlen(text), k = std::strlen(needle);
    for (size_t i = 0; i + k <= n; ++i) {
        size_t j = 0;
        while (j < k && up(text[i + j]) == up(needle[j])) ++j;
        if (j == k) return true;
    }
    return false;
}

// Returns 1, 2 or 3 for the first group with a name contained in the console's name, and 0 for an
// unknown, empty or null one. The groups are tried in order, so a name that fits two of them gets
// the lower number.
int setup_console_kind(const char *name) {
    for (const char *n : {"PLAYSTATION", "ZAD", "PS1"})
        if (setup_plat_contains_ci(name, n)) return 1;
    for (const char *n : {"GAME BOY ADVANCE", "GBA"})
        if (setup_plat_contains_ci(name, n)) return 2;
    for (const char *n : {"SUPER NINTENDO", "SNES"})
        if (setup_plat_contains_ci(name, n)) return 3;
    return 0;
}

// Gives the first reason why setup cannot finish, or null when it finds none. The text is
// untranslated; media_page translates it. The order sets which reason the player sees first, media
// before job before BIOS.
const char *setup_finish_blocker(const LauncherModel *m) {
    // The text with the media word lives in this static buffer, so the returned pointer holds it
    // until the next call that fills it. This relies on the screens being drawn on one thread.
    static char select[96];
    if (!m->media_chosen || !m->rom_path[0]) {
        std::snprintf(select, sizeof select, "Select a %s first", media_word(m));
        return select;
    }
    if (m->setup_job_running) return "Wait for the current job to finish";
    // Tested before the general BIOS check below, so that a BIOS which needs preparing is answered
    // with the step to take and not just with "BIOS check required".
    if (m->bios_required && m->bios_needs_prepare) {
        const bool prep = launcher_model_bios_prepare_available(m) != 0;
        if (launcher_model_bundled_bios_offered(m))
            return prep ? "Prepare this BIOS first, or switch to OpenBIOS"
                        : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
        return prep ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
    }
    if (m->bios_required && !m->bios_ready) return "BIOS check required";
    // The disc layout matters here when the game offers netplay and its profile has disc_identity
    // 1; other games pass without this check.
    if (m->netplay_available && serial_disc(m) && !launcher_model_netplay_disc_ok(m))
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Stores the picked archive and clears the error of an earlier attempt. A null path changes
// nothing, so the previous choice survives.
void setup_toolchain_zip_chosen(LauncherModel *m, const char *path) {
    if (!m || !path) return;
    safe_copy(m->toolchain_zip, path);
    m->error_text[0] = '\0';
}

void setup_raw_dump_chosen(LauncherModel *m, const char *path) {
    if (m && path) launcher_model_start_prepare_disc(m, path);
}

// Called per frame, it draws one of four things: nothing, the progress modal, the embedded file
// picker, or a wizard page. The pages report through their return value that the popup should
// close; opening and closing it happens here alone.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    // A running job keeps this function at work even when the wizard is disabled or closed, so
    // that the job is still polled and its progress shown.
    if (!((m->setup_wizard_enabled && m->setup_wizard_open) || m->setup_job_running)) return;
    // Polled before the job flag is read: if the poll ends the job, the wizard can return in this
    // same frame instead of one frame later.
    launcher_model_poll_prepare_disc(m);
    if (m->setup_job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // Repeated because the first test also lets a running job through, and that job may have ended
    // in the poll while the wizard is not open.
    if (!(m->setup_wizard_enabled && m->setup_wizard_open)) return;
    // A BIOS prompt the wizard raised (or any other shell dialog) takes the
    // top level; the wizard reopens once it is answered.
    if (shell_dialog_requested(m)) return;
    const char *name = "First-run setup";
    // The popup is opened again whenever it is found closed, so the model's flags and not ImGui's
    // popup state decide whether the wizard is on screen.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    const bool embedded = builtin_picker_is_open() && builtin_picker_is_embedded();
    const ImVec2 view = ImGui::GetMainViewport()->Size;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0));
    // The height follows the content but stops at 92 percent of the viewport, for example 920 of
    // 1000 pixels; longer content scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * view.y));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    bool close = false;
    if (embedded)
        draw_builtin_rom_picker_contents(m, th, false);
    else if (m->toolchain_required && !m->toolchain_step_done)
        close = toolchain_page(m, th);
    else
        close = media_page(m, th);
    // Must come after the page and before EndPopup: it scrolls to the current cursor position,
    // here the end of the content, so that an error drawn low on the page comes into view.
    if (launcher_model_setup_error_reveal(m)) ImGui::SetScrollHereY(1.0f);
    if (close) {
        // Closes the popup being drawn, so it has to be called before EndPopup.
        ImGui::CloseCurrentPopup();
        if (m->setup_job_running) {
            // The wizard's popup is ended first, so the progress modal opens at the top level and
            // not nested in a popup that is closing. Drawing it at once avoids a frame without
            // either, and the return keeps EndPopup from running twice.
            ImGui::EndPopup();
            draw_setup_progress_modal(m, th);
            return;
        }
    }
    ImGui::EndPopup();
}

}  // namespace qui

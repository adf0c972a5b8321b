// The widget kit and the backdrops in the launcher window for a person to
// look at: opens the window as the entry does, sets ImGui up as the frame
// loop does, builds the fonts with apply_scale and draws until the window is
// closed. VIZ_FORCE_SCALE picks the scale. Prints "ready" once ten frames
// are shown.
//   launcher_widget_sheet widgets
//   launcher_widget_sheet nes|waves|spiral|ps2 [T]   (T: the scene's time, s)
//   launcher_widget_sheet zad-system   (the system panel of a PS1 game with a
//                                       chosen BIOS, OpenBIOS and the FMV job)
//   launcher_widget_sheet hotkeys   (the hotkeys panel with a shared key)
//   launcher_widget_sheet memcards   (two memory cards and Quick Mods in a
//                                     620-wide saves panel)
//   launcher_widget_sheet host-cards (host cards as tabs, one inspected)
//   launcher_widget_sheet rom-patch  (the ROM PATCH box with a long path)
// The widget page: the CTA enabled, hovered (the pointer held on it),
// focused and disabled; marks; a key/value table; a heading; dots; an
// elided path; a fitted picture; box art and its placeholder; wrapping tabs.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_theme.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_saves.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/launcher_widgets.h"
#include "tests/launcher/screens/fake_mod_provider.h"
#include "ui/qarn_imgui_compat.h"

namespace {

// A w x h picture: diagonal colour bands with a light frame.
LauncherTexture make_picture(int w, int h) {
    // Four bytes per pixel in RGBA order. The cast comes first, so the product is computed in
    // size_t and not in int; 320 x 180 gives 230400 bytes.
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const bool frame = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
            // Pixels with the same x + y share a band: sums 0 to 23 are band 0, 24 to 47 band 1,
            // 48 to 71 band 2, and 72 starts again at band 0.
            const int band = ((x + y) / 24) % 3;
            // The ramps stay within a byte: x * 100 / w is at most 99, so red runs from 40 to 139
            // outside its band, and green from 60 to 179 in the same way.
            p[0] = frame ? 230 : static_cast<unsigned char>(band == 0 ? 200 : 40 + x * 100 / w);
            p[1] = frame ? 230 : static_cast<unsigned char>(band == 1 ? 170 : 60 + y * 120 / h);
            p[2] = frame ? 230 : static_cast<unsigned char>(band == 2 ? 220 : 90);
            p[3] = 255;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete, so a filter without them has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL copies the pixels during this call, so px may go away on return. Rows are 4 * w bytes
    // long, which suits the default unpack alignment of 4.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return LauncherTexture{id, w, h};
}

// What the widget page keeps from frame to frame. main owns the frame count and reads hover_at;
// the column methods lay out widgets at the current ImGui cursor and must run inside an open
// window. The theme is held by reference and has to outlive the sheet.
struct Sheet {
    const LauncherTheme &theme;
    LauncherTexture picture, boxart;
    // Starts outside the window, because the button's place is unknown until column_one has run
    // once.
    ImVec2 hover_at{-1, -1};
    int frame = 0;
    int tab = 1;

    void column_one() {
        using namespace qui;
        eyebrow_tracked("CALL TO ACTION");
        neon_cta("cta_enabled", "PLAY", ImVec2(220, 44), true, true);
        ImGui::Dummy(ImVec2(0, 6));
        // The cursor must be read before the button is submitted, as that moves it on. Half of 220
        // x 44 is added to reach the centre: a cursor at (8, 100) gives (118, 122). main applies
        // the point in the next frame.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        hover_at = ImVec2(p.x + 110, p.y + 22);
        neon_cta("cta_hovered", "PLAY (hovered)", ImVec2(220, 44), true, true);
        ImGui::Dummy(ImVec2(0, 6));
        neon_cta("cta_focused", "Focused", ImVec2(220, 44), true, false);
        // Focus is requested once, in the third pass, and not on every frame. It concerns the item
        // submitted last, so this has to stay directly behind the focused button.
        if (frame == 2) qarn_imgui_focus_last_item();
        ImGui::Dummy(ImVec2(0, 6));
        neon_cta("cta_disabled", "Disabled", ImVec2(220, 44), false, true);
        eyebrow_tracked("MARKS AND DOTS");
        const VizColor red{0.95f, 0.3f, 0.3f, 1};
        // Three variants: on, off, and off with a colour of its own. A null pointer means no
        // colour is passed.
        state_mark(true, theme, nullptr);
        ImGui::SameLine();
        state_mark(false, theme, nullptr);
        ImGui::SameLine();
        state_mark(false, theme, &red);
        draw_dot(true, theme.good, theme.border);
        draw_dot(false, theme.good, theme.border);
        draw_dot(true, theme.warn, theme.border);
        ImGui::NewLine();
        eyebrow_tracked("ELIDED PATH");
        char elided[128];
        // The brackets hold a two-byte and a three-byte UTF-8 character, so the text to be
        // shortened is not plain ASCII. The result goes into the caller's buffer, whose size is
        // passed along.
        elide_left("/home/player/games/nes/Vorlen 2 (Japan) [\xC3\xA9\xE6\x97\xA5].nes", 220, elided, sizeof elided);
        ImGui::TextUnformatted(elided);
    }
    void column_two() {
        using namespace qui;
        eyebrow_tracked("KEY / VALUE");
        // EndTable may only be called when BeginTable returned true, so it sits inside the branch
        // together with the rows.
        if (ImGui::BeginTable("kv", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(300, 0))) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 20);
            kv_row("Platform", "Famicom", theme, false, true, nullptr);
            kv_row("Region", "Japan", theme, true, true, nullptr);
            kv_row("Checksum", "mismatch", theme, true, false, nullptr);
            ImGui::EndTable();
        }
        eyebrow_tracked("FITTED PICTURE");
        // A 320 x 180 picture at 140 wide is 78.75 high, so the 140 x 79 box has almost its exact
        // proportions.
        image_fit_centered(picture, 140, 79, 300);
        eyebrow_tracked("BOX ART AND PLACEHOLDER");
        // The position is saved before the first box moves the cursor down. The second box goes
        // back to the same y at x + 150, which leaves a gap of 10 beside the 140-wide one.
        const float y = ImGui::GetCursorPosY();
        const float x = ImGui::GetCursorPosX();
        hero_boxart_centered(boxart, 140, 150);
        ImGui::SetCursorPos(ImVec2(x + 150, y));
        hero_boxart_centered(LauncherTexture{}, 140, 150);
    }
    void tabs() {
        using namespace qui;
        eyebrow_tracked("TAB ROWS");
        // The look is filled by position: nine packed colours, then three sizes, so the order here
        // must follow the struct's declaration. GetColorU32 also applies the current style alpha,
        // so the colours are worked out while the frame is being built.
        const QuiPlayerTabsLook look{ImGui::GetColorU32(ImVec4(theme.panel.r, theme.panel.g, theme.panel.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.panel_hovered.r, theme.panel_hovered.g,
                                                               theme.panel_hovered.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.control_hovered.r, theme.control_hovered.g,
                                                               theme.control_hovered.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.accent.r, theme.accent.g, theme.accent.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.text_muted.r, theme.text_muted.g,
                                                               theme.text_muted.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.text.r, theme.text.g, theme.text.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.accent.r, theme.accent.g, theme.accent.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.good.r, theme.good.g, theme.good.b, 1)),
                                     ImGui::GetColorU32(ImVec4(theme.text_muted.r, theme.text_muted.g,
                                                               theme.text_muted.b, 1)),
                                     30.0f,
                                     6.0f,
                                     6.0f};
        // The three arrays run in parallel, one entry per tab, and their length must match the
        // count of 5 passed below.
        static const char *labels[] = {"Player 1", "Player 2", "Player 3", "Player 4", "Player 5"};
        static const bool marks[] = {true, false, true, false, false};
        static const QuiTabIcon icons[] = {0, 2, 2, 1, 0};
        // The selection goes in and the returned one replaces it, so a click carries over to the
        // next frame.
        tab = qui_tab_rows("players", 5, tab, labels, marks, 330, look, 4, 0, icons);
    }
};

// Stands in for a real job: it touches none of its arguments and returns 0 at once. It gives
// game.fmv_optimize a non-null function.
int fmv_job(const char *, char *, int, char *, int, QarnLauncherCProgressFn, void *) { return 0; }

// The system panel of a PS1 game, as its settings page would frame it.
void zad_system(const LauncherTheme &theme) {
    static QarnLauncherCGameConfig game{};
    // Built on the first call and reused after that, so changes made in the panel last between
    // frames. game is static too, because the model is initialised with its address.
    static LauncherModel *model = nullptr;
    if (!model) {
        game.title = "Sheet";
        game.console_name = "PLAYSTATION";
        game.platform_id = "zad";
        game.bios_used = 1;
        game.fmv_optimize = fmv_job;
        model = new LauncherModel();
        launcher_model_init(model, nullptr, &game, nullptr);
        // These values are set after launcher_model_init so that it cannot overwrite them.
        model->bios_builtin_offered = 1;
        std::strcpy(model->settings.bios_path, "/home/player/bios/scph1001.bin");
    }
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(560, 400));
    // NoBackground lets the backdrop show through the window. End has to be called whatever Begin
    // returns.
    ImGui::Begin("zad system", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    qui::panel_system_draw(model, theme);
    ImGui::End();
}

// The saves panel of a console with memory cards (card 0 with 15 used
// blocks, Quick Mods beside), with host cards as tabs, or the ROM PATCH
// box, 620 wide.
void cards(const std::string &mode, const LauncherTheme &theme) {
    static FakeModProvider fake;
    static QarnLauncherCModProvider table;
    // A private copy, since the card kind and flags are changed below and the shared profile must
    // keep its values.
    static LauncherSystemProfile profile = kSystemProfileZad;
    static QarnLauncherCGameConfig game{};
    static QarnLauncherCHostCardSlot slots[2]{};
    static QarnLauncherCHostCards host{};
    static LauncherModel *model = nullptr;
    // The mode is only looked at here on the first call. That is enough because it stays the same
    // for the whole run; a later call with another mode would keep the first setup.
    if (!model) {
        for (const char *name : {"Widescreen", "Skip intro", "Brighter nights"}) {
            FakeModProvider::Feature &f = fake.add("demo.quick", name);
            f.record.quick = 1;
            // Only "Skip intro" begins with S, so the list shows one enabled mod between two
            // disabled ones.
            f.record.enabled = name[0] == 'S';
        }
        // The table is taken once the features are in. It is static because game keeps a pointer
        // to it.
        table = fake.table();
        game.title = "Cards";
        game.console_name = "PLAYSTATION";
        game.mod_provider = &table;
        game.quick_mods_offered = 1;
        game.rom_patch_offered = 1;
        // Each slot fills a different field, a label in the first and an empty text in the second;
        // the rest stay zeroed by the initialiser.
        slots[0].label = "Memory Card A";
        slots[1].empty_text = "Insert a card file";
        host.slots = slots;
        host.slot_count = 2;
        // A lambda without captures converts to the plain function pointer the C struct needs. It
        // changes nothing and returns 0.
        host.select = [](void *, int32_t, const char *, char *, int32_t) { return 0; };
        if (mode == "host-cards") game.host_cards = &host;
        model = new LauncherModel();
        launcher_model_init(model, nullptr, &game, nullptr);
        profile.card_kind = mode == "host-cards" ? 3 : 2;
        // Only this one flag is set or cleared; the other flags of the copied profile stay as they
        // are.
        if (mode == "host-cards") profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
        else profile.flags &= ~LAUNCHER_PROFILE_CARDS_AS_TABS;
        model->system_profile = &profile;
        std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "%s",
                      "/home/player/cards/slot1.mcd");
        // The inspection result is written by hand, so no card file has to exist: slot 0 shows 9
        // of 15 blocks used, leaving 6.
        model->host_card_inspected[0] = 1;
        model->host_card_info[0].total = 15;
        model->host_card_info[0].used = 9;
        std::snprintf(model->settings.rom_patch_path, sizeof model->settings.rom_patch_path, "%s",
                      "/home/player/games/patches/translations/english/vorlen-2-complete-translation-v1.3.ips");
        model->settings.rom_patch_enabled = 1;
    }
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    // The window size includes the padding on both sides, so it is added twice: a padding of 8
    // gives a window 636 wide.
    ImGui::SetNextWindowSize(ImVec2(620 + 2 * ImGui::GetStyle().WindowPadding.x, 580));  // 620 inside
    ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    if (mode == "rom-patch")
        qui::draw_rom_patch(model, theme);
    else
        qui::panel_save_draw(model, theme);
    ImGui::End();
}

}  // namespace

int main(int argc, char **argv) {
    // A mode that matches no panel, such as nes or an unknown word, draws just the backdrop.
    const std::string mode = argc > 1 ? argv[1] : "widgets";
    // atof yields 0 for text that is not a number. Only the ps2 backdrop uses the value.
    const float scene_t = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 0.0f;
    // Picks the theme's profile, which need not carry the mode's name: waves uses psp and spiral
    // uses dreamcast. Whatever is not listed, including hotkeys and rom-patch, falls back to nes.
    const char *profile = mode == "waves" ? "psp" : mode == "spiral" ? "dreamcast" : mode == "ps2" ? "ps2" : mode == "zad-system" ? "zad" : mode == "memcards" || mode == "host-cards" ? "zad" : "nes";
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Widget sheet", 760, 600)) return 1;
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, profile);
    // qui keeps a pointer to this local, so theme has to stay alive until the last frame is drawn.
    qui::g_th = &theme;
    ImGui::CreateContext();
    // Without a file name ImGui neither loads nor saves window layout, so an earlier run cannot
    // affect the sheet.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Needs both the GL context from launcher_platform_open and the ImGui context created above.
    if (!qarn_imgui_gl_backends_init(p.window, p.gl_context)) return 1;
    const qui::LauncherFontPaths fonts = qui::launcher_font_paths();
    // Refreshed first so that apply_scale gets the current ui_scale when it builds the fonts.
    launcher_platform_refresh_metrics(&p);
    qui::apply_scale(theme, p.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(), "",
                     fonts.extra_symbol.c_str());
    // The pictures are GL textures, so they can only be made once the context exists.
    Sheet sheet{theme, make_picture(320, 180), make_picture(400, 300)};
    qui::LauncherRouter router{};
    router.platform = &p;
    for (bool quit = false; !quit; ++sheet.frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Or-ing keeps quit set when more events follow in the same batch. The current frame
            // is still finished before the loop ends.
            quit = quit || e.type == SDL_QUIT;
            qui::route_event(router, e);
        }
        launcher_platform_refresh_metrics(&p);
        qarn_imgui_gl_renderer_new_frame();
        qarn_imgui_gl_platform_new_frame();
        // Comes after the platform's new-frame call and before ImGui::NewFrame, which takes over
        // the display size and input for the frame.
        qui::apply_logical_display(p, router);
        // Repeated every frame, after the platform step, so the real pointer does not win on the
        // widget page. The other modes keep the real mouse.
        if (mode == "widgets") qarn_imgui_set_mouse_pos(sheet.hover_at.x, sheet.hover_at.y);
        ImGui::NewFrame();
        qarn_imgui_nav_cursor_keep_visible();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        if (mode == "ps2")
            qui::draw_ps2_startup_background(ImGui::GetBackgroundDrawList(), ImVec2(0, 0), size, scene_t);
        else
            qui::draw_crt_background(ImVec2(0, 0), size);
        if (mode == "hotkeys") {
            // Fullscreen and Pause share F1 (both warned), Reset listens.
            static LauncherSystemProfile profile = kSystemProfileNes;
            // Runs once, in the first hotkeys frame. The lambda can use profile without capturing
            // it because it is static, and the pointer stored in the returned model stays valid
            // for the same reason.
            static LauncherModel m = [] {
                LauncherModel model{};
                launcher_model_init(&model, nullptr, nullptr, nullptr);
                // 0x7FF has its eleven lowest bits set, 0 to 10, matching the eleven labels filled
                // below.
                profile.hotkey_mask = 0x7FF;
                model.system_profile = &profile;
                model.hotkey_screenshot = 1;
                const char *const keys[] = {"F1", "Ctrl+R", "F1", "Shift+P", "Tab", "Ctrl+Up", "Ctrl+Down",
                                            "+", "-", "F3", "F4"};
                for (int i = 0; i < 11; ++i) std::snprintf(model.hotkey_labels[i], kLauncherLabel, "%s", keys[i]);
                // Index 20 lies outside the loop's range of 0 to 10, so it is written separately.
                std::snprintf(model.hotkey_labels[20], kLauncherLabel, "F12");
                // Capture begins after the labels are in place, on index 1, whose label is
                // "Ctrl+R".
                launcher_model_begin_hk_capture(&model, 1);
                return model;
            }();
            ImGui::SetNextWindowPos(ImVec2(20, 20));
            // Leaves a margin of 20 on each side: a display of 760 x 600 gives a panel of 720 x
            // 560.
            ImGui::SetNextWindowSize(ImVec2(size.x - 40, size.y - 40));
            ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            qui::panel_hotkeys_draw(&m, theme);
            ImGui::End();
        }
        if (mode == "widgets") {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            // The group makes the whole first column one item, so SameLine puts the second column
            // beside all of it, 40 apart, and not beside its last widget.
            ImGui::BeginGroup();
            sheet.column_one();
            ImGui::EndGroup();
            ImGui::SameLine(0, 40);
            ImGui::BeginGroup();
            sheet.column_two();
            sheet.tabs();
            ImGui::EndGroup();
            ImGui::End();
        }
        if (mode == "zad-system") zad_system(theme);
        if (mode == "memcards" || mode == "host-cards" || mode == "rom-patch") cards(mode, theme);
        ImGui::Render();
        qui::route_frame_drawn(router);
        // The viewport takes the drawable's size in pixels, which can differ from the logical size
        // the layout uses.
        glViewport(0, 0, p.drawable_w, p.drawable_h);
        glClearColor(theme.background.r, theme.background.g, theme.background.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qarn_imgui_gl_render(ImGui::GetDrawData());
        launcher_platform_present(&p);
        // Counting starts at 0, so this is true once, in the eleventh pass, after its picture was
        // presented.
        if (sheet.frame == 10) {  // the hover and the focus have settled
            std::printf("ready scale=%.1f\n", p.ui_scale);
            // Output to a pipe is buffered, so without the flush a waiting program might not see
            // the line until exit.
            std::fflush(stdout);
        }
        // The pause keeps the loop at roughly 60 frames a second or fewer.
        SDL_Delay(16);
    }
    // Teardown reverses the setup: the backends still need the ImGui and GL contexts while they
    // shut down.
    qarn_imgui_gl_backends_shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    return 0;
}

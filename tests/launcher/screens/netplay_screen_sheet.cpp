// The netplay screens in the launcher window for a person to look at, over
// the scripted netplay table: opens the window as the entry does, sets ImGui
// up as the frame loop does, builds the fonts with apply_scale and draws one
// screen until the window is closed. Prints "ready" once twenty frames are
// shown.
//   netplay_screen_sheet mode|signin|lobby|host|automatch|report|display|
//                        lobby_kind|room_tabs|two_console|memcard
// The last five draw branches this game leaves idle over a table, a
// description and a catalog that fill them.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/core/launcher_profiles.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/netplay_screens.h"
#include "tests/launcher/screens/fake_netplay.h"
#include "tests/launcher/screens/fake_pak_catalog.h"
#include "ui/qarn_imgui_compat.h"

namespace {

// Script stores the address of this description and of the catalog's table in longer-lived
// structures, so both are globals that last as long as the window. Modes that don't fill it leave
// it zeroed.
QarnLauncherCGameConfig g_game{};
FakePakCatalog g_catalog;
const char *const kSizes[] = {"Small (1x)", "Medium (2x)", "Large (3x)"};

// A room of four over the fake table: me hosting, Bo (a PS1 guest who
// offers a memory card), Cy watching; chat lines; the idle slots filled.
void room(FakeNetplay &f, LauncherModel &m) {
    // Only two members are added here, Ana and Bo, so two of the four slots stay open. Cy joins in
    // the two_console branch of script.
    f.fill_idle_slots();
    f.in_lobby = f.is_host = 1;
    f.room_slots = 4;
    f.account_state = 2;
    f.handle = "Ana";
    // All of Ana's fields are written before the next member call, so nothing here relies on an
    // earlier reference surviving a later addition.
    auto &me = f.member("Ana", true, true, true);
    std::strcpy(me.country, "SE");
    me.has_bios_info = me.has_bios_dump = 1;
    auto &bo = f.member("Bo", false, true, false);
    bo.latency_ms = 41;
    std::strcpy(bo.country, "US");
    bo.memcard_capable = bo.has_memcard = bo.memcard_offered = 1;
    bo.has_bios_info = 1;
    f.room_line("Bo", "ready when you are", 1);
    f.room_line("Ana", "two minutes", 2, true);
    f.room_line("Bo", "grabbing my cartridge", 3);
    m.view = LAUNCHER_VIEW_LOBBY;
    // This flag sits in the screens' global lobby state, not in the model, so launcher_model_init
    // does not reset it through its argument.
    qui::g_lobby.rom_dismissed = true;
}

// The display, room and console modes each return early. Everything after them falls into the last
// chain, where any word other than mode and signin starts from the signed-in lobby list. Host,
// lobby_kind, automatch and report add their modal on top of that list, and an unknown word shows
// the plain list.
void script(const std::string &mode, FakeNetplay &f, LauncherModel &m) {
    m.netplay = &f.table;
    m.netplay_available = 1;
    std::strcpy(m.settings.player_name, "Ana");
    if (mode == "display") {
        for (int i = 0; i < 3; ++i) m.netplay_views[i] = kSizes[i];
        m.netplay_view_count = 3;
        m.settings.netplay_view_index = 1;
        f.account_state = 2;
        f.handle = "Ana";
        m.view = LAUNCHER_VIEW_NETPLAY_MODE;
        return;
    }
    if (mode == "room_tabs") {
        room(f, m);
        g_catalog.rows = {{"Pocket Critters Red (USA)", "/gb/red.gb", 1}, {"Pocket Critters Blue (USA)", "", 0}};
        g_catalog.sync();
        g_catalog.room_ops();
        g_catalog.selected = 1;
        g_catalog.save_path = "/gb/red.sav";
        g_catalog.note = "Each player brings their own cartridge.";
        g_game.console_name = "NINTENDO 64";
        g_game.tpak_catalog = &g_catalog.table;
        m.game = &g_game;
        return;
    }
    if (mode == "two_console" || mode == "memcard") {
        room(f, m);
        g_game.console_name = "PLAYSTATION";
        g_game.platform_id = "zad";
        // The lookup takes the game description, so console_name and platform_id have to be set
        // first. Unlike room_tabs, these modes leave m.game alone and change only the profile.
        m.system_profile = launcher_profile_for(&g_game);
        m.settings.card_enabled[0] = 1;
        std::strcpy(m.settings.memcard_path[0], "/cards/ana.mcd");
        if (mode == "two_console") {
            f.lobby_kind = 1;
            auto &cy = f.member("Cy", false, false, false, 3);
            std::strcpy(cy.country, "FR");
        }
        return;
    }
    if (mode == "mode") {
        f.account_state = 3;
        f.account_error = "The sign-in was cancelled in the browser.";
        m.view = LAUNCHER_VIEW_NETPLAY_MODE;
    } else if (mode == "signin") {
        f.account_state = 1;
        m.view = LAUNCHER_VIEW_SIGN_IN;
    } else {
        f.account_state = 2;
        f.handle = "Ana";
        f.username = "ana_plays";
        f.connected = 1;
        m.netplay_mode = 2;
        m.view = LAUNCHER_VIEW_NETPLAY;
        // The three rows differ on purpose in what they fill: the first has a final latency, the
        // second has spectators (1 of 4) and a code that names no country, and the third has no
        // name and no latency set. The list below takes copies, so finish a row before that
        // assignment.
        auto a = fake_lobby("l-1", "Friday Night Vorlen", 1, 2, 1);
        std::strcpy(a.country, "SE");
        a.latency_ms = 38;
        a.latency_final = 1;
        auto b = fake_lobby("l-2", "Speedrun practice", 2, 4);
        std::strcpy(b.country, "ZZ");
        b.latency_ms = 95;
        b.allow_spectators = 1;
        b.max_spectators = 4;
        b.spectator_count = 1;
        auto c = fake_lobby("l-3", "", 1, 2);
        f.lobbies = {a, b, c};
        auto me = fake_online("Ana", "acct-ana", "SE", 1);
        auto bob = fake_online("Bob", "acct-bob", "US");
        bob.in_room = 1;
        bob.hosting = 1;
        std::strcpy(bob.lobby_name, "Friday Night Vorlen");
        // The name holds printf conversions. It shows up literally only if the screens pass it as
        // an argument and not as the format string; the chat line below tests the same for message
        // text.
        auto eve = fake_online("Eve %s%n", "acct-eve", "x");
        f.online = {me, bob, eve};
        f.server_chat = {fake_chat("", "", "Welcome to the lobby server.", 1, "", 0, 1),
                         fake_chat("Bob", "acct-bob", "anyone up for a 2-player run?", 2, "m-2"),
                         fake_chat("Ana", "acct-ana", "sure, give me a minute", 3, "m-3", 1),
                         fake_chat("Eve %s%n", "acct-eve", "%n%n format text stays text", 4, "m-4")};
        // The key is the account id used by Eve's online row and chat line. Main loads the
        // moderation list from a fresh temporary folder before it calls script, so keep that
        // order.
        qarn_moderation_set("acct-eve", "Eve", 1);
        if (mode == "host" || mode == "lobby_kind") {
            m.host_on_lan = 0;
            f.max_slots = 4;
            std::strcpy(m.room_name, "Ana's Lobby");
            // The preferred address matches the second entry below, not the first, so a picker
            // that simply takes the first one is easy to spot.
            std::strcpy(m.preferred_ip, "192.168.1.20");
            f.addresses = {fake_address("10.8.0.2", "VPN"), fake_address("192.168.1.20", "Ethernet")};
            std::strcpy(m.host_port, "7777");
            std::strcpy(m.host_modal_error, "That lobby name can't be used. Please rename the lobby.");
            m.host_modal_open = 1;
            if (mode == "lobby_kind") {
                f.fill_idle_slots();
                f.lobby_kind = 1;
            }
        } else if (mode == "automatch") {
            // No open flag is set on the model here, unlike in the host and report branches; only
            // the fake table's state changes.
            f.automatch_state = 2;
            std::strcpy(f.found.opponent, "Bob");
            std::strcpy(f.found.reserved, "bob_the_builder");
            std::strcpy(f.found.opponent_country, "US");
            std::strcpy(f.found.ruleset_id, "casual-1v1");
            f.found.est_rtt_ms = 42;
            f.found.accept_secs = 4;
        } else if (mode == "report") {
            // The id and name belong together: m-2 is Bob's line in the chat above.
            std::strcpy(m.report_message_id, "m-2");
            std::strcpy(m.report_player_name, "Bob");
            m.report_reason = 4;
            std::strcpy(m.report_note, "posted the same link ten times");
            std::strcpy(m.report_error, "Could not send the report. Are you still connected?");
            m.report_open = 1;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "mode";
    const bool wide = mode != "mode" && mode != "signin" && mode != "display";
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "Netplay sheet", wide ? 1000 : 900, 640)) return 1;
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, "nes");
    qui::g_th = &theme;
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal. If it fails, no list is loaded.
    char folder[] = "/tmp/netplay-sheet-XXXXXX";
    if (mkdtemp(folder)) qarn_moderation_load(folder);
    FakeNetplay fake;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, nullptr, nullptr);
    script(mode, fake, model);
    ImGui::CreateContext();
    // Without this ImGui would write imgui.ini to the working folder and carry window state from
    // one run to the next.
    ImGui::GetIO().IniFilename = nullptr;
    if (!qarn_imgui_gl_backends_init(p.window, p.gl_context)) return 1;
    const qui::LauncherFontPaths fonts = qui::launcher_font_paths();
    // apply_scale reads p.ui_scale, so the metrics are refreshed before the fonts are built.
    launcher_platform_refresh_metrics(&p);
    qui::apply_scale(theme, p.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(), fonts.emoji.c_str(),
                     fonts.extra_symbol.c_str());
    qui::LauncherRouter router{};
    router.platform = &p;
    // Quit is tested only at the top of the loop, so the frame in which the window is closed is
    // still drawn in full.
    for (int frame = 0, quit = 0; !quit; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            quit = quit || e.type == SDL_QUIT;
            qui::route_event(router, e);
        }
        launcher_platform_refresh_metrics(&p);
        // The rebuild has to happen before NewFrame, because the font atlas must not change while
        // a frame is being built.
        if (qui::g_emoji_atlas_dirty)  // flags and emoji seen last frame get their sprites
            qui::apply_scale(theme, p.ui_scale, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(),
                             fonts.emoji.c_str(), fonts.extra_symbol.c_str());
        qarn_imgui_gl_renderer_new_frame();
        qarn_imgui_gl_platform_new_frame();
        // ImGui takes its display size from the IO when NewFrame starts, so the logical size is
        // applied after the platform's new-frame call and before NewFrame.
        qui::apply_logical_display(p, router);
        // Parks the pointer outside the display each frame, so no widget is drawn as hovered.
        qarn_imgui_set_mouse_pos(-1, -1);
        ImGui::NewFrame();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        qui::draw_crt_background(ImVec2(0, 0), size);
        ImGui::SetNextWindowPos(ImVec2(16, 16));
        // Leaves a margin of 16 on each side: a display 1000 wide gives a window 968 wide.
        ImGui::SetNextWindowSize(ImVec2(size.x - 32, size.y - 32));
        ImGui::Begin("netplay", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        // Each test reads the view afresh, so a page that switches to a view tested further down
        // has that page drawn in the same frame.
        if (model.view == LAUNCHER_VIEW_NETPLAY_MODE) qui::draw_netplay_mode_page(&model, theme);
        if (model.view == LAUNCHER_VIEW_SIGN_IN) qui::draw_netplay_signin_page(&model, theme);
        if (model.view == LAUNCHER_VIEW_NETPLAY) qui::draw_netplay(&model, theme);
        if (model.view == LAUNCHER_VIEW_LOBBY && mode == "two_console") {
            // The snapshot's kind test is the table's; the sheet marks the room two-console itself.
            qui::LobbySnapshot snap;
            qui::np_lobby_snapshot(&model, model.netplay, &snap);
            // Has to come after np_lobby_snapshot, which fills snap. This branch draws just the
            // seats, because draw_lobby takes no snapshot that could carry the mark.
            snap.two_consoles = 1;
            qui::draw_lobby_seats(&model, theme, model.netplay, snap);
        } else if (model.view == LAUNCHER_VIEW_LOBBY) {
            qui::draw_lobby(&model, theme);
        }
        qui::draw_netplay_player_modal(&model, theme);
        qui::draw_netplay_report_modal(&model, theme);
        qui::draw_netplay_host_modal(&model, theme);
        qui::draw_netplay_automatch_modal(&model, theme);
        ImGui::End();
        ImGui::Render();
        qui::route_frame_drawn(router);
        // The viewport is in drawable pixels, which can outnumber the logical units the screens
        // are laid out in on a high-density display.
        glViewport(0, 0, p.drawable_w, p.drawable_h);
        glClearColor(theme.background.r, theme.background.g, theme.background.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qarn_imgui_gl_render(ImGui::GetDrawData());
        launcher_platform_present(&p);
        // Frames count from 0, so this runs once, after the 21st present. The flush matters when
        // stdout is a pipe, where the line would otherwise sit in the buffer.
        if (frame == 20) {
            std::printf("ready view=%d\n", model.view);
            std::fflush(stdout);
        }
        SDL_Delay(16);
    }
    // Teardown runs in reverse: the backends need both the ImGui context and the GL context to
    // release their objects, so the window closes last.
    qarn_imgui_gl_backends_shutdown();
    ImGui::DestroyContext();
    launcher_platform_close(&p);
    return 0;
}

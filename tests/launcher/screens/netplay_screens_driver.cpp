// One launcher's netplay screens as their own process, over the real
// netplay host glue (one per process) in a headless ImGui context: the
// current netplay view and the four modals are drawn every 4 ms (they pump
// the glue), and stdin lines steer them the way a player would.
//
// Usage: netplay_screens_driver LOBBY_URL FOLDER [SHARED]
// FOLDER is the working folder; SHARED the folder beside the program where
// the LAN lobby file lives (two copies of one program share it; default
// FOLDER). The URL is the glue's lobby server from the start, as a build's
// default.
// Commands (one a line; each answers one stdout line starting with "ok" or
// "no", "text" and "state" answer their own):
//   press WINDOW PATH        press the widget of that ImGui id path (labels
//                            and "#N" scopes joined by '/') in the window
//                            whose name holds WINDOW ('_' for a space)
//   set FIELD TEXT...        type into a model field (room_name,
//                            room_password, server_chat_input, host_port,
//                            player_name_edit)
//   host                     the footer's Host Lobby action
//   automatch                the footer's Automatch action with rulesets
//   select N                 the lobby list's row N is clicked
//   join                     the row's Join (np_join_selected)
//   prompt PASSWORD          what the shell's password prompt does with its
//                            text: join the selected row with it
//   report_last              the player menu's "Report Message..." on the
//                            newest server chat line of another player
//   online                   "online" and the players rows: name/account/self
//   refresh                  the footer's Refresh in online mode
//   refresh_lan              the LAN list asked for again
//   block ID NAME            the player menu's "Block Player"
//   wait SECONDS             frames for that long
//   text                     "text " and the last frame's text, '|' for breaks
//   state                    a JSON line of the screens' state
//   quit
#include <poll.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imgui_internal.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/netplay_screens.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"
#include "tests/net/game/netplay_host_fixture.h"

namespace {

LauncherModel g_m;
LauncherTheme g_theme;
std::string g_text;  // the last frame's captured text
std::string g_shared;  // the LAN lobby file's folder
qui::SettingsItemLog g_items;  // the controls the last frame marked

void draw_screens() {
    using namespace qui;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("screens", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    switch (g_m.view) {
    case LAUNCHER_VIEW_NETPLAY_MODE: draw_netplay_mode_page(&g_m, g_theme); break;
    case LAUNCHER_VIEW_SIGN_IN: draw_netplay_signin_page(&g_m, g_theme); break;
    case LAUNCHER_VIEW_NETPLAY:
        draw_netplay(&g_m, g_theme);
        np_automatch_figures(&g_m);  // what the footer's automatch control reads every frame
        break;
    default:  // the room view is not drawn here; the glue still runs
        if (g_m.netplay->pump) g_m.netplay->pump(nullptr);
        break;
    }
    draw_netplay_player_modal(&g_m, g_theme);
    draw_netplay_report_modal(&g_m, g_theme);
    draw_netplay_host_modal(&g_m, g_theme);
    draw_netplay_automatch_modal(&g_m, g_theme);
    ImGui::End();
}

// One frame with the text it drew (ImGui's capture through the clipboard
// hook, which also takes what popups drew).
void frame() {
    static std::string *sink;
    std::string text;
    sink = &text;
    ImGuiIO &io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void *, const char *t) {
        if (sink && t) *sink += t;
    };
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    draw_screens();
    ImGui::LogFinish();
    ImGui::Render();
    sink = nullptr;
    g_text = text;
}

void frames_for(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

ImGuiWindow *window_named(const std::string &part) {
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, part.c_str())) return w;
    return nullptr;
}

// Presses the widget whose ImGui id is the path under the window (whose
// name holds `window`): segments are labels or "#N" for an integer id
// scope, hashed as the window's id stack does. The press goes through
// ImGui's remote activation, as the keyboard's Enter would; a disabled or
// absent widget takes none.
bool press(const std::string &window, const std::string &path) {
    frame();
    std::string spaced = window;  // "Host_Lobby": the popup "Host Lobby"
    for (char &c : spaced) c = c == '_' ? ' ' : c;
    ImGuiWindow *w = window_named(window);
    if (!w) w = window_named(spaced);
    if (!w) return false;
    ImGuiID id = w->ID;
    std::istringstream in(path);
    for (std::string seg; std::getline(in, seg, '/');) {
        if (seg.size() > 1 && seg[0] == '#' && seg.find_first_not_of("0123456789", 1) == std::string::npos) {
            const int n = std::atoi(seg.c_str() + 1);
            id = ImHashData(&n, sizeof n, id);
        } else {
            id = ImHashStr(seg.c_str(), 0, id);
        }
    }
    ImGui::FocusWindow(w);  // remote activation runs in the focused window
    ImGui::ActivateItem(id);
    for (int i = 0; i < 3; ++i) frame();
    return true;
}

std::string one_line(std::string s) {
    for (char &c : s)
        if (c == '\n' || c == '\r') c = '|';
    return s;
}

// "Create Lobby" as the last frame drew it: 1 enabled, 0 disabled, -1 not drawn.
int create_button() {
    const qui::SettingsItem *it = qui::settings_item_find(&g_items, "host/create");
    if (!it || it->frame != ImGui::GetFrameCount()) return -1;
    return it->disabled ? 0 : 1;
}

// The innermost open popup: its name ("" none) and the frame it was last
// opened on, so that a popup opened again every frame shows.
std::string top_popup(int *opened) {
    const ImVector<ImGuiPopupData> &stack = GImGui->OpenPopupStack;
    *opened = stack.Size ? stack.back().OpenFrameCount : -1;
    return stack.Size && stack.back().Window ? stack.back().Window->Name : "";
}

std::string state() {
    const QarnLauncherCNetplayCallbacks *t = g_m.netplay;
    int popup_opened = -1;
    const std::string popup = top_popup(&popup_opened);
    std::ostringstream o;
    o << "state {\"view\":" << g_m.view << ",\"mode\":" << g_m.netplay_mode << ",\"account\":"
      << t->account_state(nullptr) << ",\"connected\":" << t->connected(nullptr) << ",\"in_lobby\":"
      << t->in_lobby(nullptr) << ",\"host\":" << t->is_host(nullptr) << ",\"rows\":" << t->list_count(nullptr)
      << ",\"online\":" << t->online_count(nullptr) << ",\"chat\":" << t->server_chat_count(nullptr)
      << ",\"automatch\":" << t->automatch_state(nullptr) << ",\"prompt\":" << int(g_m.password_prompt_open)
      << ",\"host_modal\":" << int(g_m.host_modal_open) << ",\"report\":" << int(g_m.report_open)
      << ",\"selected\":" << g_m.lobby_selected << ",\"lan_room\":" << int(g_m.lan_room) << ",\"status\":\"" << g_m.netplay_status << "\",\"host_status\":\""
      << qui::np_host_create_status() << "\",\"host_port\":\"" << g_m.host_port << "\",\"host_ip\":\""
      << g_m.host_ip << "\",\"report_error\":\"" << g_m.report_error << "\",\"host_error\":\"" << g_m.host_modal_error
      << "\",\"create\":" << create_button() << ",\"popup\":\"" << popup << "\",\"popup_opened\":" << popup_opened
      << ",\"player_modal\":" << int(g_m.player_modal_open)
      << ",\"player_error\":\"" << g_m.player_modal_error << "\"}";
    return o.str();
}

bool set_field(const std::string &field, const std::string &text) {
    struct Field {
        const char *name;
        char *buf;
        size_t size;
    } fields[] = {{"room_name", g_m.room_name, sizeof g_m.room_name},
                  {"room_password", g_m.room_password, sizeof g_m.room_password},
                  {"server_chat_input", g_m.server_chat_input, sizeof g_m.server_chat_input},
                  {"host_port", g_m.host_port, sizeof g_m.host_port},
                  {"player_name_edit", g_m.player_name_edit, sizeof g_m.player_name_edit}};
    for (const Field &f : fields)
        if (field == f.name) {
            safe_copy(f.buf, f.size, text.c_str());
            return true;
        }
    return false;
}

// The shell's password prompt is not built: this is what it does with the
// typed password, through the same slot and bind address as a join.
bool prompt_join(const std::string &password) {
    const QarnLauncherCNetplayCallbacks *t = g_m.netplay;
    QarnLauncherCNetplayLobby row{};
    if (!g_m.password_prompt_open || !t->list_get(nullptr, g_m.lobby_selected, &row)) return false;
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) return false;
    safe_copy(g_m.join_password, password.c_str());
    g_m.password_prompt_open = 0;
    return t->join(nullptr, row.id, g_m.join_password, bind) == 0;
}

bool report_last() {
    const QarnLauncherCNetplayCallbacks *t = g_m.netplay;
    for (int i = t->server_chat_count(nullptr) - 1; i >= 0; --i) {
        QarnLauncherCNetplayChat line{};
        if (!t->server_chat_get(nullptr, i, &line) || line.own || line.system || !line.message_id[0]) continue;
        qui::np_report_open(&g_m, line.message_id, line.name);
        return true;
    }
    return false;
}

std::string online_rows() {
    const QarnLauncherCNetplayCallbacks *t = g_m.netplay;
    std::string out = "online";
    for (int i = 0, n = t->online_count(nullptr); i < n; ++i) {
        QarnLauncherCNetplayOnline row{};
        if (t->online_get(nullptr, i, &row))
            out += std::string(" ") + row.name + "/" + row.account + "/" + (row.self ? "1" : "0");
    }
    return out;
}

std::string run(const std::string &line, bool *quit) {
    std::istringstream in(line);
    std::string cmd, a, b;
    in >> cmd >> a;
    std::getline(in, b);
    if (!b.empty() && b[0] == ' ') b.erase(0, 1);
    bool ok = true;
    if (cmd == "press") ok = press(a, b);
    else if (cmd == "set") ok = set_field(a, b);
    else if (cmd == "host") qui::np_footer_host_lobby(&g_m);
    else if (cmd == "automatch") g_m.automatch_open = 1;
    else if (cmd == "select") g_m.lobby_selected = std::atoi(a.c_str());
    else if (cmd == "join") qui::np_join_selected(&g_m);
    else if (cmd == "prompt") ok = prompt_join(a);
    else if (cmd == "report_last") ok = report_last();
    else if (cmd == "online") return online_rows();
    else if (cmd == "refresh") qui::np_connect_and_list(&g_m);
    else if (cmd == "refresh_lan") g_m.lobby_list_requested = 0;  // the list asks again next frame
    else if (cmd == "block") ok = qarn_moderation_set(a.c_str(), b.c_str(), 2) == 0;
    else if (cmd == "wait") frames_for(std::atof(a.c_str()));
    else if (cmd == "text") return "text " + one_line(g_text);
    else if (cmd == "state") return state();
    else if (cmd == "quit") *quit = true;
    else ok = false;
    return ok ? "ok " + cmd : "no " + line;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || chdir(argv[2]) != 0) {
        std::fprintf(stderr, "usage: netplay_screens_driver LOBBY_URL FOLDER\n");
        return 2;
    }
    qnet_account_test_use_store(qnet_cred_store_memory_create(0));
    g_shared = argc > 3 ? argv[3] : argv[2];
    qarn_netplay_host_config desc = test_description();
    desc.path_resolve = [](void *, const char *file, char *out, size_t size) {
        return std::snprintf(out, size, "%s/%s", g_shared.c_str(), file) > 0 ? 1 : 0;
    };
    desc.rom_sha256 = "5a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de5";
    if (qarn_netplay_host_init(&desc) != 0) return 1;
    const QarnLauncherCNetplayCallbacks *t = qarn_netplay_host_callbacks();
    t->set_url(nullptr, argv[1]);
    qarn_moderation_load(".");
    launcher_model_init(&g_m, nullptr, nullptr, nullptr);
    g_m.netplay = t;
    g_m.netplay_available = 1;
    g_m.view = LAUNCHER_VIEW_NETPLAY_MODE;
    launcher_theme_for_game(&g_theme, "nes");
    qui::g_th = &g_theme;
    qui::g_settings_item_log = &g_items;
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 700);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetStyle().AntiAliasedLines = ImGui::GetStyle().AntiAliasedFill = false;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string pending;
    for (bool quit = false; !quit;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char buf[512];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; !quit && (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::printf("%s\n", run(line, &quit).c_str());
                std::fflush(stdout);
            }
        }
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    ImGui::DestroyContext();
    qarn_netplay_host_shutdown();
    return 0;
}

// One netplay host glue as its own process (the glue is one per process):
// the launcher's calls come as stdin lines, slot 5 runs every 3 ms, and the
// glue's state is printed as a JSON line whenever it changes; a filled
// launch record is printed whole. The player resumes from the credential
// given on the command line, held in the in-memory store.
//
// Usage: netplay_host_driver PLAYER_ID SECRET [MODS_ROOT IDENTITY IMAGE]
// With a catalog the game's mod operations are adapters over the real mod
// runtime and package transfers go over the scripted test link.
// Commands: url URL | connect | create NAME SEATS | join ID BIND | ready 0|1 |
// start | launch | leave | quit | mods (the room's mod rows) | download_all |
// lan NAME ENDPOINT [SEATS] (a LAN room) | list (the room rows) | rematch |
// auto ROLE ROOM (the unattended lobby test, stage lines on stdout) |
// status (slot 121's sentence, line breaks and quotes as '|') |
// link STATE (the scripted link's state) | queued (hex of the blocks the link
// was given, then forgotten) | feed HEX (a block the link will hand out)
// NETPLAY_HOST_DRIVER_LAN_FOLDER names the folder of the LAN lobby file;
// NETPLAY_HOST_DRIVER_LAN_SEATS sets lan_room_seats (the LAN-room variant).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"
#include "tests/net/game/netplay_host_fixture.h"
#include "tests/net/game/netplay_host_mod_adapters.h"
#include "tests/net/services/lobby_script_link.h"

namespace {

const QarnLauncherCNetplayCallbacks* t;

std::string state() {
    std::ostringstream o;
    o << "{\"signed\":" << qnet_account_state() << ",\"connected\":" << (t->connected(nullptr) && !t->connecting(nullptr))
      << ",\"in_lobby\":" << t->in_lobby(nullptr) << ",\"host\":" << t->is_host(nullptr)
      << ",\"members\":" << t->member_count(nullptr) << ",\"all_ready\":" << t->all_ready(nullptr)
      << ",\"pending\":" << t->launch_pending(nullptr) << ",\"lobby_id\":\"" << qnet_lobby_join_info()->lobby_id
      << "\",\"error\":\"" << t->last_error(nullptr) << "\",\"account_error\":\"" << qnet_account_error() << "\"}";
    return o.str();
}

std::string record(const QarnLauncherCNetplayLaunch& r) {
    std::ostringstream o;
    o << "{\"launch\":1,\"valid\":" << r.valid << ",\"local_slot\":" << r.local_slot << ",\"session_id\":" << r.session_id
      << ",\"seats\":" << r.seats << ",\"slots\":" << r.slots << ",\"mask\":" << r.occupied_mask
      << ",\"delay\":" << r.input_delay << ",\"prediction\":" << r.input_prediction << ",\"rollback\":" << r.rollback
      << ",\"relay\":" << r.relay << ",\"variant\":" << r.session_variant << ",\"input_player\":" << r.input_player
      << ",\"bind\":\"" << r.bind << "\",\"peer\":\"" << r.peer << "\",\"table\":[";
    for (int i = 0; i < 8; ++i) o << (i ? "," : "") << r.seat_table[i];
    o << "]}";
    return o.str();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string o;
    for (unsigned char c : bytes) {
        o += digits[c >> 4];
        o += digits[c & 15];
    }
    return o;
}

std::string unhex(const std::string& text) {
    std::string o;
    for (size_t i = 0; i + 1 < text.size(); i += 2) o += (char)std::stoi(text.substr(i, 2), nullptr, 16);
    return o;
}

std::string mod_rows() {
    std::ostringstream o;
    o << "{\"mods\":" << t->lobby_mods_count(nullptr) << ",\"missing\":" << t->lobby_mods_missing(nullptr)
      << ",\"can_download\":" << t->lobby_mods_can_download(nullptr) << ",\"rows\":[";
    QarnLauncherCNetplayLobbyMod row;
    for (int i = 0; t->lobby_mods_get(nullptr, i, &row); ++i)
        o << (i ? "," : "") << "{\"id\":\"" << row.package_id << "\",\"installed\":" << row.installed
          << ",\"status\":\"" << row.status << "\"}";
    o << "]}";
    return o.str();
}

std::string room_rows() {
    std::ostringstream o;
    o << "{\"rows\":[";
    QarnLauncherCNetplayLobby row;
    for (int i = 0, n = t->list_count(nullptr); i < n; ++i) {
        if (!t->list_get(nullptr, i, &row)) continue;
        o << (i ? "," : "") << "{\"id\":\"" << row.id << "\",\"name\":\"" << row.display_name
          << "\",\"players\":" << row.players << "}";
    }
    o << "]}";
    return o.str();
}

int lan_folder_path(void*, const char* file, char* out, size_t size) {
    const char* folder = std::getenv("NETPLAY_HOST_DRIVER_LAN_FOLDER");
    return std::snprintf(out, size, "%s/%s", folder && folder[0] ? folder : "/game", file) > 0 ? 1 : 0;
}

void run(const std::string& line, bool* quit) {
    std::istringstream in(line);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    int r = 0;
    if (cmd == "url") t->set_url(nullptr, a.c_str());
    else if (cmd == "connect") r = t->connect(nullptr);
    else if (cmd == "create") {
        char ep[64] = "";
        r = t->create(nullptr, a.c_str(), ep, nullptr, nullptr, 0, std::atoi(b.c_str()));
    } else if (cmd == "lan") {
        char ep[64];
        std::snprintf(ep, sizeof ep, "%s", b.c_str());
        r = t->create(nullptr, a.c_str(), ep, nullptr, nullptr, 1, c.empty() ? 2 : std::atoi(c.c_str()));
    } else if (cmd == "list") {
        std::printf("%s\n", room_rows().c_str());
    } else if (cmd == "rematch") {
        qarn_netplay_host_prepare_rematch();
    } else if (cmd == "join") r = t->join(nullptr, a.c_str(), nullptr, b.c_str());
    else if (cmd == "ready") r = t->set_ready(nullptr, a == "1");
    else if (cmd == "start") r = t->request_start(nullptr, nullptr);
    else if (cmd == "launch") {
        QarnLauncherCNetplayLaunch rec;
        r = t->fill_launch(nullptr, &rec);
        if (r) std::printf("%s\n", record(rec).c_str());
    } else if (cmd == "leave") t->leave(nullptr);
    else if (cmd == "mods") std::printf("%s\n", mod_rows().c_str());
    else if (cmd == "download_all") r = t->lobby_mods_download(nullptr);
    else if (cmd == "link") script_link().state = std::atoi(a.c_str());
    else if (cmd == "queued") {
        for (const std::string& b : script_link().queued) std::printf("{\"block\":\"%s\"}\n", hex(b).c_str());
        r = (int)script_link().queued.size();
        script_link().queued.clear();
    } else if (cmd == "feed") script_link().incoming.push_back(unhex(a));
    else if (cmd == "auto") {
        // The unattended lobby test; its stage lines (stderr) join stdout.
        dup2(1, 2);
        QarnLauncherCNetplayLaunch rec;
        r = qarn_netplay_host_auto_launch(a.c_str(), "", b.c_str(), 20000, &rec);
        if (r == 0) std::printf("%s\n", record(rec).c_str());
    } else if (cmd == "status") {
        char text[512];
        r = t->relay_status(nullptr, text, sizeof text);
        for (char* p = text; *p; ++p)
            if (*p == '\n' || *p == '"') *p = '|';
        std::printf("{\"status\":%d,\"text\":\"%s\"}\n", r, text);
    } else if (cmd == "quit") *quit = true;
    std::printf("{\"cmd\":\"%s\",\"result\":%d}\n", cmd.c_str(), r);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qnet_cred_store* store = qnet_cred_store_memory_create(0);
    if (store->store(store->self, "/game/netplay_secret", argv[1], argv[2]) != 0) return 2;
    qnet_account_test_use_store(store);
    qarn_netplay_host_config desc = test_description();
    desc.path_resolve = lan_folder_path;
    if (const char* seats = std::getenv("NETPLAY_HOST_DRIVER_LAN_SEATS")) desc.lan_room_seats = std::atoi(seats);
    static qarn_netplay_host_mod_ops ops;
    if (argc >= 6) {
        if (nes_mod_runtime_initialize_c(argv[3], "vorlen-2-usa", argv[4]) != 1) return 3;
        nes_mod_runtime_commit_c(argv[5]);
        ops = runtime_mod_ops();
        desc.mod_ops = &ops;
        script_link_install();
    }
    desc.rom_sha256 = "5a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de55a1c0de5";
    if (qarn_netplay_host_init(&desc) != 0) return 2;
    t = qarn_netplay_host_callbacks();
    std::string pending, last;
    bool quit = false;
    while (!quit) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 3) > 0) {
            char buf[65536];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, (size_t)n);
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos && !quit) {
                run(pending.substr(0, nl), &quit);
                pending.erase(0, nl + 1);
            }
        }
        t->pump(nullptr);
        std::string s = state();
        if (s != last) {
            std::printf("%s\n", s.c_str());
            std::fflush(stdout);
            last = s;
        }
    }
    qarn_netplay_host_shutdown();
    qnet_cred_store_memory_destroy(store);
    return 0;
}

// The network settings file "saves/netplay/network settings" under the
// working directory: "lobby_url=", "preferred_ip=" and "preferred_port="
// lines, each ended by a line feed, replaced whole through the atomic file
// layer (a write that fails leaves the old file and is not reported). The
// reader takes lines as a 320-byte line reader does and keeps only known
// keys with non-empty values, cut to their fields.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/core/launcher_text.h"
#include "launcher/screens/netplay_screens.h"
#include "platform/qarn_atomic_file.h"

namespace qui {

namespace {

constexpr const char *kSettingsDir = "saves/netplay";
constexpr const char *kSettingsPath = "saves/netplay/network settings";

}  // namespace

void np_save_network_settings(const LauncherModel *m) {
    std::error_code ignored;
    std::filesystem::create_directories(kSettingsDir, ignored);
    const std::string text = std::string("lobby_url=") + m->lobby_url + "\npreferred_ip=" +
                             (m->preferred_ip[0] ? m->preferred_ip : m->host_ip) + "\npreferred_port=" +
                             m->host_port + "\n";
    qarn_atomic_file_store(kSettingsPath, text.data(), text.size());
}

void np_parse_network_settings(LauncherModel *m, const char *text, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        // Lines as a 320-byte line reader takes them: at most 319 bytes or
        // through the line feed; the first LF, CR or NUL ends the text.
        const size_t start = pos;
        while (pos < size && pos - start < 319)
            if (text[pos++] == '\n') break;
        size_t end = start;
        while (end < pos && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') ++end;
        const std::string line(text + start, end - start);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.empty()) continue;
        if (key == "lobby_url") {
            safe_copy(m->lobby_url, value.c_str());
        } else if (key == "preferred_port") {
            safe_copy(m->host_port, value.c_str());
        } else if (key == "preferred_ip") {
            safe_copy(m->host_ip, value.c_str());
            safe_copy(m->preferred_ip, value.c_str());
        }
    }
}

bool np_load_network_settings(LauncherModel *m) {
    std::ifstream in(kSettingsPath, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    np_parse_network_settings(m, text.data(), text.size());
    return true;
}

}  // namespace qui

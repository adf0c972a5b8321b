// libFuzzer target: the room snapshot over member rows and lobby mods as the
// netplay services hand them over from peers. The input's lines are member
// rows ("slot flags name|missing list"), lobby mods ("+package|feature ids"),
// the provider's required files ("=package/feature|label|path|1" when the
// file passed its check) and the room ("!seats spectators base kind", kind
// above 0 offering the kind slot with kind - 1). Checks: the seat and
// spectator counts stay in range, the name lists are terminated within their
// sizes, the counts never exceed the seated players, the missing-file list
// has one entry per label and none that passed its check, a two-console room
// has more than three seats, and the labels text of every row's list is
// built without reading past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/screens/launcher_lobby.h"

namespace {

struct Input {
    std::vector<QarnLauncherCNetplayMember> members;
    std::vector<QarnLauncherCNetplayLobbyMod> mods;
    struct File {
        std::string package, feature;
        QarnLauncherCModResource r;
    };
    std::vector<File> files;
    int max_slots = 0, spectators = 0, base = 0, kind = 0;
};
Input g;

template <size_t N>
void put(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

std::pair<std::string, std::string> split(const std::string &s, char c) {
    const size_t at = s.find(c);
    return at == std::string::npos ? std::make_pair(s, std::string()) : std::make_pair(s.substr(0, at), s.substr(at + 1));
}

void parse(const std::string &input) {
    g = Input{};
    size_t at = 0;
    while (at < input.size() && g.members.size() < 40) {
        size_t nl = input.find('\n', at);
        if (nl == std::string::npos) nl = input.size();
        const std::string line = input.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) continue;
        if (line[0] == '!') {
            std::sscanf(line.c_str() + 1, "%d %d %d %d", &g.max_slots, &g.spectators, &g.base, &g.kind);
        } else if (line[0] == '+') {
            QarnLauncherCNetplayLobbyMod mod{};
            const auto [package, features] = split(line.substr(1), '|');
            put(mod.package_id, package);
            put(mod.feature_ids, features);
            put(mod.name, package);
            mod.installed = !package.empty() && package[0] != '-';
            g.mods.push_back(mod);
        } else if (line[0] == '=') {
            const auto [key, rest] = split(line.substr(1), '|');
            const auto [package, feature] = split(key, '/');
            const auto [label, tail] = split(rest, '|');
            const auto [path, checked] = split(tail, '|');
            Input::File f{package, feature, {}};
            put(f.r.label, label);
            put(f.r.path, path);
            f.r.verified = checked == "1";
            put(f.r.id, label);
            f.r.required = 1;
            g.files.push_back(f);
        } else {
            QarnLauncherCNetplayMember m{};
            int slot = 0;
            unsigned flags = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), "%d %x %n", &slot, &flags, &used) < 2) continue;
            const auto [name, missing] = split(line.substr(static_cast<size_t>(used)), '|');
            m.slot = slot;
            m.host = flags & 1;
            m.ready = (flags >> 1) & 1;
            m.local = (flags >> 2) & 1;
            m.spectator = (flags >> 3) & 1;
            m.mods_known = (flags >> 4) & 1;
            m.packages_missing = (flags >> 5) & 3;
            m.files_missing = (flags >> 7) & 3;
            m.latency_ms = static_cast<int32_t>(flags >> 9) - 1;
            put(m.name, name);
            put(m.missing_text, missing);
            g.members.push_back(m);
        }
    }
}

QarnLauncherCNetplayCallbacks table() {
    QarnLauncherCNetplayCallbacks np{};
    np.member_count = [](void *) -> int32_t { return static_cast<int32_t>(g.members.size()); };
    np.member_get = [](void *, int32_t i, QarnLauncherCNetplayMember *row) -> int32_t {
        *row = g.members[static_cast<size_t>(i)];
        return 1;
    };
    np.lobby_max_slots = [](void *) -> int32_t { return g.max_slots; };
    np.lobby_allow_spectators = [](void *) -> int32_t { return g.spectators != 0; };
    np.lobby_max_spectators = [](void *) -> int32_t { return g.spectators; };
    np.spectator_slot = [](void *, int32_t) -> int32_t { return g.base; };
    if (g.kind > 0) np.lobby_kind_get = [](void *) -> int32_t { return g.kind - 1; };
    np.lobby_mods_count = [](void *) -> int32_t { return static_cast<int32_t>(g.mods.size()); };
    np.lobby_mods_get = [](void *, int32_t i, QarnLauncherCNetplayLobbyMod *row) -> int32_t {
        *row = g.mods[static_cast<size_t>(i)];
        return 1;
    };
    return np;
}

QarnLauncherCModProvider provider() {
    QarnLauncherCModProvider p{};
    p.feature_resource_count = [](void *, const char *package, const char *feature) {
        int n = 0;
        for (const Input::File &f : g.files) n += f.package == package && f.feature == feature;
        return n;
    };
    p.feature_resource_get = [](void *, const char *package, const char *feature, int index,
                                QarnLauncherCModResource *out) {
        for (const Input::File &f : g.files)
            if (f.package == package && f.feature == feature && index-- == 0) {
                *out = f.r;
                return 1;
            }
        return 0;
    };
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    parse(std::string(reinterpret_cast<const char *>(data), size));
    static LauncherModel model;
    static bool ready = false;
    if (!ready) {
        launcher_model_init(&model, nullptr, nullptr, nullptr);
        ready = true;
    }
    model.room_max_players = 0;
    const QarnLauncherCNetplayCallbacks np = table();
    const QarnLauncherCModProvider p = provider();
    model.netplay = &np;
    model.mod_provider = &p;
    qui::LobbySnapshot s;
    qui::np_lobby_snapshot(&model, &np, &s);
    if (s.seat_count < 2 || s.seat_count > 8 || s.spectator_capacity < 0 || s.spectator_capacity > 4) std::abort();
    if (s.seated < 0 || s.seated > s.seat_count || s.waiting_count > s.seated || s.files_count > s.seated) std::abort();
    if (!std::memchr(s.waiting_names, 0, sizeof s.waiting_names) || !std::memchr(s.files_text, 0, sizeof s.files_text) ||
        !std::memchr(s.local_files_text, 0, sizeof s.local_files_text))
        std::abort();
    std::set<std::string> labels;
    for (const qui::LobbyMissingFile &f : qui::lobby_local_missing_files(&model, &np))
        if (!labels.insert(f.resource.label).second || f.resource.verified) std::abort();
    if (static_cast<int>(labels.size()) != s.local_files_count) std::abort();
    if (s.two_consoles && s.seat_count <= 3) std::abort();
    for (const QarnLauncherCNetplayMember &m : g.members) (void)qui::lobby_files_labels(&model, m.missing_text);
    qui::np_lobby_max_peer_rtt_ms(&np);
    return 0;
}

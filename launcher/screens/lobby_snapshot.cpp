// One consistent picture of the current room, rebuilt from zero by every
// caller on every frame from the netplay table's member rows: seats by wire
// slot, spectator places, who the match waits for, who still lacks files,
// and what this machine still has to select. Also the files this machine
// lacks for the lobby's mods, the worst peer latency and the guess of the
// local player's seat. Nothing is kept between calls.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

// The room flags the shell, the room and the script share.
LobbyRoomState g_lobby{};

namespace {

// Appends ", " and piece to a fixed buffer, cutting at its end.
void append_listed(char *buf, size_t size, const char *piece) {
    // The buffer must already be a terminated string; np_lobby_snapshot sees to that by zeroing
    // the struct first. An empty buffer gets no separator, so adding A and then B gives "A, B".
    // Joining in a separate string avoids copying the buffer onto itself.
    const size_t len = std::strlen(buf);
    std::string joined = std::string(buf, len) + (len ? ", " : "") + piece;
    safe_copy(buf, size, joined.c_str());
}

// Asks the table first, then the model's stored room size, then the launcher's default for a LAN
// or other room. The result lies between 2 and 8, since the snapshot stores players only in slots
// 0 to 7.
int seat_count_of(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    void *u = np->user_data;
    const int reported = np->lobby_max_slots ? np->lobby_max_slots(u) : 0;
    // A report of 0 or 1 counts as no answer. The model stores the uncapped number while the
    // caller gets the capped one: a report of 12 stores 12 and returns 8.
    if (reported > 1) {
        m->room_max_players = reported;
        return std::min(reported, 8);
    }
    const int n = m->room_max_players > 0 ? m->room_max_players
                                          : launcher_model_netplay_room_max_players(m, g_lobby.in_lan_room ? 1 : 0);
    return n > 1 ? std::min(n, 8) : 2;
}

// The required resources of one feature, in the provider's order.
template <typename Fn>
void each_required_resource(const QarnLauncherCModProvider *p, const char *package, const char *feature, Fn fn) {
    // Both resource callbacks are called unchecked, so callers test has_resource_slots first.
    // Entries that cannot be read or are not required are skipped without ending the walk.
    const int n = p->feature_resource_count(p->user, package, feature);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (!p->feature_resource_get(p->user, package, feature, i, &r) || !r.required) continue;
        fn(r);
    }
}

// A room of more than three seats is a two-console room when the table says
// its kind is 1; a table that tells no kind but offers the choice counts as
// one. A table that reports kind 0 keeps a standard room standard.
uint8_t two_console_room(const QarnLauncherCNetplayCallbacks *np, int seats) {
    if (seats <= 3) return 0;
    if (np->lobby_kind_get) return np->lobby_kind_get(np->user_data) == 1;
    return np->lobby_kind_available && np->lobby_kind_available(np->user_data) != 0;
}

bool has_resource_slots(const QarnLauncherCModProvider *p) {
    return p && p->feature_resource_count && p->feature_resource_get;
}

}  // namespace

// Walks the lobby's mods, each mod's features and each feature's required resources, and collects
// those not yet verified. If the provider or the table lacks a needed callback, the list comes
// back empty.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    std::vector<LobbyMissingFile> out;
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!np || !has_resource_slots(p) || !np->lobby_mods_count || !np->lobby_mods_get) return out;
    const int count = np->lobby_mods_count(np->user_data);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCNetplayLobbyMod mod;
        std::memset(&mod, 0, sizeof mod);
        if (!np->lobby_mods_get(np->user_data, i, &mod) || !mod.installed || !mod.feature_ids[0]) continue;
        // The length is limited to the field's size, so a list that fills the whole field without
        // a terminator is not read past its end.
        std::string list(mod.feature_ids, strnlen(mod.feature_ids, sizeof mod.feature_ids));
        size_t start = 0;
        // The comparison includes the size itself so that the last piece is handled. For "a,b" the
        // pieces start at 0 and 2, then start becomes 4 and the loop ends. Empty pieces are
        // skipped.
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            const std::string feature = list.substr(start, end - start);
            start = end + 1;
            if (feature.empty()) continue;
            each_required_resource(p, mod.package_id, feature.c_str(), [&](const QarnLauncherCModResource &r) {
                if (r.verified) return;  // in place and checked; a chosen file that failed its check is missing
                // Two features that need a file with the same label list it once, under the
                // package and feature found first. The return leaves only the lambda, and the walk
                // goes on.
                for (const LobbyMissingFile &f : out)
                    if (std::strcmp(f.resource.label, r.label) == 0) return;
                out.push_back(LobbyMissingFile{mod.package_id, feature, mod.name, r});
            });
        }
    }
    return out;
}

// Takes entries of the form package/feature separated by semicolons and returns the labels of
// their required files, joined by commas. Repeated labels appear once, in order of first
// appearance. A null list gives an empty string.
std::string lobby_files_labels(const LauncherModel *m, const char *list) {
    std::vector<std::string> labels;
    auto add = [&](const std::string &label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    };
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    const std::string text = list ? list : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const size_t slash = entry.find('/');
        // Only the first slash divides package from feature. An entry without one cannot be looked
        // up and is dropped.
        if (entry.empty() || slash == std::string::npos) continue;
        const std::string package = entry.substr(0, slash), feature = entry.substr(slash + 1);
        bool found = false;
        if (has_resource_slots(p) && p->feature_resource_count(p->user, package.c_str(), feature.c_str()) > 0)
            each_required_resource(p, package.c_str(), feature.c_str(), [&](const QarnLauncherCModResource &r) {
                found = true;
                add(r.label);
            });
        // If this machine's provider knows no required file for the entry, the feature's own id is
        // listed, so the member's need still shows up.
        if (!found) add(feature);
    }
    std::string joined;
    for (const std::string &l : labels) joined += (joined.empty() ? "" : ", ") + l;
    return joined;
}

void np_lobby_snapshot(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, LobbySnapshot *s) {
    // The struct must stay plain data for this to be valid. The counters, the taken flags and the
    // joined texts below all rely on starting at zero.
    std::memset(s, 0, sizeof *s);
    void *u = np->user_data;
    s->is_host = np->is_host && np->is_host(u) != 0;
    const int members = np->member_count ? np->member_count(u) : 0;
    s->seat_count = seat_count_of(m, np);
    if (np->lobby_allow_spectators && np->lobby_allow_spectators(u)) {
        s->spectator_capacity = np->lobby_max_spectators ? std::clamp(np->lobby_max_spectators(u), 0, 4) : 0;
        s->spectator_base = np->spectator_slot ? np->spectator_slot(u, 0) : 0;
        // Spectator places are counted from the base slot. Without a positive base they cannot be
        // told from player seats, so the capacity becomes 0 and spectator rows are dropped below.
        if (s->spectator_base <= 0) s->spectator_capacity = 0;
    }
    for (int i = 0; np->member_get && i < members; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        if (!np->member_get(u, i, &row)) continue;
        // A row without a name is stored but counts as an open place, so having a row does not
        // mean the seat is taken.
        const uint8_t taken = row.name[0] != 0;
        if (row.spectator) {
            // With base 8, a spectator in slot 10 goes to place 2. Places outside the capacity are
            // skipped, which also keeps the array index in range.
            const int place = row.slot - s->spectator_base;
            if (place < 0 || place >= s->spectator_capacity) continue;
            s->spectators[place] = row;
            s->spectator_taken[place] = taken;
        } else if (row.slot >= 0 && row.slot < 8) {
            s->seats[row.slot] = row;
            s->seat_taken[row.slot] = taken;
        }
    }
    // Runs after all rows are placed, so the names come out in seat order and not in the table's
    // order. The host counts as seated but is never waited for.
    for (int i = 0; i < s->seat_count; ++i) {
        if (!s->seat_taken[i]) continue;
        ++s->seated;
        const QarnLauncherCNetplayMember &r = s->seats[i];
        if (r.host) continue;
        // Only other members are listed here; the local machine's files are collected separately
        // below, straight from the provider.
        if (r.mods_known && !r.local && r.packages_missing == 0 && r.files_missing > 0) {
            ++s->files_count;
            char entry[256];
            std::snprintf(entry, sizeof entry, "%s (%s)", r.name, lobby_files_labels(m, r.missing_text).c_str());
            append_listed(s->files_text, sizeof s->files_text, entry);
        }
        // Missing files alone do not put a member in this list. A ready member with all packages
        // but one missing file appears only in the files list, while one who is also not ready
        // appears in both.
        if (!r.ready || (r.mods_known && r.packages_missing > 0)) {
            ++s->waiting_count;
            append_listed(s->waiting_names, sizeof s->waiting_names, r.name);
        }
    }
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np);
    s->local_files_count = static_cast<int32_t>(files.size());
    for (const LobbyMissingFile &f : files) append_listed(s->local_files_text, sizeof s->local_files_text, f.resource.label);
    s->local_not_ready = !launcher_model_can_launch(m);
    s->two_consoles = two_console_room(np, s->seat_count);
}

// Builds a full snapshot and copies out a few values, so the footer follows the same counting
// rules as the room. The model is not const because the snapshot may store the room size in it.
void np_lobby_footer_facts(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, LobbyFooterFacts *out) {
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    *out = LobbyFooterFacts{};
    out->is_host = s.is_host;
    out->seated = s.seated;
    out->local_not_ready = s.local_not_ready;
    out->local_files_count = s.local_files_count;
    out->waiting_count = s.waiting_count;
    out->files_count = s.files_count;
}

// The maximum starts at 0, so a negative latency never counts: peers at -1 and 40 give 40, and a
// lone peer at -1 gives 0. The local row is left out.
int np_lobby_max_peer_rtt_ms(const QarnLauncherCNetplayCallbacks *np) {
    if (!np || !np->member_count || !np->member_get) return 0;
    int worst = 0;
    const int n = np->member_count(np->user_data);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        if (np->member_get(np->user_data, i, &row) && !row.local) worst = std::max(worst, static_cast<int>(row.latency_ms));
    }
    return worst;
}

// Tries the row marked local first, then a row with the player's name, and falls back to seat 0. A
// result of 0 can therefore mean either the first seat or that nothing matched.
int np_guess_local_seat(const LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m && m->netplay_available ? m->netplay : nullptr;
    if (!np || !np->member_count || !np->member_get) return 0;
    const int n = np->member_count(np->user_data);
    // A negative slot carries no seat number, so the row's position in the table is used in its
    // place.
    auto seat_of = [](const QarnLauncherCNetplayMember &r, int i) { return r.slot >= 0 ? r.slot : i; };
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        if (np->member_get(np->user_data, i, &row) && row.local) return seat_of(row, i);
    }
    // The name in the settings comes before the table's own. The comparison below is exact,
    // including case, and the first matching row wins.
    const char *name = m->settings.player_name;
    if (!name[0] && np->player_name) name = np->player_name(np->user_data);
    if (!name || !name[0]) return 0;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayMember row;
        std::memset(&row, 0, sizeof row);
        if (np->member_get(np->user_data, i, &row) && std::strcmp(row.name, name) == 0) return seat_of(row, i);
    }
    return 0;
}

}  // namespace qui

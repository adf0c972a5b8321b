// Mods and match caps of the netplay host glue: the caps a host publishes,
// the room's caps as a player sees them, the guest's adoption of the host's
// mod set and the launch readiness it gives, the room's mod rows with the
// download-all queue, the offer this player announces, the host's watch of
// its own configuration and the once-per-connection desync report.
// Sets travel on one line (';' between entries) and are handled here as one
// entry per line; both forms are bounded and always terminated.
#include <cstring>
#include <string>

#include "net/game/qarn_netplay_host_internal.h"

namespace {

// Keeps the mods of a room's players in step, with the host's configuration as the model. A host
// builds caps in qarn_netplay_default_caps, and a watch step republishes them when its
// configuration changes. A guest reads them back through qnh_room_caps, adopts the set in
// qnh_mod_set_sync_step and is tested by qnh_room_mods_ready before a launch. Missing packages go
// through a queue that requests one transfer at a time. The state in g_m remembers what was last
// published, adopted and offered, so the repeated pump steps act on changes only.
struct mods_state {
    char published_set[1024];
    char adopted_set[512];
    int adopt_failed;             // the last adoption of adopted_set failed
    std::string adopt_installed;  // the installed packages when it failed
    char dl_id[16][96];
    char dl_ver[16][32];
    int dl_n, dl_next;
    int offer_calls, offer_primed;
    char offer_text[4640];
    int desync_reported;
};
mods_state g_m;

// The context pointer for mod operations, null when the build has none.
void* mu() { return g_qnh.mods ? g_qnh.mods->user_data : nullptr; }

// Rows are filled by outside code, so each text is cut at its last byte before it is read as a
// string.
void terminate_row(qnet_lobby_mod_pkg* r) {
    r->id[sizeof r->id - 1] = 0;
    r->ver[sizeof r->ver - 1] = 0;
    r->n[sizeof r->n - 1] = 0;
    r->f[sizeof r->f - 1] = 0;
    r->nf[sizeof r->nf - 1] = 0;
}

// A LAN room takes precedence: while one is active, the online lobby does not count as the current
// room.
int in_online_room() { return qnet_lobby_in_lobby() && !qnh_lan_active(); }

// The plan row of the room's caps at index, with the caps; 0 when invalid.
int room_plan_row(int index, qnet_lobby_match_caps* caps) {
    if (!qnh_room_caps(caps) || !caps->valid) return 0;
    // The count comes from the host and is held to the 16 rows this code works with. A count of 20
    // makes index 15 the last valid one, and a negative count makes none valid.
    int n = caps->mod_plan_count < 0 ? 0 : caps->mod_plan_count > 16 ? 16 : caps->mod_plan_count;
    return index >= 0 && index < n;
}

int lobby_mod_row(int index, QarnLauncherCNetplayLobbyMod* row) {
    // The caps live in static storage and are read afresh on each call, so the row handed out is a
    // copy and does not point into them.
    static qnet_lobby_match_caps caps;
    std::memset(row, 0, sizeof *row);
    if (!room_plan_row(index, &caps)) return 0;
    qnet_lobby_mod_pkg& p = caps.mod_plan[index];
    terminate_row(&p);
    qnh_copy(row->package_id, sizeof row->package_id, p.id);
    qnh_copy(row->version, sizeof row->version, p.ver);
    qnh_copy(row->feature_ids, sizeof row->feature_ids, p.f);
    // The host's display name is used first, or the id if it sent none; an installed package
    // replaces it with its local name further down.
    qnh_copy(row->name, sizeof row->name, p.n[0] ? p.n : p.id);
    caps.mod_set[sizeof caps.mod_set - 1] = 0;
    qarn_netplay_features_text(caps.mod_set, p.id, row->plan_lines, sizeof row->plan_lines);
    row->builtin = 0;  // the room's plan does not say which mods ship with the game
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m || !m->have_package) {
        qnh_copy(row->status, sizeof row->status, "this build has no mod support");
        return 1;
    }
    char name[64] = {0};
    if (m->have_package(mu(), p.id, nullptr, name, sizeof name) > 0) {
        row->installed = 1;
        name[sizeof name - 1] = 0;
        if (name[0]) qnh_copy(row->name, sizeof row->name, name);
        // A second query with the host's version finds out whether the installed one differs. Such
        // a row still counts as installed, so it is neither missing nor queued for download, and
        // only its status tells.
        if (p.ver[0] && m->have_package(mu(), p.id, p.ver, nullptr, 0) == 0)
            std::snprintf(row->status, sizeof row->status, "host runs %s; you have another version", p.ver);
    } else {
        qnh_copy(row->status, sizeof row->status, "not installed");
    }
    return 1;
}

// The installed packages as "id@version;" text (empty without the operation).
std::string installed_text() {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m || !m->installed_rows) return "";
    static qnet_lobby_mod_pkg rows[16];
    int n = m->installed_rows(mu(), rows, 16);
    std::string text;
    for (int i = 0; i < n && i < 16; ++i) {
        terminate_row(&rows[i]);
        text += std::string(rows[i].id) + "@" + rows[i].ver + ";";
    }
    return text;
}

int can_download() {
    // Downloads come from the room's host through the online lobby, so a guest there with a known
    // host is the only one who may ask.
    return g_qnh.mods && g_qnh.mods->install && !qnh_lan_active() && qnet_lobby_in_lobby() && !qnet_lobby_is_host() &&
           qnet_lobby_host_player_id()[0];
}

int32_t cb_need_mods_count(void*) { return qnet_lobby_need_mods_count(); }

int32_t cb_need_mods_get(void*, int32_t index, QarnLauncherCNetplayNeedMod* row) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    const qnet_lobby_mod_pkg* p = qnet_lobby_need_mods_get(index);
    if (!p) return 0;
    qnh_copy(row->package_id, sizeof row->package_id, p->id);
    qnh_copy(row->version, sizeof row->version, p->ver);
    qnh_copy(row->name, sizeof row->name, p->n[0] ? p->n : p->id);
    return 1;
}

void cb_mod_xfer_cancel(void*) { qnet_lobby_mod_cancel(); }
int32_t cb_mod_xfer_progress(void*) { return qnet_lobby_mod_progress(); }

int32_t cb_mod_xfer_failed(void*, char* out, int32_t size) {
    return out && size > 0 ? qnet_lobby_mod_failed(out, (size_t)size) : 0;
}

int32_t cb_push_match_caps(void*) { return qnh_push_match_caps(); }

int32_t cb_lobby_mods_count(void*) {
    qnet_lobby_match_caps caps;
    if (!qnh_room_caps(&caps) || !caps.valid) return 0;
    // The same bounds as in room_plan_row, so each index below this count is a valid row.
    return caps.mod_plan_count < 0 ? 0 : caps.mod_plan_count > 16 ? 16 : caps.mod_plan_count;
}

int32_t cb_lobby_mods_get(void*, int32_t index, QarnLauncherCNetplayLobbyMod* row) {
    return row ? lobby_mod_row(index, row) : 0;
}

int32_t cb_lobby_mods_missing(void*) {
    int missing = 0;
    QarnLauncherCNetplayLobbyMod row;
    for (int i = 0, n = cb_lobby_mods_count(nullptr); i < n; ++i)
        missing += lobby_mod_row(i, &row) && !row.installed;
    return missing;
}

int32_t cb_lobby_mods_can_download(void*) { return can_download(); }

int32_t cb_lobby_mods_download(void*) {
    if (!can_download()) return -1;
    // A new request rebuilds the queue from the rows missing now and drops what was left of an
    // earlier one.
    g_m.dl_n = g_m.dl_next = 0;
    QarnLauncherCNetplayLobbyMod row;
    for (int i = 0, n = cb_lobby_mods_count(nullptr); i < n && g_m.dl_n < 16; ++i) {
        if (!lobby_mod_row(i, &row) || row.installed) continue;
        qnh_copy(g_m.dl_id[g_m.dl_n], sizeof g_m.dl_id[0], row.package_id);
        qnh_copy(g_m.dl_ver[g_m.dl_n], sizeof g_m.dl_ver[0], row.version);
        ++g_m.dl_n;
    }
    if (g_m.dl_n == 0) return -1;
    qnh_log("netplay: downloading all %d missing mod(s) from the host", g_m.dl_n);
    // The first transfer starts at once unless one is running; qnh_mods_pump_queue requests the
    // rest as the line becomes free.
    if (!qnet_lobby_mod_in_flight()[0]) qnh_mods_pump_queue();
    return 0;
}

int32_t cb_lobby_mods_download_one(void*, int32_t index) {
    qnet_lobby_match_caps caps;
    if (!room_plan_row(index, &caps) || !can_download()) return -1;
    terminate_row(&caps.mod_plan[index]);
    // This goes straight to the lobby and leaves the download-all queue as it is.
    return qnet_lobby_mod_request(caps.mod_plan[index].id, caps.mod_plan[index].ver);
}

int32_t cb_lobby_mods_progress_one(void*, int32_t index) {
    qnet_lobby_match_caps caps;
    if (!room_plan_row(index, &caps)) return -1;
    const char* flying = qnet_lobby_mod_in_flight();
    terminate_row(&caps.mod_plan[index]);
    // There is one progress value, for the transfer in flight, so a row for another package
    // answers -1.
    if (!flying[0] || std::strcmp(flying, caps.mod_plan[index].id) != 0) return -1;
    return qnet_lobby_mod_progress();
}

void host_watch_step() {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m || !m->effective_set) return;
    int hosting = qnh_lan_is_host() || (in_online_room() && qnet_lobby_is_host());
    if (!hosting) {
        // Forgetting the text outside a hosted room makes the next room publish its configuration
        // again.
        g_m.published_set[0] = 0;
        return;
    }
    char set[1024] = {0};
    int len = m->effective_set(mu(), set, sizeof set);
    set[sizeof set - 1] = 0;
    // An empty, failed or overlong result is ignored, and the last published text stays the one to
    // compare with.
    if (len < 1 || len > 1023 || std::strcmp(set, g_m.published_set) == 0) return;
    // The text is recorded before the push, so one change leads to one push.
    qnh_copy(g_m.published_set, sizeof g_m.published_set, set);
    qnh_log("netplay: mod configuration changed - republishing to the lobby");
    qnh_push_match_caps();
}

void desync_step() {
    if (!qnet_lobby_connected()) {
        // Losing the connection re-arms the report, which gives at most one report per connection.
        g_m.desync_reported = 0;
        return;
    }
    if (g_m.desync_reported || !g_qnh.h.last_fork) return;
    uint32_t tick = 0, local = 0, peer = 0;
    const char* part = nullptr;
    if (!g_qnh.h.last_fork(g_qnh.h.user_data, &tick, &part, &local, &peer)) return;
    char mods[512] = {0};
    if (g_qnh.mods && g_qnh.mods->exemptions) {
        g_qnh.mods->exemptions(mu(), mods, sizeof mods);
        mods[sizeof mods - 1] = 0;
        // The report carries the exemptions on one line: "a\nb\n" becomes "a;b" once the last
        // separator is cut off below.
        for (char* p = mods; *p; ++p)
            if (*p == '\n') *p = ';';
        size_t n = std::strlen(mods);
        if (n && mods[n - 1] == ';') mods[n - 1] = 0;
    }
    const char* name = part ? part : "?";
    qnet_lobby_desync_report report = {tick, name, local, peer, qnet_lobby_is_host(), mods};
    // Marked before sending, so a report that fails is not sent again on each pump.
    g_m.desync_reported = 1;
    if (qnet_lobby_report_desync(&report) == 0)
        qnh_log("netplay: reported a state fork at tick %u (%s), local %08x vs peer %08x -- this records that the "
                "two peers DIFFERED, not who was wrong",
                tick, name, local, peer);
}

}  // namespace

void qnh_mods_reset(void) { g_m = mods_state(); }

void qnh_fill_mods(QarnLauncherCNetplayCallbacks* t) {
    t->need_mods_count = cb_need_mods_count;
    t->need_mods_get = cb_need_mods_get;
    t->mod_xfer_cancel = cb_mod_xfer_cancel;
    t->mod_xfer_progress = cb_mod_xfer_progress;
    t->mod_xfer_failed = cb_mod_xfer_failed;
    t->push_match_caps = cb_push_match_caps;
    t->lobby_mods_count = cb_lobby_mods_count;
    t->lobby_mods_get = cb_lobby_mods_get;
    t->lobby_mods_missing = cb_lobby_mods_missing;
    t->lobby_mods_download = cb_lobby_mods_download;
    t->lobby_mods_can_download = cb_lobby_mods_can_download;
    t->lobby_mods_download_one = cb_lobby_mods_download_one;
    t->lobby_mods_progress_one = cb_lobby_mods_progress_one;
}

void qarn_netplay_default_caps(const void* ctx, qnet_lobby_match_caps* caps) {
    std::memset(caps, 0, sizeof *caps);
    caps->valid = 1;
    caps->rollback = g_qnh.rollback != 0;
    caps->session_variant = g_qnh.session_variant;
    caps->input_delay = qnh_clamp_delay(g_qnh.input_delay);
    caps->input_prediction = qnh_map_prediction(g_qnh.input_prediction);
    if (g_qnh.h.fill_caps) {
        // The game's hook may change the values set so far, so delay and prediction go through
        // their limits once more. The fields below are written after the hook and therefore
        // override whatever it put there.
        g_qnh.h.fill_caps(g_qnh.h.user_data, ctx, caps);
        caps->input_delay = qnh_clamp_delay(caps->input_delay);
        caps->input_prediction = qnh_map_prediction(caps->input_prediction);
    }
    caps->force_turn = g_qnh.force_turn != 0;
    caps->force_input_relay = g_qnh.force_input_relay != 0;
    caps->relay_host = qnet_lobby_relay_host_pref() != 0;
    caps->relay_via_ice = qnet_lobby_relay_via_ice() != 0;
    // The mod fields start empty and are filled only from the mod operations; a build without them
    // publishes no plan.
    caps->mod_set[0] = caps->mod_cosmetic_allow[0] = 0;
    caps->mod_plan_count = 0;
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m) {
        qnh_log("netplay: publishing mod plan (none) - this build has no mod support");
        return;
    }
    qnh_copy(caps->mod_cosmetic_allow, sizeof caps->mod_cosmetic_allow, g_qnh.h.cosmetic_allow);
    if (m->set_cosmetic_allow) m->set_cosmetic_allow(mu(), caps->mod_cosmetic_allow);
    if (m->plan_rows) {
        int n = m->plan_rows(mu(), caps->mod_plan, 16);
        // A failed or empty plan counts as no rows, and the count is held to the 16 rows the
        // operation was given room for.
        caps->mod_plan_count = n <= 0 ? 0 : n > 16 ? 16 : n;
        for (int i = 0; i < caps->mod_plan_count; ++i) terminate_row(&caps->mod_plan[i]);
    }
    if (m->effective_set) {
        char set[1024] = {0};
        int len = m->effective_set(mu(), set, sizeof set);
        set[sizeof set - 1] = 0;
        // A set too long for the line leaves mod_set empty, while the plan rows are still
        // published. A result of 1 means there is no set and is no failure.
        if (len >= 1 && len <= 1023 &&
            qarn_netplay_mod_set_to_wire(set, caps->mod_set, sizeof caps->mod_set) < 0)
            qnh_log("netplay: mod set too long to publish; guests will be asked to match it at launch instead");
    }
    if (caps->mod_plan_count == 0) {
        qnh_log("netplay: publishing mod plan (none) - vanilla match");
        return;
    }
    qnh_log("netplay: publishing mod plan (%d package(s)) - peers may join without these, but the match will not "
            "start until they have them",
            caps->mod_plan_count);
    for (int i = 0; i < caps->mod_plan_count; ++i)
        qnh_log("netplay:   requires %s@%s [%s]", caps->mod_plan[i].id, caps->mod_plan[i].ver, caps->mod_plan[i].f);
}

int qnh_push_match_caps(void) {
    // A LAN host publishes through its room, which refills the mod set itself; only an online host
    // builds full caps here.
    if (qnh_lan_is_host()) return qnh_lan_push_caps();
    if (!qnet_lobby_in_lobby() || !qnet_lobby_is_host()) return qnet_lobby_is_host();
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(nullptr, &caps);
    return qnet_lobby_set_match_caps(&caps);
}

int qnh_room_caps(qnet_lobby_match_caps* out) {
    // The result is zeroed first, so a caller that gets 0 without a room holds empty caps and no
    // leftovers.
    std::memset(out, 0, sizeof *out);
    if (qnh_lan_active()) return qnh_lan_room_caps(out);
    const qnet_lobby_match_caps* caps = qnet_lobby_in_lobby() ? qnet_lobby_match_caps_get() : nullptr;
    if (!caps) return 0;
    *out = *caps;
    return 1;
}

void qnh_mod_set_sync_step(void) {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m) return;
    int online = in_online_room();
    // A host, or a player in no room, has nobody to follow, so the memory of an adopted set is
    // dropped and the next host's set is tried afresh. Outside an online room the cosmetic
    // allowance is lifted too.
    if (qnh_lan_is_host() || (!qnh_lan_is_guest() && (!online || qnet_lobby_is_host()))) {
        g_m.adopted_set[0] = 0;
        g_m.adopt_failed = 0;
        if (!online && m->set_cosmetic_allow) m->set_cosmetic_allow(mu(), nullptr);
        return;
    }
    qnet_lobby_match_caps caps;
    if (!qnh_room_caps(&caps) || !caps.valid) return;
    // A package installed since a failed adoption (a download from the
    // host) makes the same host set worth one more try.
    if (g_m.adopt_failed && installed_text() != g_m.adopt_installed) {
        g_m.adopt_failed = 0;
        g_m.adopted_set[0] = 0;
    }
    caps.mod_set[sizeof caps.mod_set - 1] = 0;
    caps.mod_cosmetic_allow[sizeof caps.mod_cosmetic_allow - 1] = 0;
    // Passed on before the comparison below, so a change of the cosmetic list alone takes effect
    // even when the mod set is the same.
    if (m->set_cosmetic_allow) m->set_cosmetic_allow(mu(), caps.mod_cosmetic_allow);
    // The stored text also covers a set whose adoption failed, which keeps the pump from trying
    // and logging the same failure on each call.
    if (!caps.mod_set[0] || std::strcmp(caps.mod_set, g_m.adopted_set) == 0) return;
    char set[1024];
    if (qarn_netplay_mod_set_from_wire(caps.mod_set, set, sizeof set) != 0) return;
    char reason[160] = {0};
    // A check result of 0 means that the local configuration already matches, so there is nothing
    // to adopt.
    if (m->check_set && m->check_set(mu(), set, reason, sizeof reason) == 0) return;
    // Recorded before the attempt, whatever its outcome; the installed-packages test above is what
    // clears it after a failure.
    qnh_copy(g_m.adopted_set, sizeof g_m.adopted_set, caps.mod_set);
    std::memset(reason, 0, sizeof reason);
    if (m->adopt_set && m->adopt_set(mu(), set, reason, sizeof reason) == 0) {
        g_m.adopt_failed = 0;
        qnh_log("netplay: matched the host's mod configuration:\n%s", set);
        // Adoption also marks this player ready, but only in an online room, where the lobby keeps
        // that state.
        if (online) qnet_lobby_set_ready(1);
        return;
    }
    g_m.adopt_failed = 1;
    // Keeps what was installed at the time of the failure, so that a package added later can be
    // noticed.
    g_m.adopt_installed = installed_text();
    reason[sizeof reason - 1] = 0;
    qnh_log("netplay: cannot match the host's mod set: %s", reason[0] ? reason : "(no reason given)");
}

int qnh_room_mods_ready(void) {
    qnet_lobby_match_caps caps;
    // A room without valid caps or without a mod set asks for nothing, so it counts as ready.
    if (!qnh_room_caps(&caps) || !caps.valid) return 1;
    caps.mod_set[sizeof caps.mod_set - 1] = 0;
    if (!caps.mod_set[0]) return 1;
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!m || !m->check_set) {
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "mods_unsupported");
        return 0;
    }
    char set[1024], reason[160] = {0};
    // The set must both unpack and match; a line that does not fit the buffer is treated like a
    // mismatch.
    if (qarn_netplay_mod_set_from_wire(caps.mod_set, set, sizeof set) == 0 &&
        m->check_set(mu(), set, reason, sizeof reason) == 0)
        return 1;
    qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "mod_set_mismatch");
    return 0;
}

void qnh_mods_pump_queue(void) {
    // All entries have been requested, so the queue returns to its empty state. The last transfer
    // may still be running.
    if (g_m.dl_n > 0 && g_m.dl_next >= g_m.dl_n) {
        g_m.dl_n = g_m.dl_next = 0;
        return;
    }
    if (g_m.dl_next >= g_m.dl_n || qnet_lobby_mod_in_flight()[0]) return;
    const char* id = g_m.dl_id[g_m.dl_next];
    int r = qnet_lobby_mod_request(id, g_m.dl_ver[g_m.dl_next]);
    // The entry is passed once the request is accepted. With three queued, the first logs 1/3 and
    // dl_next becomes 1. On -2 it stays in place for the next pump, and any other error drops the
    // rest of the queue.
    if (r == 0) {
        qnh_log("netplay: download-all %d/%d: %s", g_m.dl_next + 1, g_m.dl_n, id);
        ++g_m.dl_next;
    } else if (r != -2) {
        qnh_log("netplay: download-all stopped at %s", id);
        g_m.dl_n = g_m.dl_next = 0;
    }
}

void qnh_mods_pump_watch_adopt_desync(void) {
    // A host publishes its own change before the adoption step runs; that step then leaves a host
    // alone, while a guest skips the watch and adopts.
    host_watch_step();
    qnh_mod_set_sync_step();
    desync_step();
}

int qarn_netplay_mod_offer_supplier(qnet_lobby_mod_pkg* rows, int capacity, void*) {
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (!rows || capacity < 1 || !m || !m->installed_rows) return 0;
    static qnet_lobby_mod_pkg got[16];
    std::memset(got, 0, sizeof got);
    int n = m->installed_rows(mu(), got, 16);
    n = n < 0 ? 0 : n > 16 ? 16 : n;
    int out = 0;
    for (int i = 0; i < n && out < capacity; ++i) {
        terminate_row(&got[i]);
        int seen = 0;
        // A package installed in several versions is offered once, by the first row found. Skipped
        // duplicates use up no output row.
        for (int j = 0; j < out && !seen; ++j) seen = std::strcmp(rows[j].id, got[i].id) == 0;
        if (seen) continue;
        qnet_lobby_mod_pkg& r = rows[out++];
        std::memset(&r, 0, sizeof r);
        qnh_copy(r.id, sizeof r.id, got[i].id);
        qnh_copy(r.ver, sizeof r.ver, got[i].ver);
        if (m->missing_files) {
            // The files this player lacks are asked for after id and version are filled in,
            // because the row itself is the query.
            m->missing_files(mu(), &r, r.nf, sizeof r.nf);
            r.nf[sizeof r.nf - 1] = 0;
        }
    }
    return out;
}

void qnh_mods_pump_offer(void) {
    if (!in_online_room()) {
        // Leaving the room clears both marks, so the next room gets an announcement even if the
        // files are the same.
        g_m.offer_primed = 0;
        g_m.offer_calls = 0;
        return;
    }
    const qarn_netplay_host_mod_ops* m = g_qnh.mods;
    if (qnet_lobby_is_host() || qnet_lobby_local_is_spectator() || !m || !m->missing_files) return;
    // Gathering the files is done on each 60th call only, so the first look in a room comes with
    // call 60.
    if (++g_m.offer_calls % 60 != 0) return;
    static qnet_lobby_mod_pkg rows[16];
    int n = qarn_netplay_mod_offer_supplier(rows, 16, nullptr);
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(rows[i].id) + ":" + rows[i].nf + ";";
    // Cut to what offer_text can hold, since a longer text would differ from its stored copy each
    // time and be announced again and again.
    if (text.size() > sizeof g_m.offer_text - 1) text.resize(sizeof g_m.offer_text - 1);
    if (g_m.offer_primed && text == g_m.offer_text) return;
    if (g_m.offer_primed) qnh_log("netplay: mod files changed; re-announcing the offer");
    // Sets the ready state to the value it already has, which sends the offer again without
    // changing whether the player is ready.
    qnet_lobby_set_ready(qnet_lobby_local_ready());
    g_m.offer_primed = 1;
    qnh_copy(g_m.offer_text, sizeof g_m.offer_text, text.c_str());
}

// Turns ';' into line ends, drops empty entries and closes the last line: "a@1/x;;b@2/y;" gives
// "a@1/x\nb@2/y\n". A null line counts as empty and gives an empty text with 0. Text that does not
// fit gives -1 and an empty result, not a shortened set.
int qarn_netplay_mod_set_from_wire(const char* wire, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    size_t limit = size - 1 < 1021 ? size - 1 : 1021;  // the result stays below 1022 characters
    size_t n = 0;
    int sep = 0;
    for (const char* p = wire ? wire : ""; *p; ++p) {
        if (*p == ';' || *p == '\n') {
            // A separator is only noted here and written when more text follows. Leading ones
            // vanish because nothing has been written yet, and repeated ones merge into one.
            sep = n > 0;
            continue;
        }
        if (sep) {
            if (n >= limit) return out[0] = 0, -1;
            out[n++] = '\n';
            sep = 0;
        }
        if (n >= limit) return out[0] = 0, -1;
        out[n++] = *p;
    }
    if (n > 0) {
        // The closing line end needs room too, so a text that exactly fills the limit still fails.
        if (n >= limit) return out[0] = 0, -1;
        out[n++] = '\n';
    }
    out[n] = 0;
    return 0;
}

// The reverse of qarn_netplay_mod_set_from_wire: "a@1/x\nb@2/y\n" gives "a@1/x;b@2/y" without a
// final separator. Returns 0 when written, 1 when there is no set, and -1 when it does not fit; in
// the last two cases the output is empty.
int qarn_netplay_mod_set_to_wire(const char* set, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    if (!set || std::strcmp(set, "(none)\n") == 0) return 1;
    // At most 511 characters plus the terminator, or less when the buffer is smaller.
    size_t limit = size - 1 < 511 ? size - 1 : 511;
    size_t n = 0;
    int sep = 0;
    for (const char* p = set; *p; ++p) {
        if (*p == '\n') {
            sep = n > 0;
            continue;
        }
        if (sep) {
            if (n >= limit) return out[0] = 0, -1;
            out[n++] = ';';
            sep = 0;
        }
        if (n >= limit) return out[0] = 0, -1;
        out[n++] = *p;
    }
    // Line ends at the close of the text write nothing, so a ';' found here came from the last
    // entry itself.
    if (n > 0 && out[n - 1] == ';') --n;
    out[n] = 0;
    return 0;
}

int qarn_netplay_plan_rows_from_set(const char* wire, qnet_lobby_mod_pkg* rows, int max) {
    int count = 0;
    const char* p = wire ? wire : "";
    while (*p && count < max) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        std::string entry(p, (size_t)(end - p));
        p = *end ? end + 1 : end;
        // The slash is searched from the '@' on, so one inside the id does not end the version
        // early.
        size_t at = entry.find('@'), slash = entry.find('/', at == std::string::npos ? 0 : at);
        // The id must have 1 to 95 characters and the version 1 to 31. Entries outside these
        // ranges are left out whole, so no shortened id can pass for another package.
        if (at == std::string::npos || slash == std::string::npos || at == 0 || at > 95 || slash - at - 1 > 31 ||
            slash == at + 1)
            continue;
        qnet_lobby_mod_pkg& r = rows[count++];
        std::memset(&r, 0, sizeof r);
        qnh_copy(r.id, sizeof r.id, entry.substr(0, at).c_str());
        qnh_copy(r.ver, sizeof r.ver, entry.substr(at + 1, slash - at - 1).c_str());
        // The line carries no display name, so the id stands in for it.
        qnh_copy(r.n, sizeof r.n, r.id);
        std::string detail = entry.substr(slash + 1);
        qnh_copy(r.f, sizeof r.f, detail.substr(0, detail.find(' ')).c_str());
    }
    return count;
}

// Collects what follows the slash in each entry of one package, one line per entry. For id "core",
// the line "core@1/a;fx@2/b;core@1/c" gives "a\nc".
void qarn_netplay_features_text(const char* wire, const char* id, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!wire || !id || !id[0]) return;
    size_t cap = size - 1 < 191 ? size - 1 : 191;
    // The '@' belongs to the prefix, so "core" does not match an entry that starts with "core2@".
    std::string prefix = std::string(id) + "@", text;
    const char* p = wire;
    while (*p) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        std::string entry(p, (size_t)(end - p));
        p = *end ? end + 1 : end;
        size_t slash = entry.find('/');
        if (entry.compare(0, prefix.size(), prefix) != 0 || slash == std::string::npos) continue;
        std::string add = (text.empty() ? "" : "\n") + entry.substr(slash + 1);
        // A line that would pass the limit ends the text before it, so the list loses whole lines
        // and is not cut inside one.
        if (text.size() + add.size() > cap) break;
        text += add;
    }
    qnh_copy(out, size, text.c_str());
}

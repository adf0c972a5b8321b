// The netplay host glue's core: init (description checked before anything
// changes), the table and its LAN-room copy, the per-frame pump, sign-in
// gate and connection, display names, leaving, errors and the return to the
// room after a match.
#include <cstring>

#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_auth.h"

// Holds the host glue's one state record and serves it to the launcher through a table of
// callbacks. Init validates a game description, stores it, resets the room, mod and launch parts,
// configures the lobby client and fills the table. From then on the launcher drives everything
// through that table, and its pump slot moves account, lobby, mods and LAN forward in a fixed
// order. Connecting is refused until the account is signed in. Leaving, disconnecting and shutting
// down build on one another, each doing the previous one's work first.
qnh_state g_qnh;

namespace {

QarnLauncherCNetplayCallbacks g_table;
// A patched copy of g_table, handed out instead of it when the description asks for LAN room
// seats.
QarnLauncherCNetplayCallbacks g_room4_table;

const char* game_name_or_default() { return qnh_game_name(); }
const char* game_version_or_default() { return qnh_game_version(); }

const char* chosen_url() { return g_qnh.lobby_url[0] ? g_qnh.lobby_url : qnet_lobby_default_url(); }

// A description is refused before anything is copied.
int description_ok(const qarn_netplay_host_config* c) {
    if (!c || !c->game_name || !c->game_name[0]) return 0;
    if (c->lan_room_seats != 0 && (c->lan_room_seats < 2 || c->lan_room_seats > 4)) return 0;
    if (c->variants && c->variant_count > 0) {
        for (int i = 0; i < c->variant_count; ++i)
            if (c->variants[i].id == c->default_variant) return 1;
        return 0;
    }
    return c->default_variant == 0;
}

void configure_lobby_client() {
    const qarn_netplay_host_config& h = g_qnh.h;
    qnet_lobby_set_relay_host_pref(1);
    qnet_lobby_set_relay_via_ice(1);
    qnet_lobby_config cfg = {h.game_name, h.game_version, h.platform_id, qnh_online_limit(), 0, h.env_prefix};
    qnet_lobby_configure(&cfg);
    qnet_lobby_set_caps_codec(h.caps_codec);
    if (h.rom_sha256 && h.rom_sha256[0]) qnet_lobby_set_disc_fp(h.rom_sha256);
    qnet_lobby_set_mod_offer_supplier(qarn_netplay_mod_offer_supplier, nullptr);
    const qarn_netplay_host_mod_ops* m = h.mod_ops;
    // All three functions are required, since a partial set could not both send and receive. The
    // other branch passes nulls explicitly, so hooks from an earlier init do not stay installed.
    if (m && m->export_pkg && m->free_blob && m->install) {
        qnet_lobby_set_mod_transfer_hooks(m->export_pkg, m->free_blob, m->install, m->user_data);
        qnh_log("netplay: mod transfer hooks installed (this build can send and receive mods)");
    } else {
        qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        qnh_log("netplay: %s; this build cannot send or receive mods",
                m ? "the mod runtime supplied no transfer hooks" : "built without mod support");
    }
    // Uses the unclamped limit, so the log line caps it at 8 itself to match what qnh_online_limit
    // gives the lobby.
    int raw = h.online_max_players > 0 ? h.online_max_players : h.max_players;
    if (raw > 2 && h.lan_room_seats == 0)
        qnh_log("netplay: %d-player rooms online; LAN / Direct IP rooms are two seats in this build",
                raw > 8 ? 8 : raw);
}

// Slot fillers of this file.
const char* cb_default_url(void*) { return chosen_url(); }

void cb_set_url(void*, const char* url) {
    qnh_copy(g_qnh.lobby_url, sizeof g_qnh.lobby_url, url && url[0] ? url : qnet_lobby_default_url());
}

// Needs account state 2 (signed in) and otherwise fails before any lobby call. The login_required
// text is cleared on the next signed-in attempt, because cb_last_error would otherwise keep
// showing it ahead of newer connection errors. Other runtime errors are left in place.
int32_t cb_connect(void*) {
    if (qnet_account_state() != 2) {
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "login_required");
        return -1;
    }
    if (std::strcmp(g_qnh.runtime_error, "login_required") == 0) g_qnh.runtime_error[0] = 0;
    qnet_lobby_set_game_identity(game_name_or_default(), game_version_or_default());
    int r = qnet_lobby_connect(chosen_url());
    qnet_lobby_set_game_identity(game_name_or_default(), game_version_or_default());
    return r;
}

// Open only once the server accepted the upgrade; until then (TCP connect,
// upgrade, greeting) the attempt is "connecting".
int32_t cb_connected(void*) { return qnet_lobby_open(); }

int32_t cb_connecting(void*) { return qnet_lobby_connected() && !qnet_lobby_ready(); }

int32_t cb_pump(void*) {
    // Sync comes before the account pump, so a changed lobby URL is already recorded when that
    // pump looks for a server switch.
    qarn_netplay_account_sync(chosen_url(), g_qnh.h.path_resolve, g_qnh.h.user_data);
    qnet_account_pump();
    const char* handle = qnet_account_handle();
    // Once signed in, the account handle replaces whatever display name was set. The comparison
    // keeps the name from being set again on every pump.
    if (qnet_account_state() == 2 && handle[0] && std::strcmp(qnet_lobby_display_name(), handle) != 0)
        qnet_lobby_set_display_name(handle);
    qnet_lobby_pump();
    qnh_mods_pump_queue();
    qnh_mods_pump_watch_adopt_desync();
    qnh_lan_pump();
    // Checked on every pump, so a guest whose ready flag was cleared while still in the lobby is
    // marked ready again. The host is never readied here.
    if (g_qnh.h.auto_ready && qnet_lobby_in_lobby() && !qnet_lobby_is_host() && !qnet_lobby_local_ready())
        qnet_lobby_set_ready(1);
    qnh_mods_pump_offer();
    return 0;
}

void cb_set_player_name(void*, const char* name) {
    // An empty name shows as "Player" but is not passed to name_store, so the stored name
    // survives.
    if (!name || !name[0]) {
        qnet_lobby_set_display_name("Player");
        return;
    }
    qnet_lobby_set_display_name(name);
    if (g_qnh.h.name_store) g_qnh.h.name_store(g_qnh.h.user_data, name);
}

const char* cb_player_name(void*) {
    const char* shown = qnet_lobby_display_name();
    if (shown[0]) return shown;
    // The lobby's name wins; the stored one is only a fallback. The result points into
    // g_qnh.loaded_name, which the next fallback load overwrites.
    if (g_qnh.h.name_load) {
        std::memset(g_qnh.loaded_name, 0, sizeof g_qnh.loaded_name);
        if (g_qnh.h.name_load(g_qnh.h.user_data, g_qnh.loaded_name, sizeof g_qnh.loaded_name) &&
            g_qnh.loaded_name[0]) {
            g_qnh.loaded_name[sizeof g_qnh.loaded_name - 1] = 0;
            return g_qnh.loaded_name;
        }
    }
    return shown;
}

void cb_leave(void*) { qarn_netplay_host_leave(); }

// The first non-empty text wins: runtime error, then connection error, then join error.
const char* cb_last_error(void*) {
    if (g_qnh.runtime_error[0]) return g_qnh.runtime_error;
    const char* conn = qnet_lobby_conn_error();
    return conn[0] ? conn : qnet_lobby_join_info()->error;
}

void cb_clear_last_error(void*) {
    g_qnh.runtime_error[0] = 0;
    qnet_lobby_clear_last_error();
}

int32_t cb_need_mods_can_transfer(void*) { return 0; }


void build_table() {
    // Zeroing first leaves unfilled slots null. The qnh_fill_ calls run last, so they can add
    // slots or replace those set here.
    std::memset(&g_table, 0, sizeof g_table);
    QarnLauncherCNetplayCallbacks* t = &g_table;
    t->default_url = cb_default_url;
    t->set_url = cb_set_url;
    t->connect = cb_connect;
    t->connected = cb_connected;
    t->pump = cb_pump;
    t->set_player_name = cb_set_player_name;
    t->player_name = cb_player_name;
    t->leave = cb_leave;
    t->last_error = cb_last_error;
    t->clear_last_error = cb_clear_last_error;
    t->connecting = cb_connecting;
    t->need_mods_can_transfer = cb_need_mods_can_transfer;
    qnh_fill_rooms(t);
    qnh_fill_launch(t);
    qnh_fill_mods(t);
    qnh_fill_settings(t);
    qnh_fill_chat(t);
}

}  // namespace

const char* qnh_game_name(void) {
    return g_qnh.h.game_name && g_qnh.h.game_name[0] ? g_qnh.h.game_name : "Game";
}

const char* qnh_game_version(void) {
    return g_qnh.h.game_version && g_qnh.h.game_version[0] ? g_qnh.h.game_version : "0.0.0";
}

// Cuts text that does not fit and always terminates it; null text gives an empty string.
void qnh_copy(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

void qnh_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// Keeps the count within 2 to 8: 0 and 1 give 2, 5 stays 5, 12 gives 8.
int qnh_clamp_players(int n) { return n <= 1 ? 2 : n > 8 ? 8 : n; }

// An online limit of 0 or less falls back to max_players, so 0 online with max_players 4 gives 4.
int qnh_online_limit(void) {
    return qnh_clamp_players(g_qnh.h.online_max_players > 0 ? g_qnh.h.online_max_players : g_qnh.h.max_players);
}

// Follows the same rule as description_ok: with no list, only id 0 counts as listed.
int qnh_variant_listed(int id) {
    if (!g_qnh.h.variants || g_qnh.h.variant_count <= 0) return id == 0;
    for (int i = 0; i < g_qnh.h.variant_count; ++i)
        if (g_qnh.h.variants[i].id == id) return 1;
    return 0;
}

// 0 or less gives 0, 1 is raised to 2, and values above 16 are cut to 16, so 1 is never returned.
int qnh_map_prediction(int p) { return p <= 0 ? 0 : p == 1 ? 2 : p > 16 ? 16 : p; }

int qnh_clamp_delay(int d) { return d < 2 ? 2 : d > 20 ? 20 : d; }

int qarn_netplay_host_init(const qarn_netplay_host_config* config) {
    if (!description_ok(config)) return -1;
    // Copies the struct but not what it points to, so the variant list and mod_ops must outlive
    // the glue's use of them. The lobby setup below reads this copy, so it has to be stored first.
    g_qnh.h = *config;
    g_qnh.session_variant = config->default_variant;
    g_qnh.mods = config->mod_ops;
    qnh_lan_reset();
    g_qnh.lobby_url[0] = g_qnh.resume_endpoint[0] = g_qnh.runtime_error[0] = g_qnh.external_ip[0] = 0;
    g_qnh.rollback = 1;
    g_qnh.input_prediction = 0;
    qnh_rooms_reset();
    qnh_mods_reset();
    qnh_launch_reset();
    configure_lobby_client();
    build_table();
    // Set last, because qarn_netplay_host_callbacks returns null until then.
    g_qnh.inited = 1;
    return 0;
}

const QarnLauncherCNetplayCallbacks* qarn_netplay_host_callbacks(void) {
    if (!g_qnh.inited) return nullptr;
    if (g_qnh.h.lan_room_seats == 0) return &g_table;
    // Copied afresh on each call, so the patch always starts from the plain table and g_table
    // itself stays unpatched.
    g_room4_table = g_table;
    qnh_room4_patch(&g_room4_table);
    return &g_room4_table;
}

void qarn_netplay_host_leave(void) {
    // The role is read and on_leave called before anything closes, while the room can still tell
    // who hosted. A four-seat room is asked first, then LAN, then the lobby.
    int was_host = qnh_room4_active() ? qnh_room4_is_host() : qnh_lan_is_host() ? 1 : qnet_lobby_is_host();
    if (g_qnh.h.on_leave) g_qnh.h.on_leave(g_qnh.h.user_data, was_host);
    qnh_room4_close();
    qnh_lan_leave();
    qnet_lobby_leave();
}

void qarn_netplay_host_disconnect(void) {
    qarn_netplay_host_leave();
    qnet_lobby_disconnect();
}

void qarn_netplay_host_shutdown(void) {
    qarn_netplay_host_disconnect();
    qnh_lan_close_listener();
    g_qnh.inited = 0;
}

void qarn_netplay_host_prepare_rematch(void) {
    // An active room4 session does its own reset; the LAN and lobby state below is then left
    // untouched.
    if (qnh_room4_active()) {
        qnh_room4_rematch();
        return;
    }
    qnh_lan_rematch();
    qnet_lobby_set_ready(g_qnh.h.rematch_ready != 0);
    qnet_lobby_clear_launch_pending();
    // Wipes the launch record so the finished match's data does not carry over into the next one.
    std::memset(qnh_lan_launch(), 0, sizeof(QarnLauncherCNetplayLaunch));
}

void qarn_netplay_host_begin_soft_return(QarnLauncherCGameConfig* game, int open_room) {
    // The rematch reset runs even when game is null or no room is to be opened; only the launcher
    // settings are skipped.
    qarn_netplay_host_prepare_rematch();
    if (!game || !open_room) return;
    game->netplay_auto_connect = 1;
    if (g_qnh.resume_endpoint[0]) game->netplay_banner = g_qnh.resume_endpoint;
}

const char* qarn_netplay_host_resume_endpoint(void) { return g_qnh.resume_endpoint; }

int qarn_netplay_host_in_lan(void) { return qnh_lan_active() || qnh_room4_active(); }

void qarn_netplay_host_set_runtime_error(const char* text) {
    qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, text);
}

void qarn_netplay_account_sync(const char* url, int (*path_resolve)(void*, const char*, char*, size_t),
                               void* user) {
    // The pump calls this each time, so an unchanged URL must return early; otherwise every pump
    // would request another server switch.
    if (!url || !url[0] || std::strcmp(url, g_qnh.s_url) == 0) return;
    // Only the first sync resolves the secret path, and it must do so before qnet_account_init,
    // whose first call loads the credential from that path. Later calls only record the new server
    // for the account pump.
    if (!g_qnh.s_url[0] && path_resolve) {
        char path[512] = {0};
        if (path_resolve(user, "netplay_secret", path, sizeof path)) qnet_account_set_secret_path(path);
    }
    qnh_copy(g_qnh.s_url, sizeof g_qnh.s_url, url);
    qnet_account_init(url);
}

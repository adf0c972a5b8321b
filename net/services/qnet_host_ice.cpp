// The host ICE hub without an ICE agent: it keeps the peers and servers it
// is given and never completes a peer, so a launch that needs ICE agents is
// refused and the match takes the relay or direct route.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"

static void clear_hold(qnet_host_ice* hub) { qnet_sig_hold_clear(&hub->hold); }

int qnet_host_ice_available(void) { return 0; }

qnet_host_ice* qnet_host_ice_create(void) {
    return static_cast<qnet_host_ice*>(std::calloc(1, sizeof(qnet_host_ice)));
}

void qnet_host_ice_destroy(qnet_host_ice** hub) {
    if (!hub || !*hub) return;
    clear_hold(*hub);
    std::free(*hub);
    *hub = nullptr;
}

void qnet_host_ice_destroy_agent(qnet_ice_agent*) {}

int qnet_host_ice_sig_is_ours(int type) { return type >= 131 && type <= 136; }

namespace {

void clear_peers(qnet_host_ice* hub) {
    hub->peer_count = 0;
    std::memset(hub->peers, 0, sizeof hub->peers);
    qnet_sig_hold_clear(&hub->hold);
}

}  // namespace

// Peers become active only through an ICE agent, which this build lacks:
// signals for them wait in the hold (30 s), and a guest whose lobby asks
// for relay via ICE reports the path "fail" once per role so the match
// takes another route.
void qnet_host_ice_update(qnet_host_ice* hub, const qnet_host_ice_config* cfg) {
    if (!hub || !cfg) return;
    if (!cfg->wanted || cfg->peer_count <= 0) {
        clear_peers(hub);
        hub->role = 0;
        return;
    }
    int role = cfg->host ? 1 : 2;
    if (role != hub->role) {
        clear_peers(hub);
        hub->reported = 0;
        hub->path[0] = 0;
        hub->host_id[0] = 0;
        hub->role = role;
    }
    int n = cfg->peer_count > 8 ? 8 : cfg->peer_count;
    hub->peer_count = n;
    std::memcpy(hub->peers, cfg->peers, sizeof hub->peers);
    hub->send_signal = cfg->send_signal;
    hub->send_json = cfg->send_json;
    std::snprintf(hub->stun_host, sizeof hub->stun_host, "%s", cfg->stun_host);
    hub->stun_port = cfg->stun_port;
    const char* env_bind = std::getenv("QNET_HOST_ICE_BIND");
    const char* bind = cfg->bind[0] ? cfg->bind : env_bind ? env_bind : "";
    std::snprintf(hub->bind, sizeof hub->bind, "%.*s", int(sizeof hub->bind - 1), bind);
    const char* no_stun = std::getenv("QNET_HOST_ICE_NO_STUN");
    if (no_stun && no_stun[0] == '1') hub->stun_host[0] = 0;
    if (role == 2 && !hub->host_id[0]) {
        size_t len = strnlen(cfg->peers[0].player_id, sizeof hub->host_id - 1);
        std::memcpy(hub->host_id, cfg->peers[0].player_id, len);
        hub->host_id[len] = 0;
    }
    if (role == 2 && !hub->reported && hub->send_json && cfg->peers[0].player_id[0] &&
        hub->send_json("{\"op\":\"path_report\",\"path\":\"fail\"}") == 0) {
        ++hub->path_reports;
        hub->reported = 1;
        std::snprintf(hub->path, sizeof hub->path, "%s", "fail");
    }
    qnet_sig_hold_expire(&hub->hold, qnet_os_monotonic_ms(), 30000);
}

int qnet_host_ice_push_signal(qnet_host_ice* hub, const char* from, int seat, int type, int flag, const char* text) {
    if (!hub) return -1;
    bool refused = hub->role == 0 || !from || !from[0] || seat < 0 || type < 131 || type > 136 || flag >= 256 ||
                   flag < 0 || type % 2 == 0;
    if (!refused && hub->role == 2 && std::strcmp(from, hub->host_id) != 0) refused = true;
    if (refused) {
        ++hub->rejected;
        return -1;
    }
    int kind = type == 131 ? 2 : type == 133 ? 4 : 5;
    return qnet_sig_hold_push(&hub->hold, from, seat, kind, flag, text ? text : "", qnet_os_monotonic_ms());
}

int qnet_host_ice_peer_rtt_ms(const qnet_host_ice*, int) { return -1; }

void qnet_host_ice_status(const qnet_host_ice* hub, qnet_host_ice_status_info* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!hub) return;
    out->role = hub->role;
    out->peer_count = hub->peer_count;
    out->rejected = hub->rejected;
    std::snprintf(out->path, sizeof out->path, "%s", hub->path);
}

int qnet_host_ice_held_count(const qnet_host_ice* hub, const char* player_id) {
    return hub ? qnet_sig_hold_count(&hub->hold, player_id) : 0;
}
int qnet_host_ice_peer_completed(const qnet_host_ice*, const char*) { return 0; }
qnet_ice_agent* qnet_host_ice_take_completed(qnet_host_ice*, const char*) { return nullptr; }

// The host ICE hub without an ICE agent: it keeps the peers and servers it
// is given and never completes a peer, so a launch that needs ICE agents is
// refused and the match takes the relay or direct route.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/services/qnet_ice.h"

int qnet_host_ice_available(void) { return 0; }

qnet_host_ice* qnet_host_ice_create(void) {
    return static_cast<qnet_host_ice*>(std::calloc(1, sizeof(qnet_host_ice)));
}

void qnet_host_ice_destroy(qnet_host_ice** hub) {
    if (!hub || !*hub) return;
    std::free(*hub);
    *hub = nullptr;
}

void qnet_host_ice_destroy_agent(qnet_ice_agent*) {}

int qnet_host_ice_sig_is_ours(int type) { return type >= 131 && type <= 136; }

// Keeps the role, the peers and the STUN server; the negotiation itself
// needs an agent this build does not have.
void qnet_host_ice_update(qnet_host_ice* hub, const qnet_host_ice_config* cfg) {
    if (!hub || !cfg) return;
    hub->role = cfg->wanted ? (cfg->host ? 1 : 2) : 0;
    int n = cfg->wanted ? cfg->peer_count : 0;
    hub->peer_count = n < 0 ? 0 : n > 8 ? 8 : n;
    std::memcpy(hub->peers, cfg->peers, sizeof hub->peers);
    std::snprintf(hub->stun_host, sizeof hub->stun_host, "%s", cfg->stun_host);
    hub->stun_port = cfg->stun_port;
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

int qnet_host_ice_held_count(const qnet_host_ice*, const char*) { return 0; }
int qnet_host_ice_peer_completed(const qnet_host_ice*, const char*) { return 0; }
qnet_ice_agent* qnet_host_ice_take_completed(qnet_host_ice*, const char*) { return nullptr; }

// Rollback host: binding, driver identity and the driver's answers. The
// driver is created on first need and kept for the process; every entry
// reaches it through qnet_rb_driver_*, which answer 0, false or null for a
// driver that was never started.
#include "net/game/nes_netplay_rb.h"

#include <cstdio>

namespace {

struct RbHost {
    nes_netplay_rb_binding binding;
    qnet_rb_driver *driver;
};

RbHost g_rb = {};

qnet_rb_driver *ensure_driver() {
    if (!g_rb.driver) g_rb.driver = qnet_rb_driver_create();
    return g_rb.driver;
}

}  // namespace

void nes_netplay_rb_bind(const nes_netplay_rb_binding *binding) {
    g_rb.binding = binding ? *binding : nes_netplay_rb_binding{};
}

const nes_netplay_rb_binding *nes_netplay_rb_binding_current() { return &g_rb.binding; }

void nes_netplay_rb_set_identity(uint32_t build_fp, uint32_t content_fp) {
    qnet_rb_driver_set_identity(ensure_driver(), build_fp, content_fp);
}

void nes_netplay_rb_set_modset(const char *text, qnet_rb_modset_fn check, qnet_rb_modset_fn adopt) {
    qnet_rb_driver_set_modset(ensure_driver(), text, check, adopt);
}

void nes_netplay_rb_shutdown() { qnet_rb_driver_shutdown(g_rb.driver); }

int nes_netplay_rb_poll_admit() { return qnet_rb_driver_poll_admit(g_rb.driver); }

void nes_netplay_rb_request_quiesce() {
    if (!g_rb.driver || qnet_rb_driver_quiesce_state(g_rb.driver) != 0) return;
    std::fprintf(stderr, "nes_netplay: match tick limit — draining rollback\n");
    qnet_rb_driver_request_quiesce(g_rb.driver);
}

bool nes_netplay_rb_draining() { return qnet_rb_driver_quiesce_state(g_rb.driver) == 1; }

bool nes_netplay_rb_quiesced() {
    const int state = qnet_rb_driver_quiesce_state(g_rb.driver);
    return state == 2 || state == 3;
}

uint32_t nes_netplay_rb_sim_tick() { return qnet_rb_driver_sim_tick(g_rb.driver); }
uint32_t nes_netplay_rb_episode_count() { return qnet_rb_driver_episode_count(g_rb.driver); }
uint32_t nes_netplay_rb_invent_count() { return qnet_rb_driver_invent_count(g_rb.driver); }
uint64_t nes_netplay_rb_resim_ticks() { return qnet_rb_driver_resim_ticks(g_rb.driver); }
uint32_t nes_netplay_rb_desync_count() { return qnet_rb_driver_desync_count(g_rb.driver); }
bool nes_netplay_rb_in_resim() { return qnet_rb_driver_in_resim(g_rb.driver); }
const char *nes_netplay_rb_refusal() { return qnet_rb_driver_refusal(g_rb.driver); }

bool nes_netplay_rb_last_fork(uint32_t *tick_out, const char **description_out) {
    return qnet_rb_driver_last_fork(g_rb.driver, tick_out, description_out);
}

bool nes_netplay_rb_fork_digests(uint32_t *local_out, uint32_t *remote_out) {
    return qnet_rb_driver_fork_digests(g_rb.driver, local_out, remote_out);
}

qnet_rb_driver *nes_netplay_rb_driver() { return g_rb.driver; }

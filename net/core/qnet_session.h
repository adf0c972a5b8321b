// Peer session: the opaque session record and the statistics record that
// qnet_session_get_stats fills (zeroed first; every field 0 without a
// session). The session itself comes with the peer-session module.
#pragma once
#include <cstdint>

struct qnet_session;

struct qnet_session_stats {
    uint32_t sim_tick;
    uint8_t delay;
    uint8_t local_slot;
    uint8_t slots;
    int32_t running;
    int32_t peer_bye;
    int64_t rx_idle_ms;
    uint32_t remote_high_tick;
    int32_t remote_lead;
    int32_t stall_reason;
    uint32_t stall_streak;
    uint32_t admitted;
    uint32_t stall_episodes;
    int32_t stall_ms;
    int32_t stall_max_ms;
    int32_t input_desync;
    uint32_t desync_tick;
    uint32_t desync_local;
    uint32_t desync_remote;
    int32_t ice_state;
    char transport[16];
    int32_t xfer_busy;
    uint8_t xfer_op;
    int32_t xfer_outgoing;
    uint32_t xfer_size;
    uint32_t xfer_progress;
    uint32_t rx_datagrams;
    uint32_t tx_bundles;
    uint32_t xfer_receivers;
    uint32_t xfer_done_mask;
    uint32_t xfer_inbound_mask;
    uint32_t probe_expect;
    uint32_t probe_have;
    uint32_t gone_mask;
    int64_t slot_age_ms[8];
};

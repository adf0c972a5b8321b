// The operation tables behind the mod-transfer data link and the ICE
// round-trip probe. The program always runs on the production tables,
// whose entries are the inert operations of this build (no ICE agent);
// tests install scripted engines to drive the transfer and probe logic
// over a link they control. A null argument restores the production table.
#pragma once

#include "net/services/qnet_ice.h"

struct qnet_ice_xfer_ops {
    int (*open)(qnet_ice_xfer** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user);
    void (*close)(qnet_ice_xfer** link);
    void (*push_signal)(qnet_ice_xfer* link, int kind, int flag, const char* text);
    void (*pump)(qnet_ice_xfer* link);
    void (*fail)(qnet_ice_xfer* link, const char* reason);
    int (*state)(const qnet_ice_xfer* link);
    void (*path)(const qnet_ice_xfer* link, char* out, size_t size);
    int (*queue_blob)(qnet_ice_xfer* link, void* block, uint32_t length);
    int (*send_idle)(const qnet_ice_xfer* link);
    int (*take_blob)(qnet_ice_xfer* link, void** block, uint32_t* length);
    int (*progress)(const qnet_ice_xfer* link);
    int (*failed)(const qnet_ice_xfer* link);
};

struct qnet_ice_rtt_ops {
    int (*open)(qnet_ice_rtt** out, const qnet_ice_servers* servers, qnet_ice_emit_fn emit, void* user);
    void (*close)(qnet_ice_rtt** probe);
    void (*push_signal)(qnet_ice_rtt* probe, int kind, int flag, const char* text);
    void (*pump)(qnet_ice_rtt* probe);
    int (*state)(const qnet_ice_rtt* probe);
    int (*ms)(const qnet_ice_rtt* probe);
    int (*samples)(const qnet_ice_rtt* probe);
    void (*selected_path)(const qnet_ice_rtt* probe, char* out, size_t size);
};

// Tests only: every entry of a given table must be set.
void qnet_ice_xfer_test_use(const qnet_ice_xfer_ops* ops);
void qnet_ice_rtt_test_use(const qnet_ice_rtt_ops* ops);

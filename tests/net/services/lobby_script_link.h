// A scripted mod-transfer link for tests: installed in place of the inert
// link table, it opens (or refuses) as told, reports the state, path,
// progress and send-idle flag the test sets, hands out the blocks the test
// queued for receiving, and records what the client pushes and queues.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/services/qnet_ice_ops.h"

struct ScriptLink {
    bool refuse_open = false;
    bool open = false;
    int opens = 0;
    int state = 2;
    std::string path = "host";
    int progress = -1;
    int idle = 0;
    int failed = 0;
    bool refuse_queue = false;
    std::deque<std::string> incoming;   // blocks the link will hand out
    std::vector<std::string> queued;    // blocks the client queued
    std::vector<std::string> pushed;    // "kind flag text"
    qnet_ice_emit_fn emit = nullptr;
};

inline ScriptLink& script_link() {
    static ScriptLink s;
    return s;
}

inline const qnet_ice_xfer_ops* script_link_ops() {
    static const qnet_ice_xfer_ops ops = {
        [](qnet_ice_xfer** out, const qnet_ice_servers*, qnet_ice_emit_fn emit, void*) {
            ScriptLink& s = script_link();
            ++s.opens;
            if (s.refuse_open) {
                *out = nullptr;
                return -1;
            }
            s.open = true;
            s.emit = emit;
            *out = reinterpret_cast<qnet_ice_xfer*>(&s);
            return 0;
        },
        [](qnet_ice_xfer** link) {
            if (link && *link) script_link().open = false;
            if (link) *link = nullptr;
        },
        [](qnet_ice_xfer*, int kind, int flag, const char* text) {
            script_link().pushed.push_back(std::to_string(kind) + " " + std::to_string(flag) + " " + text);
        },
        [](qnet_ice_xfer*) {},
        [](qnet_ice_xfer*, const char*) {},
        [](const qnet_ice_xfer*) { return script_link().state; },
        [](const qnet_ice_xfer*, char* out, size_t size) { std::snprintf(out, size, "%s", script_link().path.c_str()); },
        [](qnet_ice_xfer*, void* block, uint32_t length) {
            ScriptLink& s = script_link();
            if (!s.refuse_queue) s.queued.push_back(std::string(static_cast<const char*>(block), length));
            std::free(block);
            return s.refuse_queue ? -1 : 0;
        },
        [](const qnet_ice_xfer*) { return script_link().idle; },
        [](qnet_ice_xfer*, void** block, uint32_t* length) {
            ScriptLink& s = script_link();
            if (s.incoming.empty()) return 0;
            std::string b = s.incoming.front();
            s.incoming.pop_front();
            *block = std::malloc(b.size() ? b.size() : 1);
            std::memcpy(*block, b.data(), b.size());
            *length = static_cast<uint32_t>(b.size());
            return 1;
        },
        [](const qnet_ice_xfer*) { return script_link().progress; },
        [](const qnet_ice_xfer*) { return script_link().failed; },
    };
    return &ops;
}

inline void script_link_install() {
    script_link() = ScriptLink();
    qnet_ice_xfer_test_use(script_link_ops());
}

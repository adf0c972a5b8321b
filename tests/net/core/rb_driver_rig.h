// A started rollback driver over a real host session on loopback whose
// other seats are the wire peer: a raw socket that mirrors frame commits
// (and, when asked, BASELINE and POST, and answers seal rows), so tests can
// script every message of an episode. The driver's clock is scripted.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/core/qnet_rb_driver.h"
#include "net/core/qnet_rb_driver_impl.h"
#include "net/core/qnet_sched.h"
#include "tests/net/core/rb_test_host.h"
#include "tests/net/core/session_test_util.h"

struct EnvGuard {
    std::vector<std::string> names;
    void set(const std::string &n, const char *v) {
        names.push_back(n);
        if (v) setenv(n.c_str(), v, 1);
        else unsetenv(n.c_str());
    }
    ~EnvGuard() {
        for (const auto &n : names) unsetenv(n.c_str());
    }
};

// A running host session (seat 0 of 2) whose seat 1 is the wire peer, with a
// started driver over the test host.
struct Rig {
    WireRig wire;
    qnet_session *session = nullptr;
    uint32_t local = 0;
    int32_t slots = 2, delay = 3, prediction = 0;
    RbTestHost host;
    qnet_rb_host table{};
    qnet_rb_driver_config cfg{};
    qnet_rb_driver *d = nullptr;
    std::set<uint32_t> withhold;  // ticks whose commits the wire peer keeps back
    std::vector<qnet_wire_msg> seen;
    uint32_t fed = 0;  // wire ticks of seat 1 sent so far
    int lead = 6;      // step() feeds the remote seats through sim + lead

    bool mirror_episode = false;  // echo BASELINE and POST, answer seal rows with seat 1's rows
    uint32_t post_flip = 0;        // XORed into mirrored POST digests

    explicit Rig(uint8_t seats = 2) : wire(session_test_config(seats, 0)), slots(seats) {
        // The driver's start points the scheduler at the session, as in the
        // program: no test inherits the table an earlier one left.
        qnet_sched_set_session_ops(nullptr);
        session = wire.s;
        table = host.table();
        cfg.session = &session;
        cfg.local_slot = &local;
        cfg.slots = &slots;
        cfg.delay = &delay;
        cfg.prediction = &prediction;
        cfg.replay_shape = 1;
        cfg.snap_depth = 128;
        cfg.log_label = "test_rb";
        cfg.part_names[0] = "header";
        cfg.part_names[1] = "low";
        cfg.part_names[2] = "high";
        cfg.env_prefix = "TEST_RB";
        d = qnet_rb_driver_create();
    }
    ~Rig() { qnet_rb_driver_destroy(d); }
    bool link() {
        for (int i = 0; i < 100 && !qnet_session_is_running(wire.s); ++i) {
            wire.peer->hello(uint8_t(slots), 3);
            for (int s = 1; s < slots; ++s) {
                wire.peer->slot = uint8_t(s);
                wire.peer->ready();
            }
            wire.peer->slot = 1;
            qnet_session_pump(wire.s);
        }
        return qnet_session_is_running(wire.s);
    }
    bool start() { return qnet_rb_driver_start(d, &cfg, &table) == 1; }

    void send_sync(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg, uint8_t kind, uint8_t flags,
                   uint8_t from = 1) {
        auto *p = wire.peer;
        p->send(qnet_proto_encode_rb_sync(p->buf.data(), int(p->buf.size()), QNET_TAG_QNET, 1, from, w1, w2, w3, w4,
                                          arg, kind, flags));
    }
    // Seat `seat`'s rows of the span from the driver's own history (what that seat really sent).
    void send_rows(uint32_t epoch, uint32_t load, uint32_t target, int seat, uint8_t from = 1) {
        std::vector<uint8_t> staged;
        uint32_t n = target - load + 1;
        for (uint32_t off = 0; off < n; off += 24) {
            staged.assign(size_t(QNET_SEAL_ROW_STAGED) * 24, 0);
            uint32_t cnt = n - off < 24 ? n - off : 24;
            for (uint32_t i = 0; i < cnt; ++i) {
                qnet_input_row row{};
                qnet_ih_get(&d->ih, seat, load + off + i, &row);
                row.predicted = 0;
                row.present = 1;
                uint8_t *w = staged.data() + QNET_SEAL_ROW_STAGED * i;
                w[0] = uint8_t(row.buttons);
                w[1] = uint8_t(row.buttons >> 8);
                w[2] = uint8_t(row.stick_x);
                w[3] = uint8_t(row.stick_y);
                w[4] = row.aux0;
                w[5] = 0;
                w[6] = 1;
                w[7] = row.aux1;
                w[8] = row.aux2;
            }
            auto *p = wire.peer;
            p->send(qnet_proto_encode_rb_seal_rows(p->buf.data(), int(p->buf.size()), QNET_TAG_QNET, 1, from, epoch,
                                                   load, target, uint8_t(seat), off, staged.data(), int(cnt)));
        }
    }
    void send_baseline(const uint32_t w[6], uint8_t from = 1) {
        auto *p = wire.peer;
        p->send(qnet_proto_encode_rb_baseline(p->buf.data(), int(p->buf.size()), QNET_TAG_QNET, 1, from, w[0], w[1],
                                              w[2], w[3], w[4], w[5]));
    }
    void send_post(uint32_t epoch, uint32_t target, uint32_t digest, uint8_t from = 1) {
        auto *p = wire.peer;
        p->send(qnet_proto_encode_rb_post(p->buf.data(), int(p->buf.size()), QNET_TAG_QNET, 1, from, epoch, target,
                                          digest, 0, 1));
    }
    void send_commit(uint32_t tick, uint32_t digest) {
        auto *p = wire.peer;
        for (int s = 1; s < slots; ++s)
            p->send(qnet_proto_encode_rb_frame_commit(p->buf.data(), int(p->buf.size()), QNET_TAG_QNET, 1, uint8_t(s),
                                                      tick, digest));
    }
    // Reads what the session sent; mirrors frame commits (but withheld ticks).
    void serve() {
        for (auto &m : wire.peer->recv()) {
            if (m.type == QNET_MSG_RB_FRAME_COMMIT && !withhold.count(m.words[0])) send_commit(m.words[0], m.words[1]);
            if (mirror_episode && m.type == QNET_MSG_RB_BASELINE) send_baseline(m.words);
            if (mirror_episode && m.type == QNET_MSG_RB_POST) send_post(m.words[0], m.words[1], m.words[2] ^ post_flip);
            if (mirror_episode && m.type == QNET_MSG_RB_SEAL_ROWS && m.words[3] == 0)
                send_rows(m.words[0], m.words[1], m.words[2], 1);
            seen.push_back(m);
        }
    }
    // Seat 1's inputs through wire tick `upto`.
    void feed(uint32_t upto) {
        std::vector<uint32_t> ticks;
        for (uint32_t t = fed; t <= upto && ticks.size() < 20; ++t) ticks.push_back(t);
        if (ticks.empty()) return;
        for (int s = 1; s < slots; ++s) {
            wire.peer->slot = uint8_t(s);
            wire.peer->input(ticks, 0);
        }
        wire.peer->slot = 1;
        fed = ticks.back() + 1;
    }
    // Polls without feeding inputs (sim stands unless predictions run).
    void idle(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            qnet_session_pump(session);
            serve();
            if (qnet_rb_driver_poll_admit(d)) {
                host.run_published();
                qnet_rb_driver_finish_frame(d);
            }
            qnet_session_wait_recv(session, 1);
        }
    }
    // One host iteration: feed, pump, poll, run and finish an admitted tick.
    int step() {
        int64_t upto = int64_t(qnet_rb_driver_sim_tick(d)) + lead;
        if (upto >= 0) feed(uint32_t(upto));
        qnet_session_pump(session);
        serve();
        int r = qnet_rb_driver_poll_admit(d);
        if (r) {
            host.run_published();
            qnet_rb_driver_finish_frame(d);
        }
        host.clock_ms += 1;
        return r;
    }
    // Steps until sim reaches `tick` (false after many tries).
    bool run_to(uint32_t tick) {
        for (int i = 0; i < 20000 && qnet_rb_driver_sim_tick(d) < tick; ++i) {
            step();
            if (i % 16 == 15) qnet_session_wait_recv(session, 1);
        }
        return qnet_rb_driver_sim_tick(d) >= tick;
    }
    std::vector<qnet_wire_msg> sent_sync(uint8_t kind) const {
        std::vector<qnet_wire_msg> out;
        for (const auto &m : seen)
            if (m.type == QNET_MSG_RB_SYNC && m.rb_kind == kind) out.push_back(m);
        return out;
    }
};


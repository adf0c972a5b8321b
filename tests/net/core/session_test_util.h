// Helpers for the peer-session tests: session configs, a deterministic
// sampler, the "wire peer" (a raw UDP socket on loopback that speaks the
// codec and plays a scripted or misbehaving peer), and a threaded 60 Hz pump
// loop that drives a real session tick by tick.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_proto.h"
#include "net/core/qnet_session.h"
#include "net/core/qnet_session_impl.h"
#include "tests/net/core/qnet_net_test_util.h"

// The bytes seat `seat` samples at tick t: 1..4 bytes that differ per seat and tick.
inline void session_test_sample_bytes(int seat, uint32_t t, qnet_input_frame *f) {
    f->length = uint16_t(1 + t % 4);
    for (int i = 0; i < f->length; ++i) f->bytes[i] = uint8_t(seat * 37 + t * 7 + i * 13 + (t >> 8));
}

struct SessionUser {
    int seat = 0;
    std::vector<uint32_t> sampled;     // ticks sample_local was called with
    std::vector<uint32_t> published;   // ticks publish saw
    std::vector<std::vector<uint8_t>> rows;  // publish rows, bytes of every seat
};

inline void session_test_sample(uint32_t tick, qnet_input_frame *f, void *user) {
    auto *u = static_cast<SessionUser *>(user);
    u->sampled.push_back(tick);
    session_test_sample_bytes(u->seat, tick, f);
}

inline void session_test_publish(uint32_t tick, const qnet_input_frame *frames, int slots, void *user) {
    auto *u = static_cast<SessionUser *>(user);
    u->published.push_back(tick);
    std::vector<uint8_t> row;
    for (int k = 0; k < slots; ++k) {
        row.push_back(uint8_t(frames[k].length));
        row.insert(row.end(), frames[k].bytes, frames[k].bytes + frames[k].length);
    }
    u->rows.push_back(row);
}

inline qnet_session_config session_test_config(uint8_t slots, uint8_t local, uint8_t delay = 3, uint8_t window = 3) {
    qnet_session_config c{};
    c.slots = slots;
    c.local_slot = local;
    c.input_delay = delay;
    c.input_window = window;
    c.session_id = 1;
    c.tag = QNET_TAG_QNET;
    return c;
}

inline qnet_session_callbacks session_test_callbacks(SessionUser *u) {
    qnet_session_callbacks cb{};
    cb.sample_local = session_test_sample;
    cb.publish = session_test_publish;
    cb.user = u;
    return cb;
}

inline std::string session_endpoint(qnet_session *s) { return qnet_test_endpoint(s->transport.sock); }

// A raw codec peer on 127.0.0.1 aimed at one session's port.
struct WirePeer {
    TestSocket sock;
    uint16_t target = 0;
    uint32_t tag = QNET_TAG_QNET;
    uint32_t sid = 1;
    uint8_t slot = 1;
    std::vector<uint8_t> buf = std::vector<uint8_t>(QNET_MAX_DATAGRAM);

    WirePeer(qnet_session *s, uint8_t seat) : target(qnet_test_port_of(s->transport.sock)), slot(seat) {}
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(sock.port()); }

    void send(int n) {
        if (n > 0) sock.send_to(target, std::vector<uint8_t>(buf.begin(), buf.begin() + n));
    }
    // Re-seals the trailer after a test edited bytes of an encoded datagram.
    void reseal(int n) {
        uint32_t c = qnet_proto_checksum(buf.data(), size_t(n - 4));
        std::memcpy(buf.data() + n - 4, &c, 4);
    }
    void hello(uint8_t seats, uint8_t delay, uint8_t version = QNET_WIRE_VERSION, int sender = -1) {
        int n = qnet_proto_encode_hello(buf.data(), int(buf.size()), tag, sid, sender < 0 ? slot : uint8_t(sender),
                                        seats, delay);
        buf[13] = version;
        reseal(n);
        send(n);
    }
    void ready() { send(qnet_proto_encode_ready(buf.data(), int(buf.size()), tag, sid, slot)); }
    void start(uint32_t tick = 0) { send(qnet_proto_encode_start(buf.data(), int(buf.size()), tag, sid, tick)); }
    void bye() { send(qnet_proto_encode_bye(buf.data(), int(buf.size()), tag, sid, slot)); }
    // The handshake of a process with the id `process`.
    void hello_from(uint32_t process, uint8_t seats, uint8_t delay) {
        send(qnet_proto_encode_hello_from(buf.data(), int(buf.size()), tag, sid, slot, seats, delay, process));
    }
    void ready_from(uint32_t process) {
        send(qnet_proto_encode_ready_from(buf.data(), int(buf.size()), tag, sid, slot, process));
    }
    void start_from(uint32_t process) {
        send(qnet_proto_encode_start_from(buf.data(), int(buf.size()), tag, sid, 0, process));
    }
    void delay_sync(uint8_t d, uint32_t t) {
        send(qnet_proto_encode_delay_sync(buf.data(), int(buf.size()), tag, sid, d, t));
    }
    // One INPUT datagram with frames for the given ticks (bytes from the sampler).
    void input(const std::vector<uint32_t> &ticks, uint32_t ack, uint16_t epoch = 0,
               const std::vector<uint32_t> &acks = {}, int byte_salt = 0) {
        std::vector<qnet_input_frame> frames(ticks.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            frames[i] = qnet_input_frame{};
            frames[i].tick = ticks[i];
            session_test_sample_bytes(slot, ticks[i], &frames[i]);
            frames[i].bytes[0] = uint8_t(frames[i].bytes[0] + byte_salt);
            frames[i].valid = 1;
        }
        int n = acks.empty() ? qnet_proto_encode_input(buf.data(), int(buf.size()), tag, sid, slot, epoch, ack,
                                                       frames.data(), int(frames.size()))
                             : qnet_proto_encode_input_acks(buf.data(), int(buf.size()), tag, sid, slot, epoch, ack,
                                                            frames.data(), int(frames.size()), acks.data(),
                                                            int(acks.size()));
        send(n);
    }
    // Every waiting datagram that decodes.
    std::vector<qnet_wire_msg> recv() {
        std::vector<qnet_wire_msg> out;
        for (auto &d : sock.drain()) {
            qnet_wire_msg m;
            if (qnet_proto_decode(d.data(), int(d.size()), tag, &m) == 0) out.push_back(m);
        }
        return out;
    }
};

inline std::vector<qnet_wire_msg> of_type(const std::vector<qnet_wire_msg> &all, int type) {
    std::vector<qnet_wire_msg> out;
    for (const auto &m : all)
        if (m.type == type) out.push_back(m);
    return out;
}

// Pumps a session until pred holds or ms pass (polling its socket between pumps).
inline bool pump_until(qnet_session *s, const std::function<bool()> &pred, int ms = 2000) {
    uint64_t end = qnet_os_monotonic_ms() + uint64_t(ms);
    while (qnet_os_monotonic_ms() < end) {
        qnet_session_pump(s);
        if (pred()) return true;
        qnet_session_wait_recv(s, 2);
    }
    return false;
}

// A session linked to a wire peer: the session (seat `local`, `slots` seats,
// learning its peer) is running after the wire peer's HELLO/READY (guest) or
// HELLO/START (host) exchange.
struct WireRig {
    SessionUser user;
    qnet_session *s = nullptr;
    WirePeer *peer = nullptr;
    explicit WireRig(qnet_session_config cfg, uint8_t peer_slot = 1) {
        user.seat = cfg.local_slot;
        qnet_session_callbacks cb = session_test_callbacks(&user);
        s = qnet_session_create(&cfg, &cb);
        qnet_session_start_lan(s, "127.0.0.1:0", "");
        peer = new WirePeer(s, peer_slot);
    }
    ~WireRig() {
        delete peer;
        qnet_session_destroy(s);
    }
    // Host session: the wire peer says HELLO and READY until the session runs.
    bool link_as_guest_peer() {
        for (int i = 0; i < 100 && !qnet_session_is_running(s); ++i) {
            peer->hello(s->cfg.slots, s->cfg.input_delay);
            peer->ready();
            qnet_session_pump(s);
        }
        return qnet_session_is_running(s);
    }
};

// Two real sessions in one thread, linked host (seat 0) to guest (seat 1).
struct LocalPair {
    SessionUser hu, gu;
    qnet_session *h = nullptr, *g = nullptr;
    explicit LocalPair(uint8_t delay = 3) {
        hu.seat = 0;
        gu.seat = 1;
        qnet_session_config hc = session_test_config(2, 0, delay), gc = session_test_config(2, 1, delay);
        qnet_session_callbacks hcb = session_test_callbacks(&hu), gcb = session_test_callbacks(&gu);
        h = qnet_session_create(&hc, &hcb);
        g = qnet_session_create(&gc, &gcb);
        start();
    }
    // Sessions created but not started (start() later).
    LocalPair(uint8_t delay, bool) {
        hu.seat = 0;
        gu.seat = 1;
        qnet_session_config hc = session_test_config(2, 0, delay), gc = session_test_config(2, 1, delay);
        qnet_session_callbacks hcb = session_test_callbacks(&hu), gcb = session_test_callbacks(&gu);
        h = qnet_session_create(&hc, &hcb);
        g = qnet_session_create(&gc, &gcb);
    }
    void start() {
        qnet_session_start_lan(h, "127.0.0.1:0", "");
        qnet_session_start_lan(g, "127.0.0.1:0", session_endpoint(h).c_str());
    }
    ~LocalPair() {
        qnet_session_destroy(h);
        qnet_session_destroy(g);
    }
    void pump(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            qnet_session_pump(g);
            qnet_session_pump(h);
        }
    }
    bool link() {
        for (int i = 0; i < 50 && !(qnet_session_is_running(h) && qnet_session_is_running(g)); ++i) pump(1);
        return qnet_session_is_running(h) && qnet_session_is_running(g);
    }
};

struct ClockGuard {
    explicit ClockGuard(uint64_t start) { qnet_os_test_clock_enable(start); }
    ~ClockGuard() { qnet_os_test_clock_disable(); }
};

// One seat of a threaded run: a 60 Hz pump loop that places local inputs with
// prepare_local_tip, advances with set_sim_tick once every remote seat's
// input for the tick is held, and checks the bytes against the sampler.
struct ThreadSeat {
    qnet_session *s = nullptr;
    SessionUser user;
    uint32_t ticks = 300;
    std::atomic<bool> done{false};
    std::atomic<bool> linked{false};
    uint64_t linked_ms = 0;
    uint32_t reached = 0;
    std::vector<std::string> problems;

    void check_tick(uint32_t t) {
        int slots = s->cfg.slots, delay = qnet_session_committed_delay(s);
        for (int k = 0; k < slots; ++k) {
            if (k == user.seat) continue;
            qnet_input_frame got{};
            qnet_session_peek_remote_input(s, k, t, &got);
            qnet_input_frame want{};
            if (int64_t(t) >= delay) session_test_sample_bytes(k, t - uint32_t(delay), &want);
            if (got.tick != t || got.length != want.length || std::memcmp(got.bytes, want.bytes, want.length) != 0)
                problems.push_back("seat " + std::to_string(user.seat) + " tick " + std::to_string(t) + " of seat " +
                                   std::to_string(k) + " differs");
        }
    }
    bool all_remote(uint32_t t) {
        for (int k = 0; k < s->cfg.slots; ++k)
            if (k != user.seat) {
                qnet_input_frame f;
                if (!qnet_session_peek_remote_input(s, k, t, &f)) return false;
            }
        return true;
    }
};

// Runs every seat on its own thread until all reached their tick count or
// the time limit passed; returns when every thread ended.
inline void run_seats(std::vector<ThreadSeat *> seats, int limit_ms) {
    uint64_t t0 = qnet_os_monotonic_ms();
    auto all_done = [&] {
        for (auto *p : seats)
            if (!p->done) return false;
        return true;
    };
    std::vector<std::thread> threads;
    for (ThreadSeat *p : seats) {
        threads.emplace_back([p, t0, limit_ms, &all_done] {
            uint32_t sim = 0;
            uint64_t frame = 0;
            while (!all_done() && qnet_os_monotonic_ms() - t0 < uint64_t(limit_ms)) {
                qnet_session_pump(p->s);
                if (qnet_session_is_running(p->s)) {
                    if (!p->linked) {
                        p->linked_ms = qnet_os_monotonic_ms() - t0;
                        p->linked = true;
                    }
                    // One tick per frame, when every remote input for it is held.
                    qnet_session_prepare_local_tip(p->s, sim);
                    if (!p->done && p->all_remote(sim)) {
                        p->check_tick(sim);
                        ++sim;
                        qnet_session_set_sim_tick(p->s, sim);
                        qnet_session_prepare_local_tip(p->s, sim);
                        if (sim == p->ticks) p->done = true;
                    }
                }
                // The rest of the 60 Hz frame: wait for datagrams, pumping as they come.
                ++frame;
                uint64_t deadline = t0 + frame * 1000 / 60;
                for (uint64_t now = qnet_os_monotonic_ms(); now < deadline; now = qnet_os_monotonic_ms()) {
                    if (qnet_session_wait_recv(p->s, int(deadline - now))) qnet_session_pump(p->s);
                }
            }
            p->reached = sim;
        });
    }
    for (auto &t : threads) t.join();
}

// One rollback peer as its own process (the scheduler is process-wide, so
// a match's peers cannot share one): a peer session on loopback, the
// rollback driver and the synthetic game, paced at 60 ticks/s. Logs every
// driver line to --log, writes "tick digest" for every confirmed tick to
// --digests, ends by quiesce and prints a SUMMARY line into the log.
//
// Usage: rb_peer --seat S --slots N --bind HOST:PORT [--peer HOST:PORT] [--hub]
//   [--ticks T] [--seed X] [--log F] [--digests F] [--identity B,C]
//   [--diverge T] [--lasting] [--steady] [--modset TEXT] [--check-fail]
//   [--adopt-ok] [--silent-after T] [--timeout-ms MS] [--machine]
//   [--bootstrap FILE]
// --bootstrap sends the file's bytes as a bootstrap blob (operation 2, which
// only a host may send) once linked, prints "rb_peer: bootstrap blob
// taken=0|1", keeps the link up for 3 s and ends without a match.
// --machine runs the demo cartridge on the interpreter instead of the
// synthetic game: both seats' buttons ORed into controller 1, one frame per
// tick, machine save states as snapshots, the machine hashes as digests.
// Knobs come from the environment under TEST_RB_ (then QNET_RB_).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"

#include "net/core/qnet_platform.h"
#include "net/core/qnet_rb_driver.h"
#include "net/core/qnet_rb_driver_impl.h"
#include "net/core/qnet_session.h"
#include "tests/net/core/rb_test_host.h"

namespace {

struct Opts {
    int seat = 0, slots = 2;
    std::string bind, peer;
    bool hub = false;
    uint32_t ticks = 600;
    uint32_t seed = 7;
    std::string log, digests;
    uint32_t build = 0, content = 0;
    uint32_t diverge = 0xFFFFFFFFu;
    bool lasting = false, steady = false;
    bool modset = false, check_fail = false, adopt_ok = false;
    std::string modset_text;
    uint32_t silent_after = 0xFFFFFFFFu;
    uint32_t timeout_ms = 90000;
    bool machine = false;
    std::string bootstrap;
};

Opts g_opts;

int modset_check(const char *host_text, char *reason, size_t size) {
    if (!g_opts.check_fail && std::strcmp(host_text, g_opts.modset_text.c_str()) == 0) return 0;
    std::snprintf(reason, size, "mod set differs from ours");
    return 1;
}
int modset_adopt(const char *, char *reason, size_t size) {
    if (g_opts.adopt_ok) return 0;
    std::snprintf(reason, size, "cannot adopt");
    return 1;
}

qnet_input_row script_row(int seat, uint32_t tick) {
    if (g_opts.steady) {
        qnet_input_row r{};
        r.buttons = uint16_t(0x10 + seat);
        r.present = 1;
        return r;
    }
    return synth_script_row(seat, tick, g_opts.seed);
}

void sample_local(uint32_t tick, qnet_input_frame *f, void *) { RbTestHost::encode(script_row(g_opts.seat, tick), f); }
void session_publish(uint32_t, const qnet_input_frame *, int, void *) {}

// --- the demo cartridge as the game -----------------------------------------

bool boot_demo() {
    std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), {});
    if (image.empty() || !cyc_load_ines(image.data(), image.size())) return false;
    ppu_reference_only = 0;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_apu_operation_select(true);
    return true;
}

int machine_serialize(void *, uint32_t, void **bytes, size_t *size) {
    char error[CYC_STATE_ERROR_SIZE];
    return cyc_state_save(bytes, size, error, sizeof error) ? 1 : 0;
}
int machine_deserialize(void *, uint32_t, const void *bytes, size_t size) {
    char error[CYC_STATE_ERROR_SIZE];
    return cyc_state_load(bytes, size, error, sizeof error) ? 1 : 0;
}
const rbe_snap_codec kMachineCodec{nullptr, machine_serialize, machine_deserialize};

uint32_t fold(uint64_t h) { return uint32_t(h) ^ uint32_t(h >> 32); }
int machine_snap_save(void *u, uint32_t tick) {
    return rbe_snap_ring_save(static_cast<RbTestHost *>(u)->ring, tick, &kMachineCodec);
}
int machine_snap_load(void *u, uint32_t tick) {
    return rbe_snap_ring_load(static_cast<RbTestHost *>(u)->ring, tick, &kMachineCodec);
}
uint32_t machine_digest(void *) { return fold(cyc_hw_state_hash()) ^ (fold(cyc_mem_state_hash()) * 16777619u); }
void machine_digest_parts(void *u, uint32_t out[4]) {
    out[0] = machine_digest(u);
    out[1] = fold(cyc_hw_state_hash());
    out[2] = fold(cyc_mem_state_hash());
    out[3] = 0;
}
// One frame on the published rows: controller 1 takes every seat's buttons.
void machine_run(const RbTestHost &h) {
    uint8_t buttons = 0;
    for (int s = 0; s < h.row_count; ++s)
        if (h.rows[s].present) buttons |= uint8_t(h.rows[s].buttons);
    cyc_set_controller(0, buttons);
    cyc_run_frame();
}
int machine_run_tick(void *u, uint32_t) {
    machine_run(*static_cast<RbTestHost *>(u));
    return 1;
}

bool parse(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--seat") g_opts.seat = std::atoi(next());
        else if (a == "--slots") g_opts.slots = std::atoi(next());
        else if (a == "--bind") g_opts.bind = next();
        else if (a == "--peer") g_opts.peer = next();
        else if (a == "--hub") g_opts.hub = true;
        else if (a == "--ticks") g_opts.ticks = uint32_t(std::strtoul(next(), nullptr, 10));
        else if (a == "--seed") g_opts.seed = uint32_t(std::strtoul(next(), nullptr, 10));
        else if (a == "--log") g_opts.log = next();
        else if (a == "--digests") g_opts.digests = next();
        else if (a == "--identity") {
            if (std::sscanf(next(), "%" SCNu32 ",%" SCNu32, &g_opts.build, &g_opts.content) != 2) return false;
        } else if (a == "--diverge") g_opts.diverge = uint32_t(std::strtoul(next(), nullptr, 10));
        else if (a == "--lasting") g_opts.lasting = true;
        else if (a == "--steady") g_opts.steady = true;
        else if (a == "--modset") {
            g_opts.modset = true;
            g_opts.modset_text = next();
        } else if (a == "--check-fail") g_opts.check_fail = true;
        else if (a == "--adopt-ok") g_opts.adopt_ok = true;
        else if (a == "--silent-after") g_opts.silent_after = uint32_t(std::strtoul(next(), nullptr, 10));
        else if (a == "--timeout-ms") g_opts.timeout_ms = uint32_t(std::strtoul(next(), nullptr, 10));
        else if (a == "--machine") g_opts.machine = true;
        else if (a == "--bootstrap") g_opts.bootstrap = next();
        else return false;
    }
    return !g_opts.bind.empty();
}

}  // namespace

int main(int argc, char **argv) {
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "rb_peer: bad arguments\n");
        return 2;
    }
    RbTestHost host;
    host.scripted_clock = false;
    host.seed = g_opts.seed;
    host.seats = g_opts.slots;
    host.diverge_at = g_opts.diverge;
    host.diverge_lasting = g_opts.lasting;
    FILE *logf = g_opts.log.empty() ? nullptr : std::fopen(g_opts.log.c_str(), "w");
    FILE *digf = g_opts.digests.empty() ? nullptr : std::fopen(g_opts.digests.c_str(), "w");
    host.log_file = logf;
    host.echo = !logf;

    qnet_session_config sc{};
    sc.slots = uint8_t(g_opts.slots);
    sc.local_slot = uint8_t(g_opts.seat);
    sc.input_delay = 3;
    sc.input_window = 3;
    sc.session_id = 1;
    sc.tag = QNET_TAG_QNET;
    qnet_session_callbacks cb{};
    cb.sample_local = sample_local;
    cb.publish = session_publish;
    qnet_session *session = qnet_session_create(&sc, &cb);
    int rc = g_opts.hub ? qnet_session_start_lan_hub(session, g_opts.bind.c_str())
                        : qnet_session_start_lan(session, g_opts.bind.c_str(), g_opts.peer.c_str());
    if (!session || rc != 0) {
        std::fprintf(stderr, "rb_peer: session start failed\n");
        return 2;
    }
    uint64_t t0 = qnet_os_monotonic_ms();
    while (!qnet_session_is_running(session)) {
        qnet_session_pump(session);
        qnet_session_wait_recv(session, 2);
        if (qnet_os_monotonic_ms() - t0 > 20000) {
            std::fprintf(stderr, "rb_peer: no link\n");
            return 3;
        }
    }

    if (!g_opts.bootstrap.empty()) {
        std::vector<uint8_t> blob;
        if (FILE *f = std::fopen(g_opts.bootstrap.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) blob.push_back(uint8_t(c));
            std::fclose(f);
        }
        const int taken =
            blob.empty() ? -1 : qnet_session_state_begin(session, 2, 0, blob.data(), uint32_t(blob.size()));
        std::fprintf(stderr, "rb_peer: bootstrap blob taken=%d\n", taken == 0 ? 1 : 0);
        const uint64_t until = qnet_os_monotonic_ms() + 3000;
        while (qnet_os_monotonic_ms() < until) {
            qnet_session_pump(session);
            qnet_session_wait_recv(session, 2);
        }
        qnet_session_send_bye(session);
        qnet_session_destroy(session);
        return 0;
    }

    uint32_t local = uint32_t(g_opts.seat);
    int32_t slots = g_opts.slots, delay = 3, prediction = 0;
    qnet_rb_driver_config cfg{};
    cfg.session = &session;
    cfg.local_slot = &local;
    cfg.slots = &slots;
    cfg.delay = &delay;
    cfg.prediction = &prediction;
    cfg.replay_shape = 1;
    cfg.part_names[0] = "header";
    cfg.part_names[1] = "low";
    cfg.part_names[2] = "high";
    cfg.snap_depth = 128;
    cfg.log_label = "test_rb";
    cfg.env_prefix = "TEST_RB";
    qnet_rb_host table = host.table();
    if (g_opts.machine) {
        if (!boot_demo()) {
            std::fprintf(stderr, "rb_peer: demo cartridge missing\n");
            return 2;
        }
        table.snap_save = machine_snap_save;
        table.snap_load = machine_snap_load;
        table.run_tick = machine_run_tick;
        table.digest_master = machine_digest;
        table.digest_parts = machine_digest_parts;
        cfg.part_names[0] = "hw";
        cfg.part_names[1] = "mem";
        cfg.part_names[2] = "none";
    }
    qnet_rb_driver *d = qnet_rb_driver_create();
    qnet_rb_driver_set_identity(d, g_opts.build, g_opts.content);
    if (g_opts.modset) qnet_rb_driver_set_modset(d, g_opts.modset_text.c_str(), modset_check, modset_adopt);
    if (!qnet_rb_driver_start(d, &cfg, &table)) return 4;

    uint64_t start = qnet_os_monotonic_ms();
    double next_live = double(start);
    uint32_t next_confirm = 0, confirmed = 0, skipped = 0;
    bool quiesce_asked = false;
    uint64_t quiesced_ms = 0;
    uint8_t written[128] = {};
    uint8_t diag[128] = {};
    const bool debug = std::getenv("RB_PEER_DEBUG") != nullptr && logf;
    int last = 0;
    int exit_code = 0;
    for (;;) {
        uint64_t now = qnet_os_monotonic_ms();
        if (now - start > g_opts.timeout_ms) {
            exit_code = 5;
            break;
        }
        uint32_t sim = qnet_rb_driver_sim_tick(d);
        if (sim >= g_opts.silent_after) {
            // A peer that goes quiet: no session traffic at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (now - start > g_opts.timeout_ms) break;
            continue;
        }
        qnet_session_pump(session);
        // No tick is in flight here: the last poll_admit gave 0 or its tick was finished.
        sim = qnet_rb_driver_sim_tick(d);
        // Every tick of the last 128 not written yet is asked again: one
        // that cannot be confirmed must not hold back the ticks after it.
        for (uint32_t t = next_confirm; t < sim; ++t) {
            if (t + 100 < sim) {
                if (!written[t % 128] && !diag[t % 128]) {
                    diag[t % 128] = 1;
                    if (debug) {
                        const qnet_rb_driver *x = d;
                        int o = 1 - g_opts.seat;
                        uint32_t a = 0, b = 0;
                        int hl = qnet_hc_local_digest(&x->hc[o], t, &a), hp = qnet_hc_peer_digest(&x->hc[o], t, &b);
                        qnet_input_row r{};
                        int got = qnet_ih_get(&x->ih, o, t, &r);
                        uint32_t pt = 0; int ps = -1; bool pend = rb_first_pending(x, &pt, &ps);
                        std::fprintf(logf, "PEND %d %u stage=%u lr=%d res=%u\n", pend, pt, x->stage, x->last_result, qnet_rb_resolved_through(x->core));
                        std::fprintf(logf, "SKIP t=%u sim=%u hl=%d hp=%d a=%08x b=%08x row=%d pred=%d hcres=%u\n", t,
                                     sim, hl, hp, a, b, got, r.predicted, qnet_hc_resolved_through(&x->hc[o]));
                    }
                }
            }
            if (t + 128 < sim) {
                if (!written[t % 128]) ++skipped;
                diag[t % 128] = 0;
                written[t % 128] = 0;
                next_confirm = t + 1;
                continue;
            }
            uint32_t dg = 0;
            if (written[t % 128] || !qnet_rb_driver_confirmed_digest(d, t, &dg)) continue;
            if (digf) std::fprintf(digf, "%u %08x\n", t, dg);
            written[t % 128] = 1;
            ++confirmed;
        }
        while (next_confirm < sim && written[next_confirm % 128]) {
            written[next_confirm % 128] = 0;
            ++next_confirm;
        }
        if (!quiesce_asked && (sim >= g_opts.ticks || qnet_rb_driver_refusal(d))) {
            qnet_rb_driver_request_quiesce(d);
            quiesce_asked = true;
        }
        // Quiesced (nothing is owed then): polling goes on until every tick
        // of the run is confirmed here, at most 3 s, so the commits of the
        // last ticks can come back on a slow or loaded machine; and for at
        // least 1 s, so the driver still answers the other peer's digest
        // requests while it confirms its last ticks.
        if (qnet_rb_driver_quiesce_state(d) >= 2) {
            if (!quiesced_ms) quiesced_ms = now;
            uint64_t since = now - quiesced_ms;
            if ((next_confirm >= g_opts.ticks && since >= 1000) || since >= 3000) break;
        }
        const char *tag = qnet_rb_driver_stall_tag(d);
        bool busy = last == 2 || (tag && (std::strcmp(tag, "episode") == 0 || std::strcmp(tag, "replay") == 0));
        if (!busy && double(now) < next_live) {
            qnet_session_wait_recv(session, 1);
            continue;
        }
        last = qnet_rb_driver_poll_admit(d);
        if (last == 0) {
            qnet_session_wait_recv(session, 1);
            continue;
        }
        if (g_opts.machine)
            machine_run(host);
        else
            host.run_published();
        if (debug && !g_opts.machine)
            std::fprintf(logf, "FIN %s tick=%u digest=%08x\n", last == 1 ? "live" : "replay", host.game.tick - 1,
                         RbTestHost::digest_master(&host));
        qnet_rb_driver_finish_frame(d);
        if (last == 1 && debug && qnet_rb_driver_sim_tick(d) % 30 == 0) {
            char buf[512];
            qnet_rb_driver_debug_state(d, buf, sizeof buf);
            std::fprintf(logf ? logf : stderr, "DEBUG %s resolved=%u confirmed_next=%u\n", buf,
                         qnet_rb_driver_confirmed_through(d), next_confirm);
            const qnet_rb_driver *x = d;
            uint32_t a = 0, b = 0;
            int hl = qnet_hc_local_digest(&x->hc[1 - g_opts.seat], next_confirm, &a);
            int hp = qnet_hc_peer_digest(&x->hc[1 - g_opts.seat], next_confirm, &b);
            qnet_input_row r{};
            int got = qnet_ih_get(&x->ih, 1 - g_opts.seat, next_confirm, &r);
            std::fprintf(logf, "DEBUG2 t=%u hl=%d hp=%d a=%08x b=%08x pend=%d row=%d pred=%d\n", next_confirm, hl, hp, a,
                         b, rb_pending(x, next_confirm), got, r.predicted);
        }
        if (last == 1) {
            next_live += 1000.0 / 60.0;
            if (next_live < double(now) - 100.0) next_live = double(now) - 100.0;
        }
    }
    // Let the peer collect our last markers and commits before leaving.
    uint64_t linger = qnet_os_monotonic_ms();
    while (qnet_os_monotonic_ms() - linger < 300) {
        qnet_session_pump(session);
        qnet_session_wait_recv(session, 2);
    }
    const char *fork_part = nullptr;
    uint32_t fork_tick = 0;
    bool fork = qnet_rb_driver_last_fork(d, &fork_tick, &fork_part);
    const char *ref = qnet_rb_driver_refusal(d);
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "SUMMARY sim=%u desync=%u episodes=%u replayed=%" PRIu64 " quiesce=%d refusal=%s confirmed=%u "
                  "skipped=%u fork=%s fork_tick=%u lobby=%d invented=%u exit=%d\n",
                  qnet_rb_driver_sim_tick(d), qnet_rb_driver_desync_count(d), qnet_rb_driver_episode_count(d),
                  qnet_rb_driver_resim_ticks(d), qnet_rb_driver_quiesce_state(d), ref ? ref : "none", confirmed,
                  skipped, fork ? fork_part : "none", fork_tick, host.returns_to_lobby,
                  qnet_rb_driver_invent_count(d), exit_code);
    RbTestHost::log_line(&host, summary);
    qnet_session_send_bye(session);
    qnet_rb_driver_destroy(d);
    qnet_session_destroy(session);
    if (digf) std::fclose(digf);
    if (logf) std::fclose(logf);
    return exit_code;
}

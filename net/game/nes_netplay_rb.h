// The NES host of the rollback driver: the binding to the started session
// and the driver's identity, with the answers the frame loop reads before a
// driver is started (admission 0, not draining or quiesced, counters 0).
//
// One process-wide state; the binding is kept across a driver start and
// cleared by binding null. Every query is safe without a driver. Main
// thread only.
#pragma once
#include <cstdint>

#include "net/core/qnet_rb_driver.h"
#include "net/core/qnet_session.h"

// The session's admitted inputs: tick, four logical inputs, how many are
// filled, and whether the tick is a replay.
typedef void (*nes_netplay_rb_publish_fn)(uint32_t tick, const uint16_t *inputs, int count, int replay);
typedef void (*nes_netplay_rb_resim_fn)(int entering);
typedef void (*nes_netplay_rb_refused_fn)(const char *reason);

// Where the session's values live; the driver reads them through, so later
// changes are seen.
struct nes_netplay_rb_binding {
    qnet_session **session;
    uint32_t *local_slot;
    int32_t *slots;
    int32_t *delay;
    int32_t *prediction;
    uint32_t occupied_mask;
    int32_t force_turn;
    nes_netplay_rb_publish_fn publish;
    nes_netplay_rb_resim_fn resim;
    nes_netplay_rb_refused_fn refused;
};

// Copies the binding; null clears it.
void nes_netplay_rb_bind(const nes_netplay_rb_binding *binding);
// The current binding (all null and zero when unbound).
const nes_netplay_rb_binding *nes_netplay_rb_binding_current();
// Pass to the driver, creating it first when there is none (a failed
// creation drops the call).
void nes_netplay_rb_set_identity(uint32_t build_fp, uint32_t content_fp);
void nes_netplay_rb_set_modset(const char *text, qnet_rb_modset_fn check, qnet_rb_modset_fn adopt);
// Starts the driver over a fresh snapshot ring (depth and inject bits from
// the environment) with the NES host table; 1 started, 0 refused (no
// driver, no binding, ring or driver start failed: logged).
int nes_netplay_rb_start();
// Stops a started driver (it stays for the next start) and destroys the
// snapshot ring.
void nes_netplay_rb_shutdown();
// After a tick ran: its digest, the shot line, replay grading, then the
// driver's frame end.
void nes_netplay_rb_finish_frame();
// A tick's cost in microseconds, live or replayed.
void nes_netplay_rb_note_tick_cost(int replayed, float micros);
// "NETPLAY_DRIVER ...", "NETPLAY_FIELDS ..." and the state image's timing
// and bridge lines; nothing without a driver.
void nes_netplay_rb_log_summary();
uint32_t nes_netplay_rb_replays_changed();
uint32_t nes_netplay_rb_replays_same();
void nes_netplay_rb_stage_local(uint32_t input);

// The environment's snapshot depth (NES_RB_SNAP_DEPTH, else
// QNET_RB_SNAP_DEPTH: 16..240, else 40) and inject bits
// (NES_RB_INJECT_BITS: 1..1023, else 144).
uint32_t nes_netplay_rb_snap_depth_env();
uint16_t nes_netplay_rb_inject_bits_env();
// The host table the driver is started with (for tests).
const qnet_rb_host *nes_netplay_rb_host_table();
// The last published tick's four logical inputs.
const uint16_t *nes_netplay_rb_published();
// Grades a finished tick: a live tick fills its slot (tick modulo 512); a
// replayed tick whose slot holds the same tick counts as same or changed.
void nes_netplay_rb_grade(uint32_t tick, uint32_t master, bool replayed);
// Clears the grading table, counters and cost rings (as a start does).
void nes_netplay_rb_clear();

// The driver's admission: 0 hold, 1 live tick, 2 replayed tick; 0 without a
// started driver.
int nes_netplay_rb_poll_admit();
void nes_netplay_rb_request_quiesce();
// Quiesce state 1; state 2 or 3. False without a started driver.
bool nes_netplay_rb_draining();
bool nes_netplay_rb_quiesced();

// Counters and reports: 0, false or null without a started driver.
uint32_t nes_netplay_rb_sim_tick();
uint32_t nes_netplay_rb_episode_count();
uint32_t nes_netplay_rb_invent_count();
uint64_t nes_netplay_rb_resim_ticks();
uint32_t nes_netplay_rb_desync_count();
bool nes_netplay_rb_in_resim();
const char *nes_netplay_rb_refusal();
// The driver's kind of the last admission's hold (QNET_RB_WAIT_, OTHER
// without a driver) and whether the last live admission invented a row.
int nes_netplay_rb_wait_kind();
bool nes_netplay_rb_last_invented();
bool nes_netplay_rb_last_fork(uint32_t *tick_out, const char **description_out);
bool nes_netplay_rb_fork_digests(uint32_t *local_out, uint32_t *remote_out);
// The driver the host drives (null before the first identity, modset or start).
qnet_rb_driver *nes_netplay_rb_driver();

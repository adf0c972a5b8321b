// Netplay configuration and session start: the start record, the pending
// record, the test input table, nes_netplay_start, the local input the
// session samples, the admission poll with the gone-peer check, the return
// request, the shut-down and the queries.
//
// Invariants: g_np is zeroed at every start (after the test input is read)
// and at shut-down, keeping only the last error; a refused start leaves no
// session, and a host that applied session settings before refusing puts
// the local settings back (once) before it returns.
#include "net/game/nes_netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/nes_session_config.h"
#include "platform/qarn_file_open.h"
#include "net/core/qnet_platform.h"
#include "net/core/qnet_session.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/nes_netplay_state.h"
#include "net/services/qnet_lobby_client.h"

// Turns a start record into a running two-seat match and keeps that match's state in one global.
// nes_netplay_start settles the session text, opens the peer session, fills the state and binds
// the rollback driver to it. Afterwards each frame stages local input, polls admission, which
// pumps the session, and closes with nes_netplay_frame_end. The driver reports back through the
// np_rb_ callbacks, which record the published tick or ask for the return to the lobby. Shut-down
// undoes the steps and leaves the last error readable.
nes_netplay_state g_np = {};

namespace {

constexpr int SEATS = 2;
// How long a running peer may stay silent before the admission poll treats it as gone.
constexpr uint32_t PEER_SILENT_MS = 1500;
// One less than the 512-byte session buffers, so the longest accepted text still has room for its
// terminator.
constexpr int SESSION_TEXT_MAX = 511;
// The 7 characters of "sha256:" plus 43 of digest text.
constexpr int REFERENCE_LENGTH = 50;

// Choices that outlive a match: they sit outside g_np, so zeroing the state at a start or
// shut-down does not lose them.
struct ProcessSettings {
    int local_players = 1;
    int input_player_override = -1;
    bool bundled_inputs = false;
    int required_players = 0;
    uint32_t required_capabilities = 0;
    nes_netplay_publish_hook publish_hook = nullptr;
    nes_netplay_resim_hook resim_hook = nullptr;
    bool pending = false;
    nes_netplay_config pending_config = {};
    nes_netplay_test_input table[NES_NETPLAY_TEST_INPUT_MAX];
    int table_count = 0;
};

ProcessSettings s_settings;

// True from the first published tick until the state is zeroed. The setters that would change the
// shape of an input frame ask this first, because a change in mid-match would make later frames
// disagree with those already exchanged.
bool settings_locked() { return g_np.active && g_np.any_published; }

// Cuts a source that is too long and still terminates the result; the source must not be null.
void copy_cut(char *destination, size_t size, const char *source) {
    std::snprintf(destination, size, "%s", source);
}

// --- environment -----------------------------------------------------------

const char *env_value(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// An integer with base detection, taken when at least one character was read.
template <typename T>
void env_integer(const char *name, T *field) {
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "12abc" gives 12. Text
    // with no leading number, such as "abc", leaves the field as it was, and so does an unset or
    // empty variable.
    const char *v = env_value(name);
    if (!v) return;
    char *end = nullptr;
    const long long n = std::strtoll(v, &end, 0);
    if (end != v) *field = static_cast<T>(n);
}

// --- test input ------------------------------------------------------------

bool load_test_input() {
    // Reset first, so a file that fails to load leaves an empty table instead of the previous
    // match's entries. No path counts as success; a path that cannot be opened or read makes the
    // start refuse.
    s_settings.table_count = 0;
    const char *path = env_value("NES_NET_TEST_INPUT");
    if (!path) return true;
    std::FILE *f = qarn_file_open_read(path, "r");
    const int n = f ? nes_netplay_test_input_read(f, s_settings.table, NES_NETPLAY_TEST_INPUT_MAX) : -1;
    if (f) std::fclose(f);
    if (n < 0) return false;
    s_settings.table_count = n;
    return true;
}

// The table's input of the last entry whose frame is at most the tick.
const nes_netplay_test_input *table_entry(uint32_t tick) {
    // Needs entries in ascending frame order. With entries at frames 0, 60 and 120, tick 75 makes
    // upper_bound stop at 120 and the entry before it, 60, is returned, so an input holds until
    // the next entry. A tick before the first entry gives null, which the sampler reads as no
    // buttons.
    const nes_netplay_test_input *begin = s_settings.table, *end = begin + s_settings.table_count;
    const nes_netplay_test_input *after =
        std::upper_bound(begin, end, tick, [](uint32_t t, const nes_netplay_test_input &e) { return t < e.frame; });
    return after == begin ? nullptr : after - 1;
}

// Keeps bits 0 to 9 and drops the rest, so a stray high bit cannot spill into the next player's
// field: 0xFC41 becomes 0x041.
uint32_t ten_bits(uint16_t input) { return uint32_t(input & 0xFFu) | uint32_t((input >> 8) & 3u) << 8; }

// --- rollback host callbacks ----------------------------------------------

void np_rb_publish(uint32_t tick, const uint16_t *inputs, int count, int replay) {
    // Two flags with different lifetimes: published is cleared by nes_netplay_frame_end, while
    // any_published stays set until the state is zeroed and locks the settings. Both are set
    // before the hook runs, so a hook that queries the match sees this tick.
    g_np.published = 1;
    g_np.any_published = 1;
    g_np.last_published_tick = tick;
    if (s_settings.publish_hook) s_settings.publish_hook(tick, inputs, count, replay);
}

void np_rb_resim(int entering) {
    if (s_settings.resim_hook) s_settings.resim_hook(entering);
}

// Does not tear the session down from inside the driver's callback; it records the request, and
// whoever polls nes_netplay_return_to_lobby_requested acts on it.
void np_rb_refused(const char *reason) {
    std::fprintf(stderr, "nes_netplay: match refused (%s) — returning to the lobby\n", reason ? reason : "?");
    nes_netplay_request_return_to_lobby(reason ? reason : "refused");
}

// --- start -----------------------------------------------------------------

struct StartRun {
    bool applied = false;  // the host applied session settings
};

// Sets the tag (null keeps the one already set) and puts back the settings
// the host applied.
int refuse(StartRun &run, int result, const char *tag) {
    // Returns the result it was given, so a failing step can refuse and return in one statement.
    // Once the host has applied settings, every later failure has to leave through here, or the
    // player would keep the session's settings after a match that did not start.
    if (tag) nes_netplay_set_error(tag);
    if (run.applied) nes_netplay_session_restore();
    return result;
}

// Step 7: the expected reference, and the host's applied settings.
int settle_session_text(StartRun &run, const nes_netplay_config &config, bool host) {
    // The text may be a reference, a full session text or empty. A reference is stored as the
    // expected value and a full text is hashed into it; an empty text leaves nothing to compare. A
    // guest or spectator stops after that, while a host goes on to apply the settings and prove
    // they match.
    const char *text = config.session_text;
    const bool reference = std::strncmp(text, "sha256:", 7) == 0;
    if (reference) {
        if (std::strlen(text) != size_t(REFERENCE_LENGTH)) return refuse(run, -6, "session_reference_invalid");
        copy_cut(g_np.expected_reference, sizeof g_np.expected_reference, text);
    } else if (*text) {
        nes_netplay_session_reference(text, g_np.expected_reference);
    }
    if (!host) return 0;

    char offer[512];
    const char *to_apply = text;
    // A reference cannot be turned back into settings, so the host describes its own offer and
    // applies that; the comparison further down then shows whether the offer still hashes to the
    // agreed reference.
    if (reference || !*text) {
        const size_t n = nes_netplay_session_describe_offer(offer, sizeof offer);
        if (n < 1 || n > size_t(SESSION_TEXT_MAX)) return refuse(run, -6, "session_config_size");
        to_apply = offer;
    }
    char reason[160] = "";
    // Set before the call, so that an apply which fails partway is also undone by refuse.
    run.applied = true;
    if (!nes_netplay_session_apply(to_apply, reason, sizeof reason)) {
        std::fprintf(stderr, "nes_netplay: cannot apply session: %s\n", reason);
        return refuse(run, -6, "session_config_refused");
    }
    // Described again after applying, so the hash covers the settings actually in force and not
    // the text that asked for them.
    const size_t n = nes_netplay_session_describe(g_np.session_text, sizeof g_np.session_text);
    if (n < 1 || n > size_t(SESSION_TEXT_MAX)) return refuse(run, -6, "session_config_size");
    char actual[64];
    nes_netplay_session_reference(g_np.session_text, actual);
    // Catches settings that changed between the lobby's offer and the start. Without an expected
    // reference there is nothing to hold the host to, and the check is skipped.
    if (g_np.expected_reference[0] && std::strcmp(g_np.expected_reference, actual) != 0) {
        char wire[512];
        nes_netplay_session_to_wire(g_np.session_text, wire, sizeof wire);
        std::fprintf(stderr, "nes_netplay: session offer changed expected=%s actual=%s config=\"%s\"\n",
                     g_np.expected_reference, actual, wire);
        return refuse(run, -6, "session_reference_changed");
    }
    return 0;
}

// Step 8: the player count a profile requires of the host's match.
bool player_count_ok(const nes_netplay_config &config) {
    // Without bundled inputs each seat carries one player, so the requirement can only be exactly
    // 2; with them a seat holds several, and 2 or more is accepted. An occupied mask must be 0 or
    // 3, which is seats 0 and 1 together; a mask of 1 fails.
    const int need = s_settings.required_players;
    if (config.slot != 0 || need == 0) return true;
    const bool count_ok = s_settings.bundled_inputs ? need >= 2 : need == 2;
    return count_ok && (config.occupied_mask == 0 || config.occupied_mask == 3);
}

int clamp_delay(int delay) { return std::clamp(delay, 0, 20); }

// Zero stays zero; other values are brought into 2 to 32, so 1 becomes 2 and 40 becomes 32.
int clamp_prediction(int prediction) {
    if (prediction == 0) return 0;
    if (prediction < 2) return 2;
    return std::min(prediction, 32);
}

// Steps 9 to 11: the peer session and its transport.
int open_session(StartRun &run, const nes_netplay_config &config) {
    qnet_session_config sc = {};
    sc.slots = SEATS;
    // A spectator takes slot 2, one past the two playing seats; any positive slot becomes seat 1.
    // fill_state repeats this rule and the session id rule, and the two places must agree.
    sc.local_slot = config.spectator ? 2 : config.slot > 0 ? 1 : 0;
    sc.observer_slot = config.spectator ? uint8_t(config.spectator_slot) : 0;
    sc.input_delay = uint8_t(clamp_delay(config.delay));
    sc.input_window = 3;
    sc.session_id = config.session_id ? config.session_id : 1;
    sc.tag = QNET_TAG_QNET;
    sc.slot_mask = config.occupied_mask;
    if (config.spectator) {
        // Slots 0 and 1 belong to the players, and the slot is passed on as a single byte, hence 2
        // to 255. The check stands before qnet_session_create, so a number cut to a byte does not
        // reach a session.
        if (config.spectator_slot < 2 || config.spectator_slot > 255) {
            std::fprintf(stderr,
                         "nes_netplay: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                         config.spectator_slot, SEATS);
            return refuse(run, -1, "spectator_slot");
        }
        if (!config.relay) {
            std::fprintf(stderr,
                         "nes_netplay: spectating needs the lobby server's UDP input relay — refusing to start\n");
            return refuse(run, -5, "spectator_needs_relay");
        }
    }
    qnet_session_callbacks callbacks = {};
    callbacks.sample_local = nes_netplay_host_sample_local;
    callbacks.publish = nes_netplay_host_publish;
    // Comes back as the user pointer of nes_netplay_host_sample_local, which reads the staged
    // input from it.
    callbacks.user = &g_np;
    qnet_session *session = qnet_session_create(&sc, &callbacks);
    if (!session) return refuse(run, -2, "session_create");
    // The session already exists here and g_np does not own it yet, so this path and the failed
    // transport below must each destroy it before refusing.
    if (config.transport == 3) {
        // No ICE agents here: the lobby's pending hand-over will never be taken.
        qnet_lobby_ice_discard();
        qnet_session_destroy(session);
        return refuse(run, -3, "ice_not_built");
    }
    if (qnet_session_start_lan(session, config.bind, config.peer) != 0) {
        qnet_session_destroy(session);
        // The start cleared the last error, so a tag found here was set during this start and is
        // more precise than the general one; the null tag keeps it.
        if (g_np.last_error[0]) return refuse(run, -3, nullptr);
        return refuse(run, -3, "transport_start");
    }
    // Ownership passes to g_np only once the transport runs, which is why a refused start leaves
    // no session behind. From here nes_netplay_shutdown destroys it.
    g_np.session = session;
    return 0;
}

// Step 12: the session state.
void fill_state(const nes_netplay_config &config, int local_players) {
    g_np.active = 1;
    g_np.slots = SEATS;
    g_np.local_slot = config.spectator ? 2 : config.slot > 0 ? 1 : 0;
    g_np.spectator = config.spectator ? 1 : 0;
    // An override of 0 or more wins over the start record; -1 means no override.
    g_np.input_player =
        s_settings.input_player_override >= 0 ? s_settings.input_player_override : config.input_player;
    g_np.delay = clamp_delay(config.delay);
    g_np.prediction = clamp_prediction(config.prediction);
    g_np.rollback = config.mode ? 1 : 0;
    g_np.occupied_mask = config.occupied_mask;
    g_np.session_id = config.session_id ? config.session_id : 1;
    g_np.relay = config.relay ? 1 : 0;
    g_np.local_players = local_players;
    g_np.start_time = uint32_t(rbe_mono_ms());
    // The default goes in first; the variable replaces it only when it holds a number.
    g_np.sram_sync = -1;
    env_integer("NES_NET_SRAM_SYNC", &g_np.sram_sync);
}

// Step 14: the rollback host's binding and the driver's identity.
void bind_rollback_host(const nes_netplay_config &config) {
    nes_netplay_rb_binding b = {};
    // The binding holds addresses inside g_np and not copies, so the driver follows later changes
    // to the session pointer, slot, delay and prediction. For the same reason shut-down unbinds
    // before it destroys the session and zeroes the state.
    b.session = &g_np.session;
    b.local_slot = &g_np.local_slot;
    b.slots = &g_np.slots;
    b.delay = &g_np.delay;
    b.prediction = &g_np.prediction;
    b.occupied_mask = config.occupied_mask;
    b.force_turn = config.force_turn;
    b.publish = np_rb_publish;
    b.resim = np_rb_resim;
    b.refused = np_rb_refused;
    nes_netplay_rb_bind(&b);
    nes_netplay_rb_set_identity(nes_netplay_identity_build_fp(), nes_netplay_identity_content_fp());
}

// Runs after fill_state, because the transport name, slot and delay are read back from g_np. The
// printed delay and prediction are therefore the clamped values, not those requested.
void print_started(const nes_netplay_config &config) {
    char wire[512];
    nes_netplay_session_to_wire(g_np.session_text, wire, sizeof wire);
    std::fprintf(stderr,
                 "nes_netplay: started transport=%s slot=%d slots=%d spectator=%d session=%u delay=%u "
                 "prediction=%d mode=%s bind=%s peer=%s identity=%s rom=%.16s session_config=\"%s\"\n",
                 nes_netplay_transport_name(), int(g_np.local_slot), g_np.slots, g_np.spectator, g_np.session_id,
                 unsigned(g_np.delay), g_np.prediction, g_np.rollback ? "rollback" : "lockstep", config.bind,
                 config.peer[0] ? config.peer : "(hub)", nes_netplay_identity_game_version(),
                 nes_netplay_identity_rom_sha256(), wire);
}

// Zeroes the state, keeping the last error.
void zero_state_keep_error() {
    // The error lives inside the struct being zeroed, so it is carried across in a local copy.
    char error[sizeof g_np.last_error];
    std::memcpy(error, g_np.last_error, sizeof error);
    g_np = nes_netplay_state{};
    std::memcpy(g_np.last_error, error, sizeof error);
}

}  // namespace

void nes_netplay_set_error(const char *tag) { copy_cut(g_np.last_error, sizeof g_np.last_error, tag ? tag : ""); }

// --- start record ------------------------------------------------------------

void nes_netplay_config_defaults(nes_netplay_config *config) {
    // Leaves enabled at 0, so a record with nothing but defaults is refused by nes_netplay_start
    // until something switches it on.
    if (!config) return;
    *config = nes_netplay_config{};
    config->slots = 2;
    config->delay = 2;
    config->mode = 1;
    config->session_id = 1;
    copy_cut(config->bind, sizeof config->bind, "0.0.0.0:7777");
}

void nes_netplay_config_apply_env(nes_netplay_config *config) {
    // Overlays the environment on a record that is already filled: variables that are unset or
    // empty leave their fields alone, so defaults or launch values must be written before this
    // call.
    if (!config) return;
    if (const char *v = env_value("NES_NETPLAY")) {
        bool on = false;
        // Looks at the leading digits and turns netplay on if one of them is not zero: "010" is
        // on, "00" is off. A word such as "yes" has no leading digit and switches off a record
        // that was on.
        for (const char *p = v; *p >= '0' && *p <= '9'; ++p) on = on || *p != '0';
        config->enabled = on ? 1 : 0;
    }
    env_integer("NES_NET_SLOT", &config->slot);
    env_integer("NES_NET_LOCAL_PLAYERS", &config->local_players);
    env_integer("NES_NET_SLOTS", &config->slots);
    env_integer("NES_NET_INPUT_PLAYER", &config->input_player);
    env_integer("NES_NET_DELAY", &config->delay);
    env_integer("NES_NET_PREDICTION", &config->prediction);
    env_integer("NES_NET_SESSION_ID", &config->session_id);
    env_integer("NES_NET_OCCUPIED", &config->occupied_mask);
    env_integer("NES_NET_SPECTATOR", &config->spectator);
    env_integer("NES_NET_SPECTATOR_SLOT", &config->spectator_slot);
    env_integer("NES_NET_RELAY", &config->relay);
    if (const char *v = env_value("NES_NET_MODE")) {
        // An unknown mode name matches neither test and keeps the record's mode.
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) config->mode = 1;
        if (!std::strcmp(v, "delay")) config->mode = 0;
    }
    if (const char *v = env_value("NES_NET_BIND")) copy_cut(config->bind, sizeof config->bind, v);
    if (const char *v = env_value("NES_NET_PEER")) copy_cut(config->peer, sizeof config->peer, v);
    if (const char *v = env_value("NES_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) config->transport = 1;
        if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) config->transport = 2;
    }
    if (const char *v = env_value("NES_NET_SESSION_CONFIG"))
        nes_netplay_session_from_wire(v, config->session_text, sizeof config->session_text);
}

void nes_netplay_set_pending_config(const nes_netplay_config *config) {
    // Null withdraws a waiting record; a second call replaces the first, since one record is held.
    s_settings.pending = config != nullptr;
    s_settings.pending_config = config ? *config : nes_netplay_config{};
}

bool nes_netplay_pending() { return s_settings.pending; }

int nes_netplay_take_pending_config(nes_netplay_config *destination) {
    if (!destination || !s_settings.pending) return 0;
    *destination = s_settings.pending_config;
    // A record is handed out once: the next take returns 0 until another is set.
    s_settings.pending = false;
    return 1;
}

// --- start, shut-down, admission ---------------------------------------------

int nes_netplay_start(const nes_netplay_config *config) {
    // Steps run in a fixed order. The test input is read first, then any earlier match is shut
    // down and the state zeroed; the cheap checks on seats, transport and local players come
    // before the host's settings are touched. From settle_session_text on, the shared run
    // remembers whether those settings need putting back. The state is marked active only after
    // the session is open. Returns 0, or a negative code with a tag in the last error; a missing
    // or disabled record returns -1 without a tag.
    if (!config || !config->enabled) return -1;
    if (!load_test_input()) {
        nes_netplay_set_error("test_input_invalid");
        return -1;
    }
    if (g_np.active || g_np.session) nes_netplay_shutdown();
    g_np = nes_netplay_state{};
    StartRun run;
    if (config->slots > SEATS) {
        std::fprintf(stderr, "nes_netplay: %d seats requested but this build routes %d — refusing to start\n",
                     config->slots, SEATS);
        return refuse(run, -1, "seats_unsupported");
    }
    if (config->transport == 1) {
        std::fprintf(stderr,
                     "nes_netplay: direct ICE startup requires a connected native lobby handover — refusing this "
                     "legacy startup route\n");
        return refuse(run, -4, "ice_not_built");
    }
    // Zero in the record means the process-wide count. The limit of 3 comes from the packing:
    // three fields of 10 bits fill 30 bits of one 32-bit word.
    const int local_players = config->local_players ? config->local_players : s_settings.local_players;
    if (local_players < 1 || local_players > 3) return refuse(run, -1, "local_players_unsupported");
    g_np.slots = SEATS;
    const bool host = !config->spectator && config->slot == 0;
    if (const int r = settle_session_text(run, *config, host)) return r;
    if (!player_count_ok(*config)) return refuse(run, -6, "profile_player_count");
    if (const int r = open_session(run, *config)) return r;
    fill_state(*config, local_players);
    // Written for both modes, so a "1" left by an earlier lockstep match does not carry over into
    // a rollback match.
    setenv("NES_RB_LOCKSTEP", g_np.rollback ? "" : "1", 1);
    bind_rollback_host(*config);
    print_started(*config);
    return 0;
}

void nes_netplay_shutdown() {
    // The driver goes first because its binding points at g_np.session. The BYE needs a live
    // session, so it precedes the destroy. The state is zeroed last, which also unlocks the
    // settings and clears any return request.
    nes_netplay_rb_shutdown();
    nes_netplay_rb_bind(nullptr);
    if (g_np.session) {
        qnet_session_send_bye(g_np.session);
        qnet_session_destroy(g_np.session);
    }
    g_np.session = nullptr;
    g_np.active = 0;
    nes_netplay_session_restore();
    zero_state_keep_error();
}

int nes_netplay_poll_admit() {
    // Without a session the answer is 1, so an offline game runs every frame. Otherwise 1 and 2
    // are the driver's admissions and 0 means hold this frame.
    if (!nes_netplay_has_session()) return 1;
    // Pumped before asking, so datagrams that have just arrived can admit the tick in this same
    // poll.
    qnet_session_pump(g_np.session);
    const int admit = nes_netplay_rb_poll_admit();
    if (admit == 1 || admit == 2) return admit;
    // A match being wound down may well have a silent peer; leaving here keeps that from being
    // reported as a disconnect.
    if (nes_netplay_rb_draining() || nes_netplay_rb_quiesced()) return 0;
    if (!qnet_session_is_running(g_np.session) || !qnet_session_peer_disconnected(g_np.session, PEER_SILENT_MS))
        return 0;
    qnet_session_stats stats = {};
    qnet_session_get_stats(g_np.session, &stats);
    // A peer that restarted reached a match that is over: the BYE at the
    // shut-down tells it so.
    if (stats.replaced_mask) qnet_session_set_bye_reason(g_np.session, QNET_BYE_MATCH_OVER);
    std::fprintf(stderr, "nes_netplay: peer gone (%s; packets_rx=%u state_busy=%d) — returning to the lobby\n",
                 stats.replaced_mask ? "restarted" : stats.peer_bye ? "BYE" : "silent 1.5 s", stats.rx_datagrams,
                 stats.xfer_busy);
    // Later polls can come through here again before the owner acts; the first reason stands.
    if (!g_np.return_requested) nes_netplay_request_return_to_lobby("peer_disconnected");
    return 0;
}

void nes_netplay_frame_end() {
    // Does nothing on a frame that published no tick, for instance one held by the admission poll.
    // The flag is cleared before the driver finishes the frame, so a publish made during that call
    // would count for the next one.
    if (!g_np.published) return;
    g_np.published = 0;
    nes_netplay_rb_finish_frame();
}

// --- local input ---------------------------------------------------------------

void nes_netplay_stage_local(uint32_t input) { g_np.staged_input = input & 0x3FFu; }

void nes_netplay_stage_local_players(const uint16_t *inputs) {
    uint32_t packed = 0;
    // Player k occupies bits 10k to 10k+9: inputs 0x001 and 0x080 pack to 0x20001. Null, or no
    // local players, stages zero.
    for (int k = 0; inputs && k < g_np.local_players && k < 3; ++k) packed |= uint32_t(inputs[k] & 0x3FFu) << (10 * k);
    g_np.staged_input = packed;
}

void nes_netplay_host_sample_local(uint32_t tick, qnet_input_frame *frame, void *user) {
    const nes_netplay_state &np = user ? *static_cast<const nes_netplay_state *>(user) : g_np;
    const bool bundled = s_settings.bundled_inputs;
    frame->tick = tick;
    // Two bytes carry one player and four carry the packed word of up to three. Length, tick and
    // valid are set before the spectator exit, so a spectator still supplies a well-formed frame
    // with no buttons.
    frame->length = bundled ? 4 : 2;
    std::memset(frame->bytes, 0, sizeof frame->bytes);
    frame->valid = 1;
    if (np.spectator) return;
    const nes_netplay_test_input *e = s_settings.table_count ? table_entry(tick) : nullptr;
    if (!bundled) {
        // A loaded table replaces the staged input completely, and ticks before its first entry
        // give zero.
        const uint32_t v = s_settings.table_count ? (e ? e->input[0] : 0u) : (np.staged_input & 0xFFFFu);
        frame->bytes[0] = uint8_t(v);
        frame->bytes[1] = uint8_t(v >> 8);
        return;
    }
    uint32_t value = np.staged_input;
    if (s_settings.table_count) {
        value = 0;
        for (int k = 0; e && k < 3; ++k) value |= ten_bits(e->input[k]) << (10 * k);
    }
    const int players = std::clamp(np.local_players, 0, 3);
    // Drops the fields of players this seat does not have: two players keep the low 20 bits, mask
    // 0xFFFFF. Zero players keep nothing.
    value &= players ? (1u << (10 * players)) - 1 : 0u;
    // Written byte by byte, lowest first, so the layout does not depend on the machine: 0x20001
    // becomes 01 00 02 00.
    for (int i = 0; i < 4; ++i) frame->bytes[i] = uint8_t(value >> (8 * i));
}

// Left empty because published ticks are recorded by np_rb_publish, through the driver's binding.
void nes_netplay_host_publish(uint32_t, const qnet_input_frame *, int, void *) {}

// --- return, errors, quiesce -----------------------------------------------------

void nes_netplay_request_return_to_lobby(const char *reason) {
    // The first reason wins, so a follow-up such as a disconnect cannot hide what ended the match.
    // It is also stored as the last error, which survives shut-down while the return reason does
    // not.
    if (g_np.return_requested) return;
    g_np.return_requested = 1;
    copy_cut(g_np.return_reason, sizeof g_np.return_reason, reason ? reason : "match_ended");
    nes_netplay_set_error(g_np.return_reason);
}

bool nes_netplay_return_to_lobby_requested(const char **reason) {
    // The pointer is filled even when no return was requested, and then shows an empty string. It
    // points into g_np, so copy the text before shutting down.
    if (reason) *reason = g_np.return_reason;
    return g_np.return_requested != 0;
}

const char *nes_netplay_last_error() { return g_np.last_error; }

void nes_netplay_request_quiesce() {
    if (nes_netplay_has_session()) nes_netplay_rb_request_quiesce();
}
bool nes_netplay_quiesced() { return nes_netplay_has_session() && nes_netplay_rb_quiesced(); }
bool nes_netplay_draining() { return nes_netplay_has_session() && nes_netplay_rb_draining(); }

// --- queries -------------------------------------------------------------------

bool nes_netplay_active() { return nes_netplay_has_session(); }
bool nes_netplay_is_running() { return nes_netplay_has_session() && qnet_session_is_running(g_np.session); }
bool nes_netplay_rollback_active() { return nes_netplay_has_session() && g_np.rollback; }
int nes_netplay_local_slot() { return nes_netplay_has_session() ? int(g_np.local_slot) : -1; }
int nes_netplay_slot_count() { return nes_netplay_has_session() ? g_np.slots : SEATS; }
bool nes_netplay_is_spectator() { return nes_netplay_has_session() && g_np.spectator; }
// A spectator sits in slot 2 and is therefore not taken for the host.
bool nes_netplay_is_host() { return nes_netplay_has_session() && g_np.local_slot == 0; }
int nes_netplay_input_player() { return nes_netplay_has_session() ? g_np.input_player : 0; }
uint32_t nes_netplay_current_tick() { return nes_netplay_has_session() ? g_np.last_published_tick : 0; }
uint32_t nes_netplay_sim_tick() { return nes_netplay_has_session() ? nes_netplay_rb_sim_tick() : 0; }

const char *nes_netplay_transport_name() {
    if (!nes_netplay_has_session()) return "none";
    return g_np.relay ? "relay" : "lan";
}

int nes_netplay_local_player_count() {
    return nes_netplay_has_session() ? g_np.local_players : s_settings.local_players;
}

bool nes_netplay_bundled_inputs() { return s_settings.bundled_inputs; }

int nes_netplay_peer_player_count(int seat) {
    if (!nes_netplay_has_session() || seat < 0 || seat >= g_np.slots) return 0;
    return s_settings.bundled_inputs ? g_np.seat_players[seat] : 1;
}

int nes_netplay_logical_player_count() {
    if (!nes_netplay_has_session()) return 0;
    if (!s_settings.bundled_inputs) return g_np.slots;
    int sum = 0;
    for (int s = 0; s < g_np.slots && s < 4; ++s) sum += g_np.seat_players[s];
    return sum;
}

// Numbers players across the seats in order. If seat 0 has two players and seat 1 has one, seat 0
// gets 0b11; seat 1 starts at 2 and gets 0b100. A seat with no players yet, or a range past four
// players such as 3 + 2, gives 0.
uint32_t nes_netplay_local_seat_mask() {
    if (!nes_netplay_has_session() || g_np.spectator) return 0;
    const uint32_t slot = g_np.local_slot;
    if (slot >= uint32_t(g_np.slots) || slot >= 4) return 0;
    if (!s_settings.bundled_inputs) return 1u << slot;
    int start = 0;
    for (uint32_t s = 0; s < slot; ++s) start += g_np.seat_players[s];
    const int n = g_np.seat_players[slot];
    if (n == 0 || start + n > 4) return 0;
    return ((1u << n) - 1) << start;
}

// --- process-wide settings -------------------------------------------------------

void nes_netplay_set_local_players(int players) {
    // Out-of-range or locked calls are ignored without a report. A match already started keeps the
    // count copied at its start.
    if (players < 1 || players > 3 || settings_locked()) return;
    s_settings.local_players = players;
}

void nes_netplay_set_input_player(int player) {
    // The lock stops a new override but lets a negative value through, so an override can be
    // removed at any time; the running match keeps its current input player.
    if (player >= 0 && settings_locked()) return;
    if (player >= 0 && player <= 3) {
        s_settings.input_player_override = player;
        if (nes_netplay_has_session()) g_np.input_player = player;
    } else {
        s_settings.input_player_override = -1;
    }
}

void nes_netplay_enable_local_seats(bool on) {
    // The sampler reads this flag for every tick, and it decides between 2-byte and 4-byte frames,
    // so it must not change once a tick is published.
    if (!settings_locked()) s_settings.bundled_inputs = on;
}

// Read by player_count_ok during a start, so a change affects the next match; 0 removes the
// requirement.
void nes_netplay_require_player_count(int players) { s_settings.required_players = players; }
int nes_netplay_required_players() { return s_settings.required_players; }
uint32_t nes_netplay_required_capabilities() { return s_settings.required_capabilities; }
void nes_netplay_require_capabilities(uint32_t capabilities) { s_settings.required_capabilities = capabilities; }
void nes_netplay_set_publish_hook(nes_netplay_publish_hook hook) { s_settings.publish_hook = hook; }
void nes_netplay_set_resim_hook(nes_netplay_resim_hook hook) { s_settings.resim_hook = hook; }

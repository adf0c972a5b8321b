// Audio, rewind and runtime rows, the start-from list and the match-start
// texts. The start-from entries are copied in whole; the selection is
// validated on every read, so a list replaced under it never yields a stale
// entry.
#include "launcher/core/launcher_runtime_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Both rewind tables must stay in ascending order, because next_above runs a binary search over
// them; an entry out of place would be skipped or found at the wrong moment.
const int32_t kRewindDepths[4] = {50, 100, 150, 200};
const int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};

namespace {

// Listed in cycling order, not by size: 32040 follows 48000 and leads back to 32000. That is why
// the lookup is the linear one in next_in and not next_above, which needs a sorted table.
constexpr int32_t kRates[4] = {32000, 44100, 48000, 32040};

int32_t flip(int32_t v) { return v ? 0 : 1; }

// The entry after v in the table (wrapping), or fallback when v is not listed.
template <std::size_t N>
int32_t next_in(const int32_t (&table)[N], int32_t v, int32_t fallback) {
    // For 48000 the index is 2, so (2 + 1) % 4 picks 32040; for 32040 it is 3 and wraps to 32000.
    // The end test has to come before the indexing: an unlisted value would give (4 + 1) % 4 and
    // land on 44100 instead of the fallback.
    const int32_t *at = std::find(table, table + N, v);
    return at == table + N ? fallback : table[(std::size_t(at - table) + 1) % N];
}

// The first entry of an ascending table above v, wrapping to the first: the
// next entry for a listed value, the next larger one for any other.
template <std::size_t N>
int32_t next_above(const int32_t (&table)[N], int32_t v) {
    // upper_bound finds the first entry strictly greater than v. With the depths, 100 and 120 both
    // give 150, while 200 or 600 run off the end and wrap to 50.
    const int32_t *at = std::upper_bound(table, table + N, v);
    return at == table + N ? table[0] : *at;
}

// The one validity rule for the list: the offer must be on and the index below the current count.
// The entry, selection and handover queries all depend on it before they index start_entries.
bool start_valid(const LauncherModel *m, int32_t index) {
    return m && m->start_from_offered && index >= 0 && index < m->start_count;
}

}  // namespace

int32_t launcher_model_cycle_freq(LauncherModel *m) {
    if (!m) return 0;
    m->settings.audio_freq = next_in(kRates, m->settings.audio_freq, 32000);
    return m->settings.audio_freq;
}

void launcher_model_volume_delta(LauncherModel *m, int32_t delta) {
    // The sum is formed in 64 bits, so a delta near the int32 limits cannot overflow before the
    // clamp. 95 plus 10 gives 105 and is stored as 100.
    if (m) m->settings.Volume = (int32_t)std::clamp<int64_t>((int64_t)m->settings.Volume + delta, 0, 100);
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
    if (m) m->settings.spu_hq = flip(m->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
    if (m && m->rewind_offered) m->settings.rewind_enabled = flip(m->settings.rewind_enabled);
}

// A depth or interval the lists do not hold (the game's own value) is shown
// as it is and steps to the next larger listed one.
void launcher_model_cycle_rewind_depth(LauncherModel *m) {
    if (m && m->rewind_offered) m->settings.rewind_depth = next_above(kRewindDepths, m->settings.rewind_depth);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
    // Each of the two labels has its own buffer, so a depth text and an interval text can be held
    // together; only a second call of the same function overwrites one. An int32 needs at most 11
    // characters and the terminator.
    static char text[16];
    const int32_t v = (m && m->settings.rewind_depth > 0) ? m->settings.rewind_depth : 50;
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
    if (m && m->rewind_offered)
        m->settings.rewind_interval = next_above(kRewindIntervals, m->settings.rewind_interval);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
    static char text[16];
    const int32_t v = (m && m->settings.rewind_interval > 0) ? m->settings.rewind_interval : 15;
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

void launcher_model_set_run_ahead(LauncherModel *m, int32_t frames) {
    // The range 0 to 4 is the one the RunAhead row of the settings file accepts, so a value set
    // here can be saved and read back.
    if (m && m->run_ahead_offered) m->settings.RunAhead = std::clamp(frames, 0, 4);
}

bool launcher_model_record_replay_available(const LauncherModel *m) {
    return m && m->record_replay_supported && !m->game_owns_settings;
}

const char *launcher_model_record_replay_tooltip(const LauncherModel *m) {
    return (m && m->record_replay_tooltip && m->record_replay_tooltip[0]) ? m->record_replay_tooltip : nullptr;
}

void launcher_model_toggle_record_replay(LauncherModel *m) {
    if (launcher_model_record_replay_available(m)) m->settings.record_replay = flip(m->settings.record_replay);
}

void launcher_model_toggle_skip_fmv(LauncherModel *m) {
    if (m) m->settings.skip_fmv = flip(m->settings.skip_fmv);
}

int32_t launcher_model_toggle_turbo_loads(LauncherModel *m) {
    if (!m) return 0;
    m->settings.turbo_loads = flip(m->settings.turbo_loads);
    return m->settings.turbo_loads;
}

bool launcher_model_start_from_available(const LauncherModel *m) { return m && m->start_from_offered; }

void launcher_model_set_start_entries(LauncherModel *m, const LauncherStartEntry *entries, int32_t count,
                                      const uint64_t *context) {
    if (!m) return;
    // The count is clamped before it becomes a size: a negative one would otherwise turn into a
    // huge copy, and one above the maximum would overrun start_entries. Entries beyond the maximum
    // are dropped.
    const int32_t n = entries ? std::clamp(count, 0, kLauncherMaxStartEntries) : 0;
    // This is memcpy, so the source must not overlap the model's own list.
    if (n > 0) std::memcpy(m->start_entries, entries, sizeof(LauncherStartEntry) * std::size_t(n));
    m->start_count = n;
    // The old index would now point at a different entry, so a new list starts with nothing
    // selected.
    m->start_selected = -1;
    m->start_context[0] = context ? context[0] : 0;
    m->start_context[1] = context ? context[1] : 0;
}

int32_t launcher_model_start_count(const LauncherModel *m) {
    return (m && m->start_from_offered) ? m->start_count : 0;
}

const LauncherStartEntry *launcher_model_start_entry(const LauncherModel *m, int32_t index) {
    return start_valid(m, index) ? &m->start_entries[index] : nullptr;
}

int32_t launcher_model_start_selected(const LauncherModel *m) {
    // A stale start_selected is reported as -1 but left stored. The null test is needed here
    // because the argument already reads through m.
    return (m && start_valid(m, m->start_selected)) ? m->start_selected : -1;
}

void launcher_model_start_sync(LauncherModel *m) {
    if (m && m->settings.record_replay) m->start_selected = -1;
}

int32_t launcher_model_start_handover(const LauncherModel *m, int32_t *slot, const char **path) {
    // Both outputs are reset before the first return, so a caller that ignores the result cannot
    // pick up an old slot or path.
    if (slot) *slot = -1;
    if (path) *path = nullptr;
    // The query covers a null model, a switched-off offer and a stale index, so the entry below
    // can be indexed directly.
    const int32_t selected = launcher_model_start_selected(m);
    if (selected < 0) return 0;
    const LauncherStartEntry &e = m->start_entries[selected];
    if (e.kind == 2) {
        if (!e.path[0]) return 0;
        // The pointer leads into start_entries, so its text changes when
        // launcher_model_set_start_entries replaces the list.
        if (path) *path = e.path;
        return 2;
    }
    // A negative slot, or a kind other than 1 and 2, falls through to 0, which means nothing to
    // start from.
    if (e.kind == 1 && e.slot >= 0) {
        if (slot) *slot = e.slot;
        return 1;
    }
    return 0;
}

const char *launcher_model_relay_error_text(const char *code, int relay_via_ice) {
    if (!code || !*code) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
               "show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return relay_via_ice ? "Couldn't start through the host. A guest has no connection to you yet. Wait for "
                               "each seat to show connected and remove any spectators."
                             : "Couldn't start through the host. A guest can't reach your port, or no public "
                               "endpoint was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

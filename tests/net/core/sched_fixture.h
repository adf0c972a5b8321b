// Scheduler test fixture: a scripted clock and gates, a scripted session
// double (committed delay, delay changes accepted or not, per-seat arrival
// ages, remote ticks held) and the "rbe: " lines captured through the log
// sink. The scheduler is process-wide: every test (and every row of the
// remote-miss table) runs in its own process under ctest, so knobs set in
// the environment before the first query take effect.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/core/qnet_sched.h"

// Passed around as a qnet_session pointer although it isn't one. Only the ops installed in SetUp
// may look inside it, since they cast it back through dbl().
struct SessionDouble {
    int committed = 0;
    bool accept = true;
    std::vector<int> requests;
    int32_t ages[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::set<std::pair<int, uint32_t>> held;  // (seat, tick) of remote inputs held
    qnet_session_stats stats{};
};

// The binding holds addresses of fixture fields and callbacks that read the fields when called, so
// a test scripts the next scheduler call just by assigning to a field. Captured lines pile up in
// lines until the test ends.
struct SchedFixture : ::testing::Test {
    // The scripted gates.
    uint32_t now = 1000;
    uint32_t rtt = 0;
    bool episode = false, tip_hold = false, lockstep = false, suppress = false, no_invent = false;
    const char *lockstep_text = "";
    bool hold = false;
    const char *hold_text = nullptr;
    uint32_t episodes = 0;
    uint64_t replayed = 0;

    SessionDouble sd;
    qnet_session *session = nullptr;
    // The binding points at these four, so they have to stay in place while it is bound.
    int32_t delay = 3, prediction = 8, slot = 0, bound = 1;
    qnet_sched_binding b{};
    std::vector<std::string> lines;

    static SchedFixture *self(void *u) { return static_cast<SchedFixture *>(u); }
    static SessionDouble *dbl(qnet_session *s) { return reinterpret_cast<SessionDouble *>(s); }

    void SetUp() override {
        session = reinterpret_cast<qnet_session *>(&sd);
        qnet_sched_session_ops ops{};
        // The ops and gates are lambdas without captures, as plain function pointers require, so
        // they reach their state through the session or user pointer.
        ops.committed_delay = [](qnet_session *s) { return dbl(s)->committed; };
        ops.request_delay_change = [](qnet_session *s, int d) {
            // Refused requests are recorded too. Accepting one doesn't change committed; a test
            // sets that itself to play the change taking effect.
            dbl(s)->requests.push_back(d);
            return dbl(s)->accept ? 1 : 0;
        };
        ops.get_stats = [](qnet_session *s, qnet_session_stats *out) { *out = dbl(s)->stats; };
        ops.peek_remote_input = [](qnet_session *s, int seat, uint32_t tick, qnet_input_frame *out) {
            if (!dbl(s)->held.count({seat, tick})) return 0;
            // Only the tick and the valid flag are filled in; length and bytes stay as the caller
            // left them.
            if (out) out->tick = tick, out->valid = 1;
            return 1;
        };
        // The tick is ignored, so a seat has one age for all ticks. The seat indexes the array
        // directly and must be 0 to 7.
        ops.remote_arrival_age_ms = [](qnet_session *s, int seat, uint32_t) { return dbl(s)->ages[seat]; };
        qnet_sched_set_session_ops(&ops);
        qnet_sched_set_log_sink([](void *u, const char *line) { self(u)->lines.emplace_back(line); }, this);

        b.session = &session;
        b.delay = &delay;
        b.prediction = &prediction;
        b.local_slot = &slot;
        b.bound_flag = &bound;
        b.user = this;
        b.now_ms = [](void *u) { return self(u)->now; };
        b.rtt_ms = [](void *u) { return self(u)->rtt; };
        b.episode_active = [](void *u) { return self(u)->episode; };
        b.tip_holding = [](void *u) { return self(u)->tip_hold; };
        b.lockstep_no_invent = [](void *u) { return self(u)->lockstep; };
        b.lockstep_tag = [](void *u) { return self(u)->lockstep_text; };
        b.suppress = [](void *u) { return self(u)->suppress; };
        b.no_invent = [](void *u) { return self(u)->no_invent; };
        b.pre_admit_hold = [](void *u, uint32_t, uint32_t, const char **text) {
            *text = self(u)->hold_text;
            // The text is handed out whether or not the gate holds, so a test can set either one
            // without the other.
            return self(u)->hold;
        };
        b.episode_count = [](void *u) { return self(u)->episodes; };
        b.replay_ticks = [](void *u) { return self(u)->replayed; };
        bind();
    }
    // The scheduler outlives the fixture, and the binding and the log sink both point into it, so
    // they are detached before it is destroyed.
    void TearDown() override {
        qnet_sched_bind(nullptr);
        qnet_sched_set_log_sink(nullptr, nullptr);
        qnet_sched_set_session_ops(nullptr);
    }
    void bind() { qnet_sched_bind(&b); }

    // All other stats are zero, so a result depends only on the tip and the lead among them.
    static qnet_session_stats view(uint32_t tip, int32_t lead) {
        qnet_session_stats v{};
        v.remote_high_tick = tip;
        v.remote_lead = lead;
        return v;
    }

    struct Miss {
        int result;
        std::string reason, tag;
    };
    // Makes one remote-miss call and collects its result, its reason and the stall tag, which is
    // read after the call so that it reflects this miss. The texts are copied into strings, so a
    // later scheduler call can't change them.
    Miss miss(uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, int seat = 1) {
        qnet_session_stats v = view(tip, lead);
        const char *reason = nullptr;
        int r = qnet_sched_on_remote_miss(seat, sim, wire, &v, prediction, &reason);
        // A reason left null shows up as "(null)", which keeps it apart from an empty one.
        return {r, reason ? reason : "(null)", qnet_sched_admit_stall_tag()};
    }
    int pre(uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead) {
        qnet_session_stats v = view(tip, lead);
        return qnet_sched_pre_admit(sim, wire, &v);
    }

    // Lines starting with the prefix.
    std::vector<std::string> with(const std::string &prefix) const {
        // rfind with position 0 can match only at the start of a line, so text found further along
        // doesn't count. An empty prefix selects every line.
        std::vector<std::string> out;
        for (const auto &l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    size_t count(const std::string &prefix) const { return with(prefix).size(); }
    // Compares the whole line, unlike with() and count(), so any extra text makes it miss.
    bool has(const std::string &line) const {
        for (const auto &l : lines)
            if (l == line) return true;
        return false;
    }
};

inline void set_env(const char *assignment) {
    if (!assignment) return;
    std::string a = assignment;
    // Splits at the first '=', so "A=B=C" sets A to "B=C". The text must contain one. A null
    // assignment does nothing, and an existing value is overwritten.
    size_t eq = a.find('=');
    setenv(a.substr(0, eq).c_str(), a.substr(eq + 1).c_str(), 1);
}

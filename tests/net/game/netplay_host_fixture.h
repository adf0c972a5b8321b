// Test helpers for the netplay host glue: a game description with scripted
// callbacks that record what the glue asked, and scripted mod operations.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "net/game/qarn_netplay_host.h"

// What the description's callbacks saw and what they answer.
struct HostScript {
    // Names in the order name_store received them; repeats are kept, so a test can count the
    // stores as well as compare the last one.
    std::vector<std::string> stored_names;
    // While this is empty, name_load writes an empty string and answers 0; other text is copied
    // out with the answer 1.
    std::string load_name;
    std::vector<std::string> calls;  // "on_leave 1", "on_launch", ...
    int on_launch_answer = 1;
    // automatch_gate returns this number as it stands and writes gate_reason whatever the number
    // is.
    int gate_refuse = 0;
    std::string gate_reason;
    int fork = 0;  // last_fork reports a fork while set
    int fill_caps_delay = 0;  // nonzero: fill_caps writes this delay
    // Unlike the delay, 0 is a value that gets written here, so "leave the caps alone" has to be a
    // negative number.
    int fill_caps_prediction = -1;
};

// The callbacks are lambdas without captures, because they must convert to plain C function
// pointers; this shared object is how they reach the test's settings. It lives as long as the
// process and nothing in this header clears it, so a test that needs a clean start has to assign a
// fresh HostScript.
inline HostScript& host_script() {
    static HostScript s;
    return s;
}

// The test codec: one member of its own in every published caps object.
inline const qnet_lobby_caps_codec* test_codec() {
    // Static, so that the pointer stored in the description stays valid after this function has
    // returned.
    static const qnet_lobby_caps_codec codec = {
        [](const qnet_lobby_match_caps*, char* out, size_t size, void*) {
            // The leading comma lets the text follow members already written into the object.
            // snprintf answers the full length wanted, here 15 characters, even if size cuts the
            // text short.
            return std::snprintf(out, size, ",\"test_codec\":1");
        },
        [](const char*, qnet_lobby_match_caps*, void*) { return 0; }, nullptr};
    return &codec;
}

inline qarn_netplay_host_config test_description() {
    qarn_netplay_host_config c;
    // Any member not assigned below reads as zero or null, which covers callbacks that a test
    // wants to leave out or set itself.
    std::memset(&c, 0, sizeof c);
    c.game_name = "Vorlen";
    c.game_version = "1.0";
    c.platform_id = "linux";
    c.max_players = 2;
    c.input_player = 3;
    c.caps_codec = test_codec();
    c.path_resolve = [](void*, const char* file, char* out, size_t size) {
        return std::snprintf(out, size, "/game/%s", file) > 0 ? 1 : 0;
    };
    c.name_store = [](void*, const char* name) { host_script().stored_names.push_back(name); };
    // The buffer is written before the answer is chosen, so the caller gets terminated text on
    // both answers as long as size is not zero.
    c.name_load = [](void*, char* out, size_t size) {
        std::snprintf(out, size, "%s", host_script().load_name.c_str());
        return host_script().load_name.empty() ? 0 : 1;
    };
    c.on_leave = [](void*, int was_host) { host_script().calls.push_back("on_leave " + std::to_string(was_host)); };
    // The call is recorded before the scripted answer is returned, so a refused launch shows up in
    // calls too.
    c.on_launch = [](void*, QarnLauncherCNetplayLaunch*) {
        host_script().calls.push_back("on_launch");
        return host_script().on_launch_answer;
    };
    c.on_launch_caps = [](void*, qnet_lobby_match_caps*, QarnLauncherCNetplayLaunch*) {
        host_script().calls.push_back("on_launch_caps");
    };
    c.fill_caps = [](void*, const void*, qnet_lobby_match_caps* caps) {
        // The two conditions differ on purpose: a delay of 0 leaves the caps untouched, while a
        // prediction of 0 is written and just negative values are skipped.
        if (host_script().fill_caps_delay) caps->input_delay = host_script().fill_caps_delay;
        if (host_script().fill_caps_prediction >= 0) caps->input_prediction = host_script().fill_caps_prediction;
    };
    c.automatch_gate = [](void*, const char*, char* reason, size_t size) {
        std::snprintf(reason, size, "%s", host_script().gate_reason.c_str());
        return host_script().gate_refuse;
    };
    c.last_fork = [](void*, uint32_t* tick, const char** part, uint32_t* local, uint32_t* peer) {
        // Without a fork the four outputs are left as the caller had them. With one, they get
        // fixed values that a test can look for, and part points to a string literal that needs no
        // freeing.
        if (!host_script().fork) return 0;
        *tick = 120;
        *part = "ppu";
        *local = 0x1234;
        *peer = 0xabcd;
        return 1;
    };
    return c;
}

// Scripted mod operations: rows, sets and answers set by the test.
struct ModScript {
    std::vector<qnet_lobby_mod_pkg> plan, installed;
    std::string effective = "(none)\n";
    int check_answer = 1;  // 0: the enabled set equals the asked one
    int adopt_answer = 0;
    // Shared by check_set and adopt_set: both copy it out whatever their answer is.
    std::string reason;
    std::vector<std::string> have;        // "id" or "id@ver"
    std::string unapproved;               // first_unapproved's name
    std::string exempt;                   // exemptions text
    std::string files = "";               // missing_files text for every package
    std::vector<std::string> calls;       // "adopt <set>", "check <set>", "allow <text|null>"
};

// One object for the process, reached by the capture-free callbacks in the same way as
// host_script(). Rows, answers and recorded calls carry over to the next test unless that test
// assigns a new ModScript.
inline ModScript& mod_script() {
    static ModScript s;
    return s;
}

// Builds a row from plain strings. Text longer than its field is cut and still terminated, and the
// memset leaves zeros in the members that are not filled here.
inline qnet_lobby_mod_pkg mod_row(const char* id, const char* ver, const char* label = "", const char* detail = "") {
    qnet_lobby_mod_pkg r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.ver, sizeof r.ver, "%s", ver);
    std::snprintf(r.n, sizeof r.n, "%s", label);
    std::snprintf(r.f, sizeof r.f, "%s", detail);
    return r;
}

// With hooks false the three package transfer members stay null from the memset, which differs
// from hooks being present and answering 0 as they do below. The scripts are read at call time, so
// a test may change mod_script() after the operations were handed over.
inline qarn_netplay_host_mod_ops scripted_mod_ops(bool hooks) {
    qarn_netplay_host_mod_ops m;
    std::memset(&m, 0, sizeof m);
    m.plan_rows = [](void*, qnet_lobby_mod_pkg* rows, int max) {
        int n = 0;
        for (const auto& r : mod_script().plan)
            if (n < max) rows[n++] = r;
        // Answers the size of the whole plan, not the number of rows copied: with 5 rows and max
        // 3, three are written and the answer is 5.
        return (int)mod_script().plan.size();
    };
    m.installed_rows = [](void*, qnet_lobby_mod_pkg* rows, int max) {
        int n = 0;
        for (const auto& r : mod_script().installed)
            if (n < max) rows[n++] = r;
        // Unlike plan_rows, this answers the number of rows written, so it does not exceed a max
        // of zero or more.
        return n;
    };
    m.effective_set = [](void*, char* out, size_t size) {
        std::snprintf(out, size, "%s", mod_script().effective.c_str());
        // The length of the full text, which can be larger than what fitted into out.
        return (int)mod_script().effective.size();
    };
    m.set_cosmetic_allow = [](void*, const char* text) {
        // A null text is recorded as the word "null", since appending a null pointer to a
        // std::string is undefined.
        mod_script().calls.push_back(std::string("allow ") + (text ? text : "null"));
    };
    m.check_set = [](void*, const char* set, char* reason, size_t size) {
        mod_script().calls.push_back(std::string("check ") + set);
        std::snprintf(reason, size, "%s", mod_script().reason.c_str());
        return mod_script().check_answer;
    };
    m.adopt_set = [](void*, const char* set, char* reason, size_t size) {
        mod_script().calls.push_back(std::string("adopt ") + set);
        std::snprintf(reason, size, "%s", mod_script().reason.c_str());
        return mod_script().adopt_answer;
    };
    m.have_package = [](void*, const char* id, const char* ver, char* name, size_t size) {
        // With a version the entry must equal "id@ver". Without one, a bare "id" or any "id@..."
        // entry will do: "a@1" satisfies id "a" with no version but not "a" with version "2". The
        // "@" in the prefix keeps "ab@1" from matching "a".
        std::string key = ver ? std::string(id) + "@" + ver : id;
        for (const auto& h : mod_script().have) {
            bool match = ver ? h == key : (h == id || h.rfind(std::string(id) + "@", 0) == 0);
            if (match) {
                // The name is optional for the caller and is written on a match alone; otherwise
                // the buffer keeps its old content.
                if (name && size) std::snprintf(name, size, "Local %s", id);
                return 1;
            }
        }
        return 0;
    };
    m.first_unapproved = [](void*, char* out, size_t size) {
        std::snprintf(out, size, "%s", mod_script().unapproved.c_str());
        return mod_script().unapproved.empty() ? 0 : 1;
    };
    m.exemptions = [](void*, char* out, size_t size) {
        std::snprintf(out, size, "%s", mod_script().exempt.c_str());
        return (int)mod_script().exempt.size();
    };
    m.missing_files = [](void*, const qnet_lobby_mod_pkg*, char* out, size_t size) {
        std::snprintf(out, size, "%s", mod_script().files.c_str());
    };
    if (hooks) {
        m.export_pkg = [](const char*, const char*, void**, uint32_t*, char*, size_t, char*, size_t, void*) {
            return 0;
        };
        m.free_blob = [](void*) {};
        m.install = [](const void*, uint32_t, const char*, char*, size_t, char*, size_t, char*, size_t, void*) {
            return 0;
        };
    }
    return m;
}

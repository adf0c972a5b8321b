// The lobby client's further operations: lobby and server chat, chat
// reports, blocked accounts, automatch, desync reports, the content
// fingerprint, the relay preferences and reachability status, the JSON
// readers for the game's match-caps codec and the relay size check.
// Main thread only; every operation works on the one lobby client record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/services/qnet_lobby_client.h"

struct qnet_host_relay_status_info;
struct qnet_host_ice_status_info;

struct qnet_automatch_ruleset {
    char id[48];
    char label[64];
    char caps_summary[96];
    qnet_lobby_match_caps match_caps;
    char game_version[32];
};

struct qnet_automatch_found {
    char opponent[64];
    char opponent_country[8];
    char ruleset_id[48];
    char label[64];
    int32_t est_rtt_ms;
    int32_t accept_secs;
};

struct qnet_lobby_desync_report {
    uint32_t tick;
    const char* partition;  // null gives "?"
    uint32_t local_digest;
    uint32_t remote_digest;
    int32_t role;  // non-zero for the host
    const char* mod_exempt;  // null gives ""
};

// Chat: 0 sent, -1 when not connected (lobby chat: not in a lobby) or the
// text is empty.
int qnet_lobby_send_chat(const char* text);
int qnet_lobby_send_server_chat(const char* text);
int qnet_lobby_server_chat_count(void);
int qnet_lobby_server_chat_get(int index, qnet_lobby_chat_line* out);
void qnet_lobby_chat_clear(void);
// Reports the given chat message ids: 0 sent, -1 not connected or the
// report could not be built.
int qnet_lobby_report_chat(const char* const* message_ids, int count, const char* reason, const char* note);

// Blocked accounts: ids separated by ';'. 0 sent, -1 not connected.
int qnet_lobby_set_blocks(const char* list);

// Automatch. Requests and queueing return 0 sent, -1 refused (a rulesets
// request also -1 when not connected).
int qnet_lobby_automatch_request_rulesets(void);
int qnet_lobby_automatch_available(void);
int qnet_lobby_automatch_ruleset_count(void);
int qnet_lobby_automatch_ruleset_get(int index, qnet_automatch_ruleset* out);
int qnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* exemptions);
int qnet_lobby_automatch_cancel(void);
int qnet_lobby_automatch_state(void);
int qnet_lobby_automatch_queued_secs(void);
int qnet_lobby_automatch_pool(void);
const char* qnet_lobby_automatch_error(void);
// 1 and the found record (accept_secs = whole seconds left) in state 2, else 0.
int qnet_lobby_automatch_found_get(qnet_automatch_found* out);
int qnet_lobby_automatch_accept(int accept);
void qnet_lobby_automatch_refuse_local(const char* reason);
int qnet_lobby_automatch_room(void);

// Reports, fingerprint and preferences.
int qnet_lobby_report_desync(const qnet_lobby_desync_report* report);
void qnet_lobby_set_disc_fp(const char* text);
const char* qnet_lobby_disc_fp(void);
void qnet_lobby_set_relay_host_pref(int on);
int qnet_lobby_relay_host_pref(void);
void qnet_lobby_set_relay_via_ice(int on);
int qnet_lobby_relay_via_ice(void);
int qnet_lobby_host_relay_status(qnet_host_relay_status_info* out);
void qnet_lobby_host_relay_release_port(void);
int qnet_lobby_host_ice_status(qnet_host_ice_status_info* out);
// 1 when the mod may go over the transport; 0 with the reason in msg.
int qnet_lobby_mod_relay_size_allows(const char* transport, uint64_t size, const char* mod_name, char* msg,
                                     size_t msg_size);

// JSON readers for the game's codec, reading the members of the object json
// starts with (lobby_json_*); defaults (or 0, null) for null arguments.
int qnet_lobby_json_get_int(const char* json, const char* key, int def);
int qnet_lobby_json_get_bool(const char* json, const char* key, int def);
const char* qnet_lobby_json_get_str(const char* json, const char* key, char* out, size_t size);
size_t qnet_lobby_json_escape(const char* text, char* out, size_t size);

// Handlers of the server's automatch messages (the dispatcher calls them).
void lobby_on_automatch_rulesets_ok(const char* msg);
void lobby_on_automatch_queued(const char* msg);
void lobby_on_automatch_status(const char* msg);
void lobby_on_automatch_found(const char* msg);
void lobby_on_automatch_accept_ok(const char* msg);
void lobby_on_automatch_requeue(const char* msg);
void lobby_on_automatch_cancelled(const char* msg);

// Signals: send to the server's choice of recipient; poll takes the oldest
// received one (1) or finds none (0); each output may be null.
int qnet_lobby_send_signal(int type, int flag, const char* text);
int qnet_lobby_poll_signal(int* type, int* flag, char* text, size_t size);

// Mod transfer hooks (any may be null). export packs an installed package
// into one heap block with its SHA-256 (64 hex) and returns 1; free releases
// such a block; install checks the digest, installs and returns 1.
typedef int (*qnet_lobby_mod_export_fn)(const char* id, const char* ver, void** blob, uint32_t* len, char* digest,
                                        size_t digest_size, char* err, size_t err_size, void* user);
typedef void (*qnet_lobby_mod_free_fn)(void* blob);
typedef int (*qnet_lobby_mod_install_fn)(const void* blob, uint32_t len, const char* digest, char* id,
                                         size_t id_size, char* ver, size_t ver_size, char* err, size_t err_size,
                                         void* user);
void qnet_lobby_set_mod_transfer_hooks(qnet_lobby_mod_export_fn exp, qnet_lobby_mod_free_fn fr,
                                       qnet_lobby_mod_install_fn inst, void* user);
// Asks the host for a package: 0 asked, -2 another transfer runs, -1
// otherwise (with the failure text when the link could not open).
int qnet_lobby_mod_request(const char* package_id, const char* version);
void qnet_lobby_mod_cancel(void);
// While transferring 0..100; -2 after a failed transfer; else -1.
int qnet_lobby_mod_progress(void);
// 1 and the failure text when one is set, else 0.
int qnet_lobby_mod_failed(char* buf, size_t size);
// The package id of the running transfer, else "".
const char* qnet_lobby_mod_in_flight(void);

// Account sign-in: the browser sign-in through the lobby server, the resume
// of a stored credential by challenge and HMAC proof, the handle change and
// the sign-out. One account record per process; each exchange runs as a job
// on a detached worker thread, one job at a time.
//
// Invariants: the state and busy words are atomic; while busy is set the
// worker owns the credential, session, handle, user name and error texts, and
// the readers below return the texts published when the last job ended. The
// credential lives in the desktop keyring (or, without one, in memory for the
// run); a plain file is read and migrated, never written. No line prints the
// secret, the session token or a proof.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnet_cred_store;

// Sets the credential path (511 characters); null or "" restores the default
// "netplay_secret" in the working directory.
void qnet_account_set_secret_path(const char* path);
// Takes the server's host and port from the lobby URL; the first call also
// sets state 0 and loads the credential, presumed to belong to this server.
// A later call naming another server lets the pump resume the credential
// with it once (after any running job): a server other than the one that
// issued or last accepted it rejecting it leaves it stored (state 0, a line
// in the error text); that server's own rejection deletes it.
void qnet_account_init(const char* lobby_url);
// Starts the resume job once per process when a credential is held and no
// job runs.
void qnet_account_pump(void);
// 0 once the server said it offers no Discord sign-in, else 1.
int qnet_account_available(void);
// Starts the browser sign-in (cancelling a running job first): 0 started, -1 not.
int qnet_account_login_begin(void);
// Starts the set-handle job and waits up to 4 s: -1 refused or failed (see
// the error text), 0 done or still running.
int qnet_account_set_handle(const char* handle);
// Starts the sign-out job: 0 started, -1 a job runs or no thread.
int qnet_account_sign_out(void);
// 0 signed out, 1 busy, 2 signed in, 3 failed (read live).
int qnet_account_state(void);
// The published texts (never null; "" when unset). Main thread only.
const char* qnet_account_handle(void);
const char* qnet_account_username(void);
const char* qnet_account_error(void);
const char* qnet_account_session(void);

// Splits a lobby URL (qnet_url_parse) into host (up to size - 1 characters)
// and port (8765 by default); see qnet_account_init. Always fills both: 0,
// or -1 with an empty host for a null URL or a malformed port.
int qnet_account_parse_url(const char* url, char* host, size_t host_size, uint16_t* port);
// Reads the string value of "key" from a JSON answer (qnet_json_get_str)
// into out (cut to size, terminated; "" when missing or not a string).
// Returns 1 when found.
int qnet_account_json_string(const char* json, const char* key, char* out, size_t size);
// Escapes text for a JSON request string (qnet_json_escape: control bytes
// as \u00xx), cut at max_chars (and size - 1) without splitting an escape.
void qnet_account_json_escape(const char* text, size_t max_chars, char* out, size_t size);
// The proof of the credential: HMAC-SHA256 of the nonce under the lowercase
// hex SHA-256 of the secret, as 64 lowercase hex characters.
void qnet_account_proof(const char* secret, const char* nonce, char out[65]);
// One HTTP POST with a JSON body: the status code (>= 0) with the body in
// out, or -1 resolve, -2 connect, -3 send, -4 short answer.
int qnet_account_http_post(const char* host, uint16_t port, const char* path, const char* body, char* out,
                           size_t out_size);

// Test seam: the credential store to use from the next first init on (null =
// no protected storage). Without a call the keyring is probed.
void qnet_account_test_use_store(const qnet_cred_store* store);
// Test seam: 1 while a job runs.
int qnet_account_test_busy(void);

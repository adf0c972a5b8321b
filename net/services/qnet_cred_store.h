// The account credential's protected storage: a small store interface with
// the desktop keyring (Secret Service through libsecret) and an in-memory
// backend for tests. One item per credential path; the item's secret is the
// player id, a space and the account secret.
#pragma once

#include <cstddef>

struct qnet_cred_store {
    // 1 found (id and secret filled, cut and terminated), 0 none, -1 error.
    int (*load)(void* self, const char* name, char* id, size_t id_size, char* secret, size_t secret_size);
    // 0 stored (confirmed by the service), -1 not.
    int (*store)(void* self, const char* name, const char* id, const char* secret);
    // 0 removed or absent, -1 error.
    int (*remove)(void* self, const char* name);
    void* self;
};

// The Secret Service store, or null when no session bus is reachable or the
// service does not answer. Probed once per process.
const qnet_cred_store* qnet_cred_store_keyring(void);

// A fresh in-memory store (for tests); `fail_store` makes every store fail
// (a full or refusing keyring).
qnet_cred_store* qnet_cred_store_memory_create(int fail_store);
// Frees a memory store (null does nothing); nothing may use it afterwards.
void qnet_cred_store_memory_destroy(qnet_cred_store* store);
// The memory store's item count and, when present, the item of `name`.
int qnet_cred_store_memory_count(const qnet_cred_store* store);

// Credential stores. The keyring store uses libsecret's synchronous calls
// (safe from the sign-in worker); it is used only when a session bus address
// is known, so no bus is ever auto-launched. The memory store is guarded by a
// mutex because the worker and the main thread may both reach it.
#include "net/services/qnet_cred_store.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.vorlen.Netplay.Credential",
        SECRET_SCHEMA_NONE,
        {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void copy_cut(char* out, size_t size, const char* s, size_t n) {
    if (size == 0) return;
    if (n > size - 1) n = size - 1;
    std::memcpy(out, s, n);
    out[n] = '\0';
}

int keyring_load(void*, const char* name, char* id, size_t id_size, char* secret, size_t secret_size) {
    GError* err = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &err, "path", name, nullptr);
    if (err) {
        g_error_free(err);
        return -1;
    }
    if (!value) return 0;
    const char* space = std::strchr(value, ' ');
    int found = 0;
    if (space && space != value) {
        copy_cut(id, id_size, value, (size_t)(space - value));
        copy_cut(secret, secret_size, space + 1, std::strlen(space + 1));
        found = 1;
    }
    secret_password_free(value);
    return found;
}

int keyring_store(void*, const char* name, const char* id, const char* secret) {
    std::string value = std::string(id) + " " + secret;
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Vorlen 2 netplay sign-in",
                                             value.c_str(), nullptr, &err, "path", name, nullptr);
    // Clear the copy of the secret before the string's memory is released.
    std::fill(value.begin(), value.end(), '\0');
    if (err) {
        g_error_free(err);
        return -1;
    }
    return ok ? 0 : -1;
}

int keyring_remove(void*, const char* name) {
    GError* err = nullptr;
    secret_password_clear_sync(schema(), nullptr, &err, "path", name, nullptr);
    if (err) {
        g_error_free(err);
        return -1;
    }
    return 0;
}

bool session_bus_known() {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr && addr[0]) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !run[0]) return false;
    struct stat st;
    return stat((std::string(run) + "/bus").c_str(), &st) == 0;
}

struct MemoryStore {
    qnet_cred_store api;
    std::mutex lock;
    std::map<std::string, std::string> items;
    int fail_store;
};

int memory_load(void* self, const char* name, char* id, size_t id_size, char* secret, size_t secret_size) {
    auto* m = static_cast<MemoryStore*>(self);
    std::lock_guard<std::mutex> g(m->lock);
    auto it = m->items.find(name);
    if (it == m->items.end()) return 0;
    size_t sp = it->second.find(' ');
    copy_cut(id, id_size, it->second.c_str(), sp);
    copy_cut(secret, secret_size, it->second.c_str() + sp + 1, it->second.size() - sp - 1);
    return 1;
}

int memory_store(void* self, const char* name, const char* id, const char* secret) {
    auto* m = static_cast<MemoryStore*>(self);
    std::lock_guard<std::mutex> g(m->lock);
    if (m->fail_store) return -1;
    m->items[name] = std::string(id) + " " + secret;
    return 0;
}

int memory_remove(void* self, const char* name) {
    auto* m = static_cast<MemoryStore*>(self);
    std::lock_guard<std::mutex> g(m->lock);
    m->items.erase(name);
    return 0;
}

}  // namespace

const qnet_cred_store* qnet_cred_store_keyring(void) {
    static const qnet_cred_store* probed = [] () -> const qnet_cred_store* {
        if (!session_bus_known()) return nullptr;
        static qnet_cred_store store = {keyring_load, keyring_store, keyring_remove, nullptr};
        // A lookup that fails (no service on the bus, no keyring) means no store.
        char id[8], secret[8];
        if (keyring_load(nullptr, "\x01probe", id, sizeof id, secret, sizeof secret) < 0) return nullptr;
        return &store;
    }();
    return probed;
}

qnet_cred_store* qnet_cred_store_memory_create(int fail_store) {
    auto* m = new MemoryStore();
    m->api = {memory_load, memory_store, memory_remove, m};
    m->fail_store = fail_store;
    return &m->api;
}

void qnet_cred_store_memory_destroy(qnet_cred_store* store) {
    if (store) delete static_cast<MemoryStore*>(store->self);
}

int qnet_cred_store_memory_count(const qnet_cred_store* store) {
    auto* m = static_cast<MemoryStore*>(store->self);
    std::lock_guard<std::mutex> g(m->lock);
    return (int)m->items.size();
}

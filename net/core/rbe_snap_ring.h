// Snapshot ring: serialized states stored by tick, for rollback and for
// rewind. The ring owns the bytes it stores and frees them with free(), so
// codecs allocate with malloc. When full it replaces its oldest tick; a
// rewind that drops every later tick leaves room the next stores fill first.
#pragma once
#include <cstddef>
#include <cstdint>

struct rbe_snap_entry {
    uint32_t used;
    uint32_t tick;
    void *bytes;
    uint64_t size;
};

struct rbe_snap_ring {
    rbe_snap_entry *entries;
    uint32_t capacity;
    uint32_t count;
    uint32_t next;
};

struct rbe_snap_codec {
    void *user;
    // Nonzero on success; the bytes come from malloc and pass to the ring.
    int (*serialize)(void *user, uint32_t tick, void **bytes, size_t *size);
    int (*deserialize)(void *user, uint32_t tick, const void *bytes, size_t size);
};

constexpr uint32_t RBE_SNAP_RING_DEFAULT = 40;
constexpr uint32_t RBE_SNAP_RING_MAX = 512;

// Capacity 0 gives 40, above 512 gives 512; null on allocation failure.
rbe_snap_ring *rbe_snap_ring_create(uint32_t capacity);
void rbe_snap_ring_destroy(rbe_snap_ring *ring);
void rbe_snap_ring_clear(rbe_snap_ring *ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring);
bool rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick);
// Takes the bytes (also on failure, except when bytes are null, size is 0
// or there is no ring: then it takes nothing); 1 when stored.
int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, void *bytes, size_t size);
// The stored bytes (still the ring's) or null with size 0.
const void *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, size_t *size_out);
// Serializes through the codec and stores; 0 when the codec fails.
int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_codec *codec);
// The codec's deserialize result for the stored tick; 0 when absent.
int rbe_snap_ring_load(const rbe_snap_ring *ring, uint32_t tick, const rbe_snap_codec *codec);
int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick);
// Frees every entry after the tick; returns how many.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick);
// 0 when nothing is stored.
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring);

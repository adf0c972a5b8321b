// Snapshot ring: lookups scan the entries in index order (capacity <= 512).
#include "net/core/rbe_snap_ring.h"

#include <cstdlib>

namespace {

// Null for a null ring, which is how has, peek, load and drop_tick accept one. The used test
// matters because a released entry has tick 0 and would otherwise match a lookup of tick 0.
rbe_snap_entry *find(const rbe_snap_ring *ring, uint32_t tick) {
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->entries[i].used && ring->entries[i].tick == tick) return &ring->entries[i];
    return nullptr;
}

// Leaves ring->count to the caller. Also fine on an unused entry, since free accepts null.
void release(rbe_snap_entry *e) {
    std::free(e->bytes);
    *e = rbe_snap_entry{};
}

// Overwrites the bytes pointer without freeing it, so the entry must be empty or its old bytes
// already freed.
void fill(rbe_snap_entry *e, uint32_t tick, void *bytes, size_t size) {
    e->used = 1;
    e->tick = tick;
    e->bytes = bytes;
    e->size = size;
}

} // namespace

rbe_snap_ring *rbe_snap_ring_create(uint32_t capacity) {
    if (capacity == 0) capacity = RBE_SNAP_RING_DEFAULT;
    if (capacity > RBE_SNAP_RING_MAX) capacity = RBE_SNAP_RING_MAX;
    rbe_snap_ring *ring = static_cast<rbe_snap_ring *>(std::calloc(1, sizeof(rbe_snap_ring)));
    if (!ring) return nullptr;
    // Zeroed memory makes every entry start unused.
    ring->entries = static_cast<rbe_snap_entry *>(std::calloc(capacity, sizeof(rbe_snap_entry)));
    if (!ring->entries) {
        std::free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    return ring;
}

void rbe_snap_ring_destroy(rbe_snap_ring *ring) {
    if (!ring) return;
    // Must come before the array is freed, because the entries hold the only pointers to the
    // stored bytes.
    rbe_snap_ring_clear(ring);
    std::free(ring->entries);
    std::free(ring);
}

void rbe_snap_ring_clear(rbe_snap_ring *ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->capacity; ++i) release(&ring->entries[i]);
    ring->count = 0;
    ring->next = 0;
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring) { return ring ? ring->count : 0; }
bool rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick) { return find(ring, tick) != nullptr; }

int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, void *bytes, size_t size) {
    if (!ring || !bytes || size == 0) return 0;
    // A tick already stored is replaced in place, which keeps ticks unique; count and next stay as
    // they are.
    if (rbe_snap_entry *e = find(ring, tick)) {
        std::free(e->bytes);
        e->bytes = bytes;
        e->size = size;
        return 1;
    }
    if (ring->count < ring->capacity) {
        for (uint32_t k = 0; k < ring->capacity; ++k) {
            // Starts at next and wraps, passing over used entries. With ticks 10 to 13 in slots 0
            // to 3 and next 0, dropping all after 11 frees slots 2 and 3; storing 12 then takes
            // slot 2 and sets next to 3.
            uint32_t i = (ring->next + k) % ring->capacity;
            if (ring->entries[i].used) continue;
            fill(&ring->entries[i], tick, bytes, size);
            ring->count++;
            ring->next = (i + 1) % ring->capacity;
            return 1;
        }
        std::free(bytes);  // count disagrees with the entries: nothing free
        return 0;
    }
    // Full ring: the lowest tick makes room, even for a lower one. A ring of 3 holding 7, 8 and 9
    // loses 7 whether 10 or 5 is stored. One entry replaces another, so count does not change.
    uint32_t oldest = 0;
    bool have = false;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        const rbe_snap_entry &e = ring->entries[i];
        if (e.used && (!have || e.tick <= ring->entries[oldest].tick)) {
            oldest = i;
            have = true;
        }
    }
    if (!have) {
        std::free(bytes);
        return 0;
    }
    std::free(ring->entries[oldest].bytes);
    fill(&ring->entries[oldest], tick, bytes, size);
    ring->next = (oldest + 1) % ring->capacity;
    return 1;
}

// The pointer holds only until that tick is replaced, evicted, dropped or cleared.
const void *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, size_t *size_out) {
    const rbe_snap_entry *e = find(ring, tick);
    if (size_out) *size_out = e ? static_cast<size_t>(e->size) : 0;
    return e ? e->bytes : nullptr;
}

int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_codec *codec) {
    if (!ring || !codec || !codec->serialize) return 0;
    void *bytes = nullptr;
    size_t size = 0;
    if (!codec->serialize(codec->user, tick, &bytes, &size)) return 0;
    // Store takes no ownership of null or empty bytes, so an empty buffer has to be freed here.
    if (!bytes || size == 0) {
        std::free(bytes);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, bytes, size);
}

// The entry stays in the ring, so the same tick can be loaded again. A 0 can mean an absent tick,
// a missing codec or a failed deserialize.
int rbe_snap_ring_load(const rbe_snap_ring *ring, uint32_t tick, const rbe_snap_codec *codec) {
    const rbe_snap_entry *e = find(ring, tick);
    if (!e || !e->bytes || e->size == 0 || !codec || !codec->deserialize) return 0;
    return codec->deserialize(codec->user, tick, e->bytes, static_cast<size_t>(e->size));
}

int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick) {
    rbe_snap_entry *e = find(ring, tick);
    if (!e) return 0;
    release(e);
    ring->count--;
    return 1;
}

// The given tick itself is kept, and next does not move, as store searches for the freed slots.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        if (ring->entries[i].used && ring->entries[i].tick > tick) {
            release(&ring->entries[i]);
            ring->count--;
            ++dropped;
        }
    }
    return dropped;
}

// A result of 0 can also be a stored tick 0; count tells the two apart.
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring) {
    if (!ring) return 0;
    bool have = false;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->entries[i].used && (!have || ring->entries[i].tick < t)) t = ring->entries[i].tick, have = true;
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring) {
    if (!ring) return 0;
    // No flag is needed as in the oldest search: no tick is below 0, so a lone tick 0 still gives
    // 0.
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->entries[i].used && ring->entries[i].tick > t) t = ring->entries[i].tick;
    return t;
}

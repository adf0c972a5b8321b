// Rollback state image: builds, caches, loads and digests the save state
// with its input trailer, describes byte offsets, and keeps timing rings.
// The cache holds one image from malloc (the runtime's save buffer grown by
// the trailer); every walk over an image checks each section against the
// bytes before the trailer, so any byte string is safe to digest or describe.
#include "net/game/cyc_rb_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "net/services/qhash_fnv1a.h"

namespace {

// Both walks over an image start at this offset, so the sections are taken to begin right behind
// the fixed header. NES_RB_IMAGE_MIN relies on the same size: 32 bytes here plus the 16 of the
// trailer give 48.
constexpr size_t HEADER = CYC_STATE_HEADER_SIZE;
constexpr size_t TIMING_RING = 1024;
constexpr char TRAILER_MAGIC[8] = {'D', 'O', 'D', 'O', 'Z', 'I', 'R', '2'};

// count is the total ever taken, not the fill level. It picks the next slot modulo 1024 and, cut
// to 1024, tells how many slots hold a sample: with count at 1030 the next one lands in slot 6 and
// every slot is in use.
struct TimingRing {
    float samples[TIMING_RING];
    uint64_t count;
};

// image is owned here and stays allocated while valid is false, so size goes on describing the old
// bytes until the next build. The digests are computed in the same build as the image, which is
// why one flag covers both.
struct Cache {
    uint8_t *image = nullptr;
    size_t size = 0;
    bool valid = false;
    uint32_t digests[4] = {};
};

Cache s_cache;
TimingRing s_rings[3];  // 0 builds, 1 loads, 2 digests

using Clock = std::chrono::steady_clock;

float micros_since(Clock::time_point start) {
    return std::chrono::duration<float, std::micro>(Clock::now() - start).count();
}

void note(int ring, float micros) {
    TimingRing &r = s_rings[ring];
    r.samples[r.count % TIMING_RING] = micros;
    ++r.count;
}

// Reads byte by byte, since a section's length can sit at any alignment and is little-endian on
// every host.
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Where a section's bytes are digested: 0 cpu_wram, 1 ppu, 2 apu_io_mods,
// -1 skipped (audio, mod presentation and picture sections).
int part_of(const uint8_t *tag) {
    // PIC is compared over three bytes, so its fourth character may be anything.
    if (!std::memcmp(tag, "AOUT", 4) || !std::memcmp(tag, "MOUT", 4) || !std::memcmp(tag, "PIC", 3)) return -1;
    if (!std::memcmp(tag, "PPU ", 4) || !std::memcmp(tag, "CHRR", 4)) return 1;
    static const char *const cpu_tags[] = {"CPU ", "HW  ", "CART", "TIME", "REGN"};
    for (const char *t : cpu_tags)
        if (!std::memcmp(tag, t, 4)) return 0;
    // A tag that no list names is digested here instead of being skipped, so a new section takes
    // part in the comparison until it is listed above.
    return 2;
}

// Layout: bytes 0 to 7 the magic, 8 to 11 one pad byte for each player, 12 to 15 the low two
// game-button bits of each. The input getters number players from 1, the trailer from 0.
void write_trailer(uint8_t *t) {
    std::memcpy(t, TRAILER_MAGIC, 8);
    for (int i = 0; i < 4; ++i) t[8 + i] = nes_input_seat(i + 1);
    for (int i = 0; i < 4; ++i) t[12 + i] = uint8_t(nes_input_game_buttons(i + 1) & 3);
}

void restore_trailer(const uint8_t *t) {
    u8 logical[4];
    u32 words[4];
    for (int i = 0; i < 4; ++i) {
        logical[i] = t[8 + i];
        // The mask is repeated on the way in because the image may come from elsewhere and hold
        // any byte here.
        words[i] = t[12 + i] & 3u;
    }
    cyc_session_logical_input(logical, 4);
    cyc_session_game_input(words, 4);
}

// Replaces the cached image only once the new one is complete. After a failed save or a failed
// grow the old buffer is still owned and still marked stale, so the next request tries again.
bool build() {
    const Clock::time_point start = Clock::now();
    void *saved = nullptr;
    size_t length = 0;
    char reason[CYC_STATE_ERROR_SIZE] = "";
    if (!cyc_state_save(&saved, &length, reason, sizeof reason)) {
        std::fprintf(stderr, "[cycle rollback] save: %.255s\n", reason);
        return false;
    }
    // Growing in place of copying needs the runtime's buffer to come from malloc. On success
    // realloc has taken over saved; on failure saved is still ours and has to be freed.
    uint8_t *image = static_cast<uint8_t *>(std::realloc(saved, length + NES_RB_TRAILER_SIZE));
    if (!image) {
        std::free(saved);
        std::fprintf(stderr, "[cycle rollback] save: %.255s\n", "out of memory");
        return false;
    }
    write_trailer(image + length);
    std::free(s_cache.image);
    s_cache.image = image;
    s_cache.size = length + NES_RB_TRAILER_SIZE;
    s_cache.valid = true;
    note(0, micros_since(start));
    // Digest time goes to its own ring, so the build samples cover only the save, the growth and
    // the trailer.
    const Clock::time_point digest_start = Clock::now();
    nes_rb_digest_image(s_cache.image, s_cache.size, s_cache.digests);
    note(2, micros_since(digest_start));
    return true;
}

}  // namespace

// The pointer belongs to the cache and holds until the next rebuild or reset. Invalidating alone
// does not free it.
const uint8_t *nes_rb_state_image(size_t *size_out) {
    if (!s_cache.valid && !build()) {
        if (size_out) *size_out = 0;
        return nullptr;
    }
    if (size_out) *size_out = s_cache.size;
    return s_cache.image;
}

// Must follow whatever changes the game state or the input words. Without it the next request
// returns the older image and its digests.
void nes_rb_state_invalidate() { s_cache.valid = false; }

size_t nes_rb_state_save(void *destination, size_t capacity, size_t *size_out) {
    size_t size = 0;
    const uint8_t *image = nes_rb_state_image(&size);
    // Set before the capacity check, so a call with a null destination can be used to learn the
    // size needed.
    if (size_out) *size_out = size;
    if (!image || !destination || capacity < size) return 0;
    std::memcpy(destination, image, size);
    return size;
}

int nes_rb_state_load(const void *image, size_t size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    if (!bytes || size < NES_RB_IMAGE_MIN) return 0;
    const uint8_t *trailer = bytes + size - NES_RB_TRAILER_SIZE;
    // Checked before the runtime sees any byte, so an image without the trailer is refused with
    // the running state untouched.
    if (std::memcmp(trailer, TRAILER_MAGIC, 8) != 0) return 0;
    const Clock::time_point start = Clock::now();
    char reason[CYC_STATE_ERROR_SIZE] = "";
    if (!cyc_state_load(bytes, size - NES_RB_TRAILER_SIZE, reason, sizeof reason)) {
        std::fprintf(stderr, "[cycle rollback] load: %.255s\n", reason);
        return 0;
    }
    // Runs only after the runtime accepted the state, so a refused image leaves the session's
    // input words as they were.
    restore_trailer(trailer);
    cyc_session_state_loaded();
    // Only the flag is cleared, so image may be the cached buffer itself.
    s_cache.valid = false;
    note(1, micros_since(start));
    return 1;
}

const uint8_t *nes_rb_state_digest(uint32_t out[4]) {
    const uint8_t *image = nes_rb_state_image(nullptr);
    for (int i = 0; i < 4; ++i) out[i] = image ? s_cache.digests[i] : 0;
    return image;
}

uint32_t nes_rb_state_digest_master() {
    uint32_t d[4];
    return nes_rb_state_digest(d) ? d[0] : 0;
}

// Master is one running hash over the header, the digested sections, any leftover bytes and the
// trailer. Each part hashes just its own sections, with the header seeding cpu_wram and the
// trailer closing apu_io_mods.
void nes_rb_digest_image(const void *image, size_t size, uint32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    if (!bytes || size < NES_RB_IMAGE_MIN) return;
    const size_t end = size - NES_RB_TRAILER_SIZE;
    uint32_t master = qhash_fnv1a32(bytes, HEADER);
    uint32_t parts[3] = {master, QHASH_FNV32_BASIS, QHASH_FNV32_BASIS};
    size_t at = HEADER;
    while (end - at >= 8) {
        // A section is a 4-byte tag, a 4-byte length and the payload, so a length of 100 gives
        // 108. The sum is 64-bit so that a length near 0xFFFFFFFF cannot wrap and pass the next
        // check.
        const uint64_t whole = 8 + uint64_t(get32(bytes + at + 4));
        if (whole > end - at) break;
        const int part = part_of(bytes + at);
        // Skipped sections stay out of master too, so peers may differ in them and still agree.
        if (part >= 0) {
            master = qhash_fnv1a32(bytes + at, size_t(whole), master);
            parts[part] = qhash_fnv1a32(bytes + at, size_t(whole), parts[part]);
        }
        at += size_t(whole);
    }
    // Takes in what the walk could not read as a whole section. These bytes reach master alone, so
    // master can differ while the three parts match.
    master = qhash_fnv1a32(bytes + at, end - at, master);
    master = qhash_fnv1a32(bytes + end, NES_RB_TRAILER_SIZE, master);
    parts[2] = qhash_fnv1a32(bytes + end, NES_RB_TRAILER_SIZE, parts[2]);
    out[0] = master;
    out[1] = parts[0];
    out[2] = parts[1];
    out[3] = parts[2];
}

// The index counts parts, not digests: part 0 is out[1] of the digest array, since out[0] is
// master.
const char *nes_rb_part_name(int index) {
    switch (index) {
        case 0: return "cpu_wram";
        case 1: return "ppu";
        case 2: return "apu_io_mods";
        default: return "unknown";
    }
}

int nes_rb_state_describe(const void *image, size_t size, size_t offset, char *text, size_t capacity) {
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    if (!bytes || offset >= size) return std::snprintf(text, capacity, "size");
    if (offset < HEADER) return std::snprintf(text, capacity, "cycle.header+%zu", offset);
    if (size >= NES_RB_IMAGE_MIN && offset >= size - NES_RB_TRAILER_SIZE)
        return std::snprintf(text, capacity, "logical-input+%zu", offset - (size - NES_RB_TRAILER_SIZE));
    // The offset is already known to be at least HEADER and below size, so size - at cannot
    // underflow on entry. With a first section of length 100, offset 50 lies 18 bytes into it,
    // counted from its tag.
    for (size_t at = HEADER; size - at >= 8;) {
        const uint64_t whole = 8 + uint64_t(get32(bytes + at + 4));
        if (whole > size - at) break;
        if (offset < at + whole) {
            char tag[5];
            std::memcpy(tag, bytes + at, 4);
            tag[4] = '\0';
            return std::snprintf(text, capacity, "cycle.%.4s+%zu", tag, offset - at);
        }
        at += size_t(whole);
    }
    return std::snprintf(text, capacity, "cycle+%zu", offset);
}

uint32_t nes_rb_state_first_diff(const void *a, size_t size_a, const void *b, size_t size_b, char *text,
                                 size_t capacity) {
    const uint8_t *pa = static_cast<const uint8_t *>(a);
    const uint8_t *pb = static_cast<const uint8_t *>(b);
    // Only the common prefix is compared byte by byte. Images of 5000 and 5016 bytes that agree
    // over the first 5000 return 5000.
    const size_t shorter = std::min(size_a, size_b);
    for (size_t i = 0; i < shorter; ++i) {
        if (pa[i] != pb[i]) {
            nes_rb_state_describe(a, size_a, i, text, capacity);
            return uint32_t(i);
        }
    }
    if (size_a == size_b) {
        if (text && capacity) text[0] = '\0';
        return 0xFFFFFFFFu;
    }
    std::snprintf(text, capacity, "size");
    return uint32_t(shorter);
}

void nes_rb_percentiles(const float *ring, size_t ring_size, uint64_t count, double *p50, double *p99) {
    *p50 = *p99 = 0;
    // Once the ring has wrapped, all slots are filled and their order no longer matters, because
    // the copy is sorted. With 100 samples p50 is index 49 and p99 is index 98, from 99 * 0.99 =
    // 98.01.
    const size_t n = size_t(std::min<uint64_t>(count, ring_size));
    if (n == 0) return;
    std::vector<float> sorted(ring, ring + n);
    std::sort(sorted.begin(), sorted.end());
    *p50 = sorted[(n - 1) / 2];
    *p99 = sorted[size_t(double(n - 1) * 0.99)];
}

void nes_rb_state_timing(nes_rb_state_timing_record *out) {
    out->saves = s_rings[0].count;
    out->loads = s_rings[1].count;
    out->digests = s_rings[2].count;
    nes_rb_percentiles(s_rings[0].samples, TIMING_RING, s_rings[0].count, &out->save_p50, &out->save_p99);
    nes_rb_percentiles(s_rings[1].samples, TIMING_RING, s_rings[1].count, &out->load_p50, &out->load_p99);
    nes_rb_percentiles(s_rings[2].samples, TIMING_RING, s_rings[2].count, &out->digest_p50, &out->digest_p99);
    // Reports the last built image even when it is stale; 0 means none has been built since the
    // start or a reset.
    out->image_size = s_cache.image ? s_cache.size : 0;
}

void nes_rb_state_log_timing(const char *label) {
    nes_rb_state_timing_record t;
    nes_rb_state_timing(&t);
    std::printf("RB_STATE_TIMING %s bytes=%zu saves=%llu loads=%llu save_us p50=%.1f p99=%.1f load_us p50=%.1f "
                "p99=%.1f\n",
                label ? label : "", t.image_size, static_cast<unsigned long long>(t.saves),
                static_cast<unsigned long long>(t.loads), t.save_p50, t.save_p99, t.load_p50, t.load_p99);
}

void nes_rb_log_bridge() { std::printf("RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0\n"); }

// Pointers handed out by nes_rb_state_image dangle after this. Assigning a fresh Cache also nulls
// image, so a second reset frees nothing.
void nes_rb_state_reset() {
    std::free(s_cache.image);
    s_cache = Cache{};
    std::memset(s_rings, 0, sizeof s_rings);
}

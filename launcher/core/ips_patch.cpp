// IPS/IPS32 and BPS appliers. Every length and offset read from a patch is
// checked against the patch, the source and the output limit before use;
// the IPS output grows by doubling.
#include "launcher/core/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/core/crc32.h"

namespace {

// Applies IPS, IPS32 and BPS patches to a source image in memory and returns a new malloc'd image.
// rom_patch_apply chooses the applier by magic, and each applier walks the patch with a running
// position that must never pass its end. IPS writes records over a growing copy of the source,
// while BPS knows its target size and fills the target from front to back. Failures after
// allocation go through refuse, and *out and *out_size are set only on success. Both appliers obey
// the shared g_limit, so a limit has to be set before they are called.
constexpr uint64_t kMaxOutput = 0x7FFFFFFFull;
uint64_t g_limit = kMaxOutput;

// Big-endian, n at most 4: the bytes 00 01 2C give 300.
uint32_t be(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The casts come before the shifts because p[3] << 24 on a plain int could run into the sign bit.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The growing output of an IPS patch.
struct Image {
    // There is no destructor: the block is either given to the caller or freed through refuse.
    uint8_t *data = nullptr;
    uint64_t size = 0, capacity = 0;

    // Changes the capacity only; size and the content of new bytes are up to the caller.
    bool reserve(uint64_t end) {
        if (end <= capacity) return true;
        // Starts at 4096 and doubles: an end of 10000 gives 16384.
        uint64_t cap = capacity ? capacity : 4096;
        while (cap < end) cap *= 2;
        // Records are checked against g_limit before they come here, so the lowered capacity still
        // covers their end.
        if (cap > g_limit) cap = g_limit;
        // Kept apart from data, because a failed realloc leaves the old block allocated and refuse
        // must still free it.
        uint8_t *p = static_cast<uint8_t *>(std::realloc(data, size_t(cap)));
        if (!p) return false;
        data = p;
        capacity = cap;
        return true;
    }
};

// A BPS number; false when it is longer than 10 bytes, overflows 64 bits or
// reaches the footer.
bool bps_number(const uint8_t *p, uint64_t end, uint64_t *pos, uint64_t *value) {
    // Seven bits per byte, lowest first, with 0x80 marking the last byte. Each further byte also
    // adds its step, so no value has two spellings: 0xFF is 127, the bytes 00 80 are 128, and 00
    // 81 are 256.
    uint64_t v = 0, step = 1;
    for (int i = 0; i < 10; ++i) {
        // end is the start of the footer, so a number cannot run into the checksums.
        if (*pos >= end) return false;
        const uint8_t b = p[(*pos)++];
        uint64_t add;
        if (__builtin_mul_overflow(uint64_t(b & 0x7F), step, &add) || __builtin_add_overflow(v, add, &v)) return false;
        if (b & 0x80) {
            *value = v;
            return true;
        }
        if (__builtin_mul_overflow(step, uint64_t(128), &step) || __builtin_add_overflow(v, step, &v)) return false;
    }
    return false;
}

// Moves a relative offset by a signed BPS number; false when it would go
// below 0 or overflow.
bool bps_move(const uint8_t *p, uint64_t end, uint64_t *pos, uint64_t *offset) {
    uint64_t v;
    if (!bps_number(p, end, pos, &v)) return false;
    // The low bit is the sign and the rest the distance: 4 moves forward by 2, 5 moves back by 2.
    const uint64_t delta = v >> 1;
    if (v & 1) {
        if (delta > *offset) return false;
        *offset -= delta;
        return true;
    }
    return !__builtin_add_overflow(*offset, delta, offset);
}

// Returns 0 so that callers can free and fail in one statement; a null pointer is fine for free.
int refuse(uint8_t *data) {
    std::free(data);
    return 0;
}

}  // namespace

void rom_patch_set_output_limit(uint64_t limit) { g_limit = limit < kMaxOutput ? limit : kMaxOutput; }

int ips_detect_format(const uint8_t *patch, uint64_t size) {
    if (!patch || size < 4) return 0;
    // Four bytes are enough for "BPS1" only, so the five-byte magics check the size again.
    if (size >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (size >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
    if (std::memcmp(patch, "BPS1", 4) == 0) return 3;
    return 0;
}

int ips_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
              uint64_t *out_size) {
    if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 4) return 0;
    const int format = ips_detect_format(patch, patch_size);
    if (format != 1 && format != 2) return 0;
    const int off_len = format == 1 ? 3 : 4;
    const char *marker = format == 1 ? "EOF" : "EEOF";
    const uint64_t marker_len = format == 1 ? 3 : 4;
    // Room for the magic and one offset field, which makes the first read in the loop valid.
    if (patch_size < 5 + uint64_t(off_len) || source_size > g_limit) return 0;

    Image img;
    // An empty source still gets a block, so a successful result has a buffer.
    if (!img.reserve(source_size ? source_size : 4096)) return refuse(img.data);
    if (source_size) std::memcpy(img.data, source, size_t(source_size));
    img.size = source_size;

    uint64_t pos = 5;
    for (;;) {
        // The marker is tested before the offset is read, so an IPS record at 0x454F46 (4542278),
        // whose bytes spell "EOF", is taken as the end.
        if (patch_size - pos >= marker_len && std::memcmp(patch + pos, marker, marker_len) == 0) break;
        const uint64_t offset = be(patch + pos, off_len);
        pos += off_len;
        if (patch_size - pos < 2) return refuse(img.data);
        uint64_t length = be(patch + pos, 2);
        pos += 2;
        const uint8_t *data = nullptr;
        int fill = -1;
        // Length 0 marks a run: a two-byte count and one fill byte follow instead of data.
        if (length) {
            if (patch_size - pos < length) return refuse(img.data);
            data = patch + pos;
            pos += length;
        } else {
            // Counted from the length field: two bytes of length, two of count, one of fill.
            if (patch_size - (pos - 2) < 5) return refuse(img.data);
            length = be(patch + pos, 2);
            fill = patch[pos + 2];
            pos += 3;
        }
        // In 64 bits, a 32-bit offset plus a 16-bit length cannot wrap.
        const uint64_t end = offset + length;
        if (end > g_limit || !img.reserve(end)) return refuse(img.data);
        // realloc leaves new bytes undefined, so a gap must be zeroed. With size 100 and ten bytes
        // at offset 120, bytes 100 to 129 are cleared and the size becomes 130.
        if (end > img.size) {
            std::memset(img.data + img.size, 0, size_t(end - img.size));
            img.size = end;
        }
        if (data)
            std::memcpy(img.data + offset, data, size_t(length));
        else
            std::memset(img.data + offset, fill, size_t(length));
        // A patch may end without its marker. This also guarantees a full offset field for the
        // next pass.
        if (patch_size - pos < uint64_t(off_len)) break;
    }
    *out = img.data;
    *out_size = img.size;
    return 1;
}

int bps_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
              uint64_t *out_size) {
    // The smallest patch has 19 bytes: four of magic, three one-byte numbers and twelve of footer.
    if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 18) return 0;
    if (std::memcmp(patch, "BPS1", 4) != 0) return 0;
    // The footer holds three little-endian CRC-32 values: source, target, then the patch without
    // its last four bytes.
    const uint64_t footer = patch_size - 12;
    if (qarnui_crc32_compute(patch, patch_size - 4) != le32(patch + patch_size - 4)) return 0;
    if (qarnui_crc32_compute(source, source_size) != le32(patch + footer)) return 0;

    uint64_t pos = 4, declared_source, target_size, meta;
    if (!bps_number(patch, footer, &pos, &declared_source) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &meta))
        return 0;
    // pos is at most footer here, so the subtraction cannot wrap, whereas pos + meta could.
    if (declared_source != source_size || meta > footer - pos) return 0;
    pos += meta;
    if (target_size > g_limit) return 0;

    uint8_t *t = static_cast<uint8_t *>(std::malloc(target_size ? size_t(target_size) : 1));
    if (!t) return 0;
    uint64_t at = 0, source_rel = 0, target_rel = 0;
    while (at < target_size) {
        uint64_t action;
        if (!bps_number(patch, footer, &pos, &action)) return refuse(t);
        // The low two bits choose the action and the rest is the length minus 1: 13 means action 1
        // with length 4. The length is never 0, so the loop always advances.
        const uint64_t length = (action >> 2) + 1;
        if (length > target_size - at) return refuse(t);
        switch (action & 3) {
            case 0:  // source-read
                // Source-read copies from the same offset it writes to, and the target may be
                // longer than the source.
                if (at > source_size || length > source_size - at) return refuse(t);
                std::memcpy(t + at, source + at, size_t(length));
                break;
            case 1:  // target-read
                if (length > footer - pos) return refuse(t);
                std::memcpy(t + at, patch + pos, size_t(length));
                pos += length;
                break;
            case 2:  // source-copy
                // source_rel and target_rel carry over between actions; each move starts where the
                // last copy of that kind ended.
                if (!bps_move(patch, footer, &pos, &source_rel)) return refuse(t);
                if (source_rel > source_size || length > source_size - source_rel) return refuse(t);
                std::memcpy(t + at, source + source_rel, size_t(length));
                source_rel += length;
                break;
            default:  // target-copy: may overlap, so byte by byte
                if (!bps_move(patch, footer, &pos, &target_rel)) return refuse(t);
                // Checking the start is enough: both positions advance together, so the read stays
                // behind the write.
                if (target_rel >= at) return refuse(t);
                // The copy may read bytes it has just written: at 10 with target_rel 9 and length
                // 5, t[9] is repeated five times.
                for (uint64_t i = 0; i < length; ++i) t[at + i] = t[target_rel++];
                break;
        }
        at += length;
    }
    // The actions must use up the patch exactly, and the finished target must match its own
    // checksum.
    if (pos != footer || qarnui_crc32_compute(t, target_size) != le32(patch + patch_size - 8)) return refuse(t);
    *out = t;
    *out_size = target_size;
    return 1;
}

int rom_patch_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size,
                    uint8_t **out, uint64_t *out_size) {
    if (patch && patch_size >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

/*
 * Encodes 32-bit pixels as a PNG and hands the bytes piece by piece to a sink callback, with a
 * stdio sink for files. The picture is first built in memory twice, as raw rows and then as a zlib
 * stream of stored blocks, so a refused size or a failed allocation leaves the sink uncalled. Once
 * output has begun, the first sink failure stops it, and what was already sent stays sent. The
 * file writer runs the same encoder and deletes the partial result.
 */
#include "platform/qp_png.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/services/qhash_crc32.h"
#include "platform/qarn_stream_out.h"

namespace {
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

uint32_t qp_png_crc(uint32_t reg, const uint8_t *bytes, size_t count) {
    // The leaf keeps the inversions inside; the register here is the raw one.
    return ~qhash_crc32_update(~reg, bytes, count);
}

bool qp_png_file_sink(void *file, const uint8_t *bytes, size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<FILE *>(file)) == count;
}

// The CRC register runs over the type and then the data, not the length field, and is inverted
// only once at the end. A zero length skips the data write, which lets IEND pass null.
bool qp_png_chunk(qp_png_sink_fn sink, void *user, const char type[4], const uint8_t *data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    if (!sink(user, head, 8)) return false;
    if (length && !sink(user, data, length)) return false;
    uint32_t crc = qp_png_crc(0xFFFFFFFFu, head + 4, 4);
    crc = qp_png_crc(crc, data, length) ^ 0xFFFFFFFFu;
    uint8_t tail[4];
    put_be32(tail, crc);
    return sink(user, tail, 4);
}

int qp_png_write_argb_sink(qp_png_sink_fn sink, void *user, const uint32_t *pixels, int width, int height,
                           int stride) {
    // The stride counts pixels, not bytes, and may exceed the width for padded rows.
    if (!sink || !pixels || width < 1 || height < 1 || stride < width) return -1;
    const uint64_t raw_size = static_cast<uint64_t>(height) * (3ull * static_cast<uint64_t>(width) + 1);
    if (raw_size > 4294967289ull) return -1;
    const uint64_t blocks = (raw_size + 65534) / 65535;
    // Each stored block adds 5 header bytes; the zlib header and checksum add 6. For 200x200,
    // raw_size is 120200, blocks is 2 and stream_size is 120216.
    const uint64_t stream_size = raw_size + 5 * blocks + 6;
    if (stream_size > 0xFFFFFFFFull) return -1;

    std::vector<uint8_t> raw, stream;
    try {
        raw.resize(raw_size);
        stream.resize(stream_size);
    } catch (...) {
        return -1;
    }
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 (none) leads each row, the +1 in raw_size.
        raw[at++] = 0;
        const uint32_t *row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x) {
            raw[at++] = static_cast<uint8_t>(row[x] >> 16);
            raw[at++] = static_cast<uint8_t>(row[x] >> 8);
            raw[at++] = static_cast<uint8_t>(row[x]);
        }
    }
    size_t out = 0;
    stream[out++] = 0x78;
    stream[out++] = 0x01;
    uint32_t s1 = 1, s2 = 0;
    uint64_t done = 0;
    while (done < raw_size) {
        uint32_t len = static_cast<uint32_t>(raw_size - done < 65535 ? raw_size - done : 65535);
        bool final_block = done + len == raw_size;
        stream[out++] = final_block ? 1 : 0;
        // Deflate stores the length and its complement low byte first, unlike PNG's big-endian
        // fields.
        stream[out++] = static_cast<uint8_t>(len);
        stream[out++] = static_cast<uint8_t>(len >> 8);
        stream[out++] = static_cast<uint8_t>(~len);
        stream[out++] = static_cast<uint8_t>(~len >> 8);
        for (uint32_t i = 0; i < len; ++i) {
            uint8_t b = raw[done + i];
            stream[out++] = b;
            // Adler-32 covers the raw bytes only, not the block headers.
            s1 = (s1 + b) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        done += len;
    }
    put_be32(&stream[out], s2 << 16 | s1);
    out += 4;

    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;
    ihdr[9] = 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!sink(user, signature, 8) || !qp_png_chunk(sink, user, "IHDR", ihdr, 13) ||
        !qp_png_chunk(sink, user, "IDAT", stream.data(), static_cast<uint32_t>(out)) ||
        !qp_png_chunk(sink, user, "IEND", nullptr, 0))
        return -1;
    return 0;
}

bool qp_png_write_file(const char *path, const uint32_t *pixels, int width, int height, int stride) {
    FILE *f = qarn_stream_open(path, "wb");
    if (!f) return false;
    struct stat st;
    // Asked before fclose, which gives up the descriptor.
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    int rc = qp_png_write_argb_sink(qp_png_file_sink, f, pixels, width, height, stride);
    // Buffered bytes may fail only here, so the close result counts too.
    bool closed = std::fclose(f) == 0;
    if (rc == 0 && closed) return true;
    // A half-written picture is worse than none; never unlink a device.
    if (regular) std::remove(path);
    return false;
}

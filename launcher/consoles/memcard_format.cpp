// The blank memory-card image "New" writes for a card slot. The image is
// built in memory and published in one step through the create-only atomic
// writer: the file appears whole or not at all, and never over an existing
// one (a partly written file would make every later "New" on that name
// fail).
#include "launcher/consoles/memcard_format.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/qarn_atomic_file.h"

namespace {

constexpr size_t kFrame = 128;
constexpr size_t kBlock = 8192;

// Stores the XOR of a frame's first 127 bytes in its last byte.
void seal_frame(uint8_t *frame) {
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < kFrame; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

void memcard_format_image(uint8_t *image) {
    std::memset(image, 0xFF, kMemcardImageSize);
    std::memset(image, 0, kBlock);
    uint8_t *header = image;
    header[0] = 'M';
    header[1] = 'C';
    seal_frame(header);
    for (size_t f = 1; f <= 15; ++f) {  // directory entries: free, no next block
        uint8_t *e = image + f * kFrame;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        seal_frame(e);
    }
    for (size_t f = 16; f <= 35; ++f) {  // broken-sector list: empty
        uint8_t *e = image + f * kFrame;
        std::memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
        seal_frame(e);
    }
    std::memcpy(image + 63 * kFrame, header, kFrame);  // write-test frame
}

extern "C" int32_t qarnui_memcard_format_file(const char *path) {
    if (!path || !path[0]) return -1;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kMemcardImageSize]);
    if (!image) return -1;
    memcard_format_image(image.get());
    return qarn_atomic_file_create(path, image.get(), kMemcardImageSize) == 1 ? 0 : -1;
}

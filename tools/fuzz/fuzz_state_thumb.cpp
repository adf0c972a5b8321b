// The save slot's thumbnail file: any bytes as the file, the first half of
// the input as its state file; a decoded picture is re-encoded to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/cyc_state_thumb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t state_size = size / 2;
    std::vector<uint32_t> pixels(CYC_THUMB_PIXELS);
    // As given: almost always refused (size and digest).
    (void)cyc_state_thumb_decode(data, size, data, state_size, pixels.data());
    // A well-formed file for this state, with the input's bytes as pixels.
    std::vector<uint32_t> picture(CYC_THUMB_PIXELS, 0);
    std::memcpy(picture.data(), data, size < CYC_THUMB_PIXELS * 4 ? size : CYC_THUMB_PIXELS * 4);
    std::vector<uint8_t> file(CYC_THUMB_FILE_SIZE);
    cyc_state_thumb_encode(data, state_size, picture.data(), file.data());
    if (!cyc_state_thumb_decode(file.data(), file.size(), data, state_size, pixels.data())) __builtin_trap();
    std::vector<uint8_t> again(CYC_THUMB_FILE_SIZE);
    cyc_state_thumb_encode(data, state_size, pixels.data(), again.data());
    if (again != file) __builtin_trap();
    return 0;
}

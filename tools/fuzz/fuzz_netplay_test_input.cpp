// The netplay test input file: any bytes as the file. An accepted table has
// strictly increasing frames, pads of one byte and extra bits of two.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "net/game/nes_netplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static nes_netplay_test_input table[NES_NETPLAY_TEST_INPUT_MAX];
    if (size == 0) return 0;
    std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!f) return 0;
    const int n = nes_netplay_test_input_read(f, table, NES_NETPLAY_TEST_INPUT_MAX);
    std::fclose(f);
    if (n > NES_NETPLAY_TEST_INPUT_MAX) __builtin_trap();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && table[i].frame <= table[i - 1].frame) __builtin_trap();
        for (uint16_t input : table[i].input)
            if (input & 0xFC00) __builtin_trap();
    }
    return 0;
}

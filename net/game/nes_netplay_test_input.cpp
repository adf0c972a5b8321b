// The reader of the netplay test input file (NES_NET_TEST_INPUT): lines of
// a frame and one to three pairs of pad byte and extra bits, in hex. Lines
// are read up to 127 characters; the table is the caller's and is filled
// only up to its capacity.
#include <cstdio>

#include "net/game/nes_netplay.h"

int nes_netplay_test_input_read(std::FILE *stream, nes_netplay_test_input *table, int capacity) {
    if (!stream || !table) return -1;
    char line[128];
    int count = 0;
    while (std::fgets(line, sizeof line, stream)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        unsigned frame = 0, v[6] = {0, 0, 0, 0, 0, 0};
        char extra = 0;
        const int fields =
            std::sscanf(line, "%u %x %x %x %x %x %x %c", &frame, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra);
        if (fields != 3 && fields != 5 && fields != 7) return -1;
        nes_netplay_test_input e = {frame, {0, 0, 0}};
        for (int p = 0; p < (fields - 1) / 2; ++p) {
            const unsigned pad = v[2 * p], bits = v[2 * p + 1];
            if (pad > 0xFF || bits > 3) return -1;
            e.input[p] = uint16_t(pad | bits << 8);
        }
        if (count > 0 && frame <= table[count - 1].frame) return -1;
        if (count >= capacity) return -1;
        table[count++] = e;
    }
    return count;
}


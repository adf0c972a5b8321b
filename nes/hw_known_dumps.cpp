#include "nes/hw_known_dumps.h"

#include "net/services/qhash_crc32.h"

const nes_known_dump *nes_known_dumps = nullptr;
u32 nes_known_dump_count = 0;
u32 nes_known_dump_special_crc = 0;
u8 nes_known_dump_special_crc_set = 0;

u32 nes_crc32(const u8 *data, size_t size) { return qhash_crc32(data, size); }

const nes_known_dump *nes_known_dump_find(u32 crc, unsigned mapper) {
    for (u32 i = 0; i < nes_known_dump_count; ++i) {
        const nes_known_dump &r = nes_known_dumps[i];
        if (r.crc == crc && (r.mapper == mapper || r.header_mapper == mapper)) return &r;
    }
    return nullptr;
}

const nes_known_dump *nes_known_dump_find_chr(u32 crc, u32 prg_bytes, unsigned mapper, u64 payload) {
    for (u32 i = 0; i < nes_known_dump_count; ++i) {
        const nes_known_dump &r = nes_known_dumps[i];
        if (r.crc == crc && r.prg_bytes == prg_bytes && r.chr_bytes != 0 &&
            (r.mapper == mapper || r.header_mapper == mapper) && u64{r.prg_bytes} + r.chr_bytes == payload)
            return &r;
    }
    return nullptr;
}

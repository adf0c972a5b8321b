// Cartridge boards: the board table, the common power-on, the CPU and PPU
// hooks, work RAM, bus conflicts, and the register logic of the MMC1 and the
// discrete-logic boards. Every board of the table has its logic; one without
// a reset of its own powers on with NROM's windows.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_mapper_internal.h"
#include "nes/hw_native.h"

using namespace hwm;

namespace {

// watches_ppu is copied to the cartridge state at power-on and decides whether
// hw_cart_picture_addr forwards addresses to the board. default_wram counts only when the header
// gives no PRG ROM size, and then means 8 KiB.
struct mapper_row {
    u16 number;
    const char *name;
    u8 watches_ppu;
    u8 default_wram;
};

// Searched from the top by number. Mapper 20, the disk system, has no row, so the table queries
// reject it although power-on and the bus hooks below handle it.
const mapper_row MAPPERS[] = {
    {5, "MMC5", 0, 1},
    {69, "Sunsoft FME-7 / 5B", 0, 1},
    {19, "Namco 163", 0, 0},
    {18, "Jaleco SS88006", 0, 0},
    {64, "Tengen RAMBO-1", 1, 0},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0},
    {33, "Taito TC0190", 0, 0},
    {32, "Irem G-101", 0, 0},
    {65, "Irem H3001", 0, 0},
    {80, "Taito X1-005", 0, 0},
    {207, "Taito X1-005 (CHR mirroring)", 0, 0},
    {82, "Taito X1-017", 0, 0},
    {552, "Taito X1-017 (NES 2.0)", 0, 0},
    {48, "Taito TC0690", 1, 0},
    {210, "Namco 175 / 340", 0, 0},
    {68, "Sunsoft-4", 0, 1},
    {67, "Sunsoft-3", 0, 0},
    {41, "Caltron 6-in-1", 0, 0},
    {185, "CNROM + copy protection", 0, 0},
    {228, "Active Enterprises", 0, 0},
    {157, "Bandai Datach", 1, 0},
    {153, "Bandai BA-JUMP2", 1, 1},
    {16, "Bandai FCG / LZ93D50", 0, 0},
    {159, "Bandai LZ93D50 / X24C01", 0, 0},
    {85, "VRC7", 0, 1},
    {24, "VRC6a", 0, 1},
    {26, "VRC6b", 0, 1},
    {21, "VRC4a/c", 0, 1},
    {22, "VRC2a", 0, 0},
    {23, "VRC2b / VRC4e/f", 0, 1},
    {25, "VRC2c / VRC4b/d", 0, 1},
    {73, "VRC3", 0, 1},
    {31, "NSF cartridge", 0, 0},
    {40, "NTDEC 2722", 0, 0},
    {9, "MMC2", 0, 0},
    {10, "MMC4", 0, 1},
    {232, "Camerica Quattro", 0, 0},
    {184, "Sunsoft-1", 0, 0},
    {180, "Crazy Climber", 0, 0},
    {70, "Bandai 74161/7432", 0, 0},
    {78, "Irem 74HC161 / Jaleco JF-16", 0, 0},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0},
    {97, "Irem TAM-S1", 0, 0},
    {72, "Jaleco JF-17", 0, 0},
    {92, "Jaleco JF-19", 0, 0},
    {86, "Jaleco JF-13", 0, 0},
    {101, "Jaleco JF-10 (mapper 101)", 0, 0},
    {77, "Irem LROG017", 0, 0},
    {96, "Bandai Oeka Kids", 1, 0},
    {144, "Color Dreams (Death Race)", 0, 0},
    {146, "Sachen 3015 / SA-016", 0, 0},
    {148, "Sachen SA-008-A / Tengen 800008", 0, 0},
    {152, "Bandai 74161/7432 (one-screen)", 0, 0},
    {140, "Jaleco JF-11/14", 0, 0},
    {113, "HES", 0, 0},
    {94, "UN1ROM", 0, 0},
    {87, "J87", 0, 0},
    {79, "NINA-003/006", 0, 0},
    {76, "Namco 109", 0, 0},
    {206, "DxROM", 0, 0},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0, 0},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0},
    {75, "VRC1", 0, 0},
    {71, "Camerica", 0, 0},
    {34, "BNROM / NINA-001", 0, 0},
    {13, "CPROM", 0, 0},
    {11, "Color Dreams", 0, 0},
    {0, "NROM", 0, 0},
    {1, "MMC1", 1, 1},
    {155, "MMC1A", 1, 1},
    {2, "UxROM", 0, 0},
    {3, "CNROM", 0, 0},
    {4, "MMC3", 1, 1},
    {118, "TxSROM", 1, 1},
    {119, "TQROM", 1, 0},
    {7, "AxROM", 0, 0},
    {66, "GxROM", 0, 0},
};
// Pins the row count, so adding a board means changing this number too. The board also needs an
// entry in has_logic or family_ops before hw_cart_supports accepts it.
static_assert(sizeof MAPPERS / sizeof MAPPERS[0] == 79);

const mapper_row *find_row(unsigned mapper) {
    for (const mapper_row &r : MAPPERS)
        if (r.number == mapper) return &r;
    return nullptr;
}

// Boards whose register logic is built.
bool has_logic(unsigned m) {
    // Lists the boards handled by the switches in this file; the others count as built when
    // family_ops returns a table for them.
    switch (m) {
    case 0: case 1: case 2: case 3: case 7: case 11: case 13: case 31: case 34: case 40: case 41: case 66:
    case 70: case 71: case 72: case 75: case 76: case 77: case 78: case 79: case 86: case 87: case 89: case 92:
    case 93: case 94: case 96: case 97: case 101: case 113: case 140: case 144: case 146: case 148: case 152:
    case 155: case 180: case 184: case 185: case 228: case 232:
        return true;
    default:
        return family_ops(static_cast<u16>(m)) != nullptr;
    }
}

void map_nrom() {
    prg32(0);
    chr8k(0);
}

// The byte the window at `address` shows now (the bus-conflict partner).
u8 window_byte(u16 address) {
    // prg_off has one entry for each 4 KiB window from $8000, chosen by address bits 12-14: $C123
    // uses entry 4 and offset $123.
    u32 off = C.prg_off[(address >> 12) & 7];
    if (off & HW_PRG_OPEN) return hw.data_bus;
    // The flag bits are stripped before the offset is used, and the mask keeps the index within
    // 128 KiB.
    if (off & HW_PRG_RAM) return C.ram[((off & ~(HW_PRG_RAM | HW_PRG_OPEN)) | (address & 0x0FFFu)) & 0x1FFFFu];
    return C.prg_data[off | (address & 0x0FFFu)];
}

bool has_bus_conflicts() {
    switch (C.mapper) {
    // These three conflict only when the header says submapper 2; the boards below do so
    // regardless of submapper.
    case 2: case 3: case 7: return C.info.submapper == 2;
    case 11: case 13: case 41: case 70: case 72: case 77: case 78: case 89: case 92: case 93: case 94: case 96:
    case 144: case 148: case 152: case 180: case 185:
        return true;
    case 34: return true;  // only BNROM decodes $8000-$FFFF
    default: return false;
    }
}

// --- MMC1 (1, 155) -------------------------------------------------------------

constexpr u8 MMC1_MIRRORING[4] = {2, 3, 1, 0};

// Derives the PRG, CHR, mirroring and work RAM mapping afresh from the registers, so it may be
// repeated at will. It must run after any register change, and after an A12 change that swaps
// which CHR register is in force.
void mmc1_apply() {
    const bool mmc1a = C.mapper == 155 || C.info.submapper == 3;
    if (C.info.submapper == 7)
        C.mirroring = C.info.vertical ? 1 : 0;
    else
        C.mirroring = MMC1_MIRRORING[C.ctrl & 3];
    // In 4 KiB CHR mode the register picked by PPU A12 also drives the extra PRG and work RAM
    // lines; in 8 KiB mode chr0 does.
    const u8 b = ((C.ctrl & 0x10) && C.a12) ? C.chr1 : C.chr0;
    // prg_pages counts 4 KiB pages, so more than 64 means over 256 KiB. Bit 4 then adds 16 to the
    // 16 KiB bank number and so selects the upper 256 KiB.
    const u32 f = C.prg_pages > 64 ? (b & 0x10) : 0;
    u32 d = 0, e = 15;
    // With bit 4 set, MMC1A keeps the fixed bank in the 128 KiB half chosen by bit 3: prg 0x12
    // gives d 0 and e 7, prg 0x1A gives d 8 and e 15.
    if (mmc1a && (C.prg & 0x10)) {
        d = C.prg & 8;
        e = d | 7;
    }
    const u32 g = (C.prg & 0x0F) | f;
    // In 32 KiB mode the low bank bit is dropped: g 5 maps 32 KiB bank 2.
    if (!(C.ctrl & 0x08)) {
        prg32(g >> 1);
    } else if ((C.ctrl & 0x0C) == 0x08) {
        // Mode 2 fixes the first bank of the half at $8000 and switches $C000.
        prg16(0, f | d);
        prg16(1, g);
    } else {
        // Mode 3 switches $8000 and fixes the last bank at $C000. Power-on starts here, because
        // board_reset sets ctrl to 0x0C.
        prg16(0, g);
        prg16(1, f | e);
    }
    // Submapper 5 has fixed PRG, so this must follow the mode selection and override it.
    if (C.info.submapper == 5) prg32(0);
    if (C.ctrl & 0x10) {
        chr4k(0, C.chr0);
        chr4k(1, C.chr1);
    } else {
        chr8k(C.chr0 >> 1);
    }
    // Which CHR register bits pick the 8 KiB RAM bank depends on the sizes. Over 8 KiB of CHR it
    // is bit 4; otherwise bits 2-3 serve 32 KiB of RAM (0x0C gives 0x6000) and bit 3 serves 16 KiB
    // (0x08 gives 0x2000). wram_offset adds the result.
    if (C.chr_pages > 8)
        C.wram_bank = C.wram_size >= 16384 ? (u32{b} << 9) & 0x2000 : 0;
    else if (C.wram_size == 32768)
        C.wram_bank = (u32{b} << 11) & 0x6000;
    else if (C.wram_size == 16384)
        C.wram_bank = (u32{b} << 10) & 0x2000;
    else
        C.wram_bank = 0;
    bool enable = mmc1a ? true : !(C.prg & 0x10);
    // On the small configuration bit 4 of the CHR register is free of banking duty and acts as a
    // second RAM disable. The size tests keep boards that use the bit for banking out of this.
    if (C.chr_pages <= 8 && C.wram_size == 8192 && C.prg_pages <= 64 && (b & 0x10)) enable = false;
    C.wram_readable = C.wram_writable = enable ? 1 : 0;
}

void mmc1_write(u16 address, u8 v) {
    const u64 now = hw.cycles;
    // A write in the cycle right after an accepted one is ignored, as with the second write of a
    // read-modify-write instruction. After one accepted at 1000, 1001 is dropped without moving
    // write_cycle, so 1002 counts again.
    if (now == C.write_cycle + 1) return;
    C.write_cycle = now;
    // Bit 7 discards a partly shifted value and forces PRG mode 3, leaving the mirroring and CHR
    // mode bits of ctrl as they were.
    if (v & 0x80) {
        C.ctrl |= 0x0C;
        C.shift = 0;
        C.shift_count = 0;
        mmc1_apply();
        return;
    }
    // Bits arrive lowest first: each enters at bit 4 and pushes the earlier ones down. Writing 1,
    // 0, 1, 0, 0 leaves 0x05.
    C.shift = static_cast<u8>((C.shift >> 1) | ((v & 1) << 4));
    // The first four writes only collect bits; the fifth goes on to store the value.
    if (C.shift_count + 1 <= 4) {
        ++C.shift_count;
        return;
    }
    // Only the address of the fifth write picks the register: $8000 ctrl, $A000 chr0, $C000 chr1,
    // $E000 prg.
    switch ((address >> 13) & 3) {
    case 0: C.ctrl = C.shift; break;
    case 1: C.chr0 = C.shift; break;
    case 2: C.chr1 = C.shift; break;
    default: C.prg = C.shift; break;
    }
    C.shift = 0;
    C.shift_count = 0;
    mmc1_apply();
}

// --- Discrete boards: apply steps ----------------------------------------------

bool is_nina001() {
    // Mapper 34 covers two boards with different registers. Without header sizes, more than 8 KiB
    // of CHR means NINA-001; otherwise submapper 1 does, or submapper 0 with more than 8 KiB of
    // CHR ROM.
    if (C.info.prg_rom_size == 0) return C.chr_pages > 8;
    return C.info.submapper == 1 || (C.info.submapper == 0 && C.info.chr_rom_size > 8192);
}

// chr0 is the outer CHR bank set by low_write and latch the inner one set by discrete_write: 2 and
// 1 give 8 KiB bank 9.
void caltron_apply() {
    prg32(C.prg);
    chr8k(u32{C.chr0} << 2 | C.latch);
}

// ctrl holds the first bank of a block of four, already multiplied by 4. With ctrl 8 and prg 1 the
// windows show banks 9 and 11, the upper one being the block's last.
void quattro_apply() {
    prg16(0, C.ctrl | C.prg);
    prg16(1, C.ctrl | 3u);
}

// The fifth bit of each CHR bank lives in ctrl: with ctrl 0x06 and chr0 3 the lower half shows
// bank 0x13. It must therefore run after a change to ctrl as well as to chr0 or chr1.
void vrc1_chr() {
    chr4k(0, ((C.ctrl >> 1) & 1u) << 4 | C.chr0);
    chr4k(1, ((C.ctrl >> 2) & 1u) << 4 | C.chr1);
}

// Sets only the two lower 8 KiB windows and the four 2 KiB CHR windows. $C000-$FFFF keeps what
// map_uxrom put there at reset.
void namco109_apply() {
    prg8(0, C.reg[6] & 15u);
    prg8(1, C.reg[7] & 15u);
    for (unsigned i = 0; i < 4; ++i) chr2k(i, C.reg[2 + i]);
}

void lrog017_chr(u32 bank) {
    chr2k(0, bank);
    // The first 2 KiB come from the switched bank and must refuse writes. The other six 1 KiB
    // windows lie on CHR RAM in order, so window 4 starts 0x800 into it.
    C.chr_writable[0] = C.chr_writable[1] = 0;
    for (unsigned i = 2; i < 8; ++i) {
        C.chr_off[i] = C.chr_ram_offset + (i - 2) * 0x400u;
        C.chr_writable[i] = 1;
    }
}

// Bit 2 of ctrl picks a 16 KiB block. The lower 4 KiB shows the bank of it that
// hw_cart_ppu_addr_watched latched in chr0, the upper 4 KiB its last bank.
void oeka_chr() {
    chr4k(0, C.chr0 | (C.ctrl & 4u));
    chr4k(1, (C.ctrl & 4u) | 3u);
}

void action52_apply() {
    // 0x180000 bytes are three chips of 512 KiB, or 32 banks of 16 KiB each. On that size select 3
    // reaches the third chip at bank 64, and select 2 reaches no chip.
    const bool big = C.prg_size == 0x180000;
    const u32 c = (C.chr1 >> 3) & 3;
    const u32 base = (big && c == 3) ? 64 : c * 32;
    // chr1 is the high byte of the written address and latch the low byte. A write to $8540 gives
    // 0 + 20 + 1 = 21, and with latch bit 5 clear the pair of banks 20 and 21 is mapped.
    const u32 p = base + ((u32{C.chr1} << 2) & 0x1F) + (C.latch >> 6);
    if (C.latch & 0x20) {
        prg16(0, p);
        prg16(1, p);
    } else {
        prg16(0, p & ~1u);
        prg16(1, p | 1u);
    }
    // Comes after the bank setup because it replaces those windows with open bus.
    if (big && c == 2)
        for (unsigned i = 0; i < 8; ++i) prg_open(i);
    C.mirroring = (C.chr1 & 0x20) ? 0 : 1;
    chr8k(((C.latch & 15u) << 2) | (C.chr0 & 3u));
}

// Board reset (after the common power-on steps).
void board_reset() {
    // Relies on registers already zeroed and mirroring already taken from the header, so a case
    // sets only what differs.
    switch (C.mapper) {
    case 1: case 155:
        C.ctrl = 0x0C;
        mmc1_apply();
        break;
    case 2: case 70: case 71: case 72: case 78: case 89: case 92: case 94:
        map_uxrom();
        break;
    case 152:
        map_uxrom();
        C.mirroring = 2;
        break;
    case 93:
        map_uxrom();
        // Starts with CHR enabled; while ctrl is 0, hw_cart_chr_read returns address bits instead
        // of data.
        C.ctrl = 1;
        break;
    case 7:
        prg32(0);
        chr8k(0);
        C.mirroring = 2;
        break;
    case 13:
        map_nrom();
        C.mirroring = 1;
        chr4k(1, 0);
        break;
    case 180:
        prg16(0, 0);
        prg16(1, 0);
        chr8k(0);
        break;
    case 97:
        // This board has its fixed bank at the bottom: the last 16 KiB sit at $8000 and the
        // switched window is $C000.
        for (unsigned i = 0; i < 4; ++i) prg4(i, C.prg_pages - 4 + i);
        prg16(1, 0);
        chr8k(0);
        break;
    case 77:
        prg32(0);
        lrog017_chr(0);
        break;
    case 96:
        prg32(0);
        oeka_chr();
        break;
    case 184:
        map_nrom();
        chr4k(1, 4);
        break;
    case 31:
        for (unsigned i = 0; i < 7; ++i) prg4(i, 0);
        // The last 4 KiB window holds the CPU vectors, so it starts on the final page; the mask
        // fits the page number to the 8-bit bank register.
        prg4(7, (C.prg_pages - 1) & 255);
        chr8k(0);
        break;
    case 41:
        C.mirroring = 1;
        caltron_apply();
        break;
    case 232:
        quattro_apply();
        chr8k(0);
        break;
    case 75:
        prg32(0);
        // $E000-$FFFF gets the last 8 KiB here, and discrete_write has no register that moves it.
        prg4(6, C.prg_pages - 2);
        prg4(7, C.prg_pages - 1);
        C.mirroring = 1;
        vrc1_chr();
        break;
    case 76:
        map_uxrom();
        // Makes $A000 start on 8 KiB bank 1, since a zeroed register would repeat bank 0 there.
        C.reg[7] = 1;
        namco109_apply();
        break;
    case 40:
        // Pages 8-11 are 8 KiB banks 4 and 5. Only the $C000 window is switched later; bank 6
        // appears at $6000 through hw_cart_cpu_read.
        for (unsigned i = 0; i < 4; ++i) prg4(i, 8 + i);
        prg8(2, 0);
        prg8(3, 7);
        chr8k(0);
        break;
    case 228:
        // 0x80 is the high byte of $8000, so the board starts as if 0 had been written to that
        // address.
        C.chr1 = 0x80;
        action52_apply();
        break;
    default:
        map_nrom();
        break;
    }
}

// Writes at $8000-$FFFF of the discrete boards.
void discrete_write(u16 a, u8 v) {
    const u16 m = C.mapper;
    // Forcing bit 0 before the bus conflict leaves that bit to the ROM byte alone.
    if (m == 144) v |= 1;
    // On a conflict the ROM drives the bus too and zeros win: writing 0x03 over a ROM byte of 0x02
    // stores 0x02. The byte is read before any bank moves, since it must come from the old
    // mapping.
    const u8 vc = has_bus_conflicts() ? static_cast<u8>(v & window_byte(a)) : v;
    switch (m) {
    case 2:
        C.latch = vc;
        prg16(0, vc);
        break;
    case 3:
        C.latch = vc;
        chr8k(vc);
        break;
    case 7:
        C.latch = vc;
        prg32(vc & 7u);
        C.mirroring = (vc & 0x10) ? 3 : 2;
        break;
    case 66:
        C.latch = v;
        prg32((v >> 4) & 3u);
        chr8k(v & 3u);
        break;
    case 11: case 144:
        C.latch = vc;
        prg32(vc & 3u);
        chr8k(vc >> 4);
        break;
    case 13:
        C.latch = vc;
        chr4k(1, vc & 3u);
        break;
    case 34:
        // NINA-001 takes its registers at $7FFD-$7FFF in low_write, so writes up here do nothing.
        if (is_nina001()) break;
        C.latch = vc;
        prg32(vc);
        break;
    case 70: case 152:
        C.latch = vc;
        prg16(0, (vc >> 4) & (m == 70 ? 15u : 7u));
        chr8k(vc & 15u);
        if (m == 152) C.mirroring = static_cast<u8>(2 + (vc >> 7));
        break;
    case 71:
        if (a >= 0xC000) prg16(0, v & 15u);
        // Mirroring control depends on the header: NES 2.0 submapper 1 decodes $8000-$9FFF, while
        // an older header accepts only $9000-$9FFF. Bit 4 chooses between the two single screens.
        if ((C.info.nes2 && C.info.submapper == 1 && a < 0xA000) || (!C.info.nes2 && (a & 0xF000) == 0x9000))
            C.mirroring = static_cast<u8>(2 + ((v >> 4) & 1));
        break;
    case 72: case 92:
        // A bank loads only when its strobe bit rises. From latch 0, writing 0x83 selects PRG bank
        // 3; writing 0x84 next changes nothing, because bit 7 was already set. The latch is
        // therefore updated last.
        if ((vc & 0x80) && !(C.latch & 0x80)) prg16(m == 72 ? 0 : 1, vc & 15u);
        if ((vc & 0x40) && !(C.latch & 0x40)) chr8k(vc & 15u);
        C.latch = vc;
        break;
    case 78:
        C.latch = vc;
        prg16(0, vc & 7u);
        chr8k(vc >> 4);
        // Submapper 3 switches between horizontal and vertical mirroring; the others use bit 3 to
        // choose a single screen.
        if (C.info.submapper == 3)
            C.mirroring = (vc & 8) ? 1 : 0;
        else
            C.mirroring = (vc & 8) ? 3 : 2;
        break;
    case 89:
        C.latch = vc;
        prg16(0, (vc >> 4) & 7u);
        C.mirroring = (vc & 8) ? 3 : 2;
        // Bit 7 becomes the fourth CHR bank bit, apart from the low three: 0x85 selects bank 13.
        chr8k(((vc >> 4) & 8u) | (vc & 7u));
        break;
    case 93:
        C.latch = vc;
        prg16(0, (vc >> 4) & 7u);
        C.ctrl = vc & 1;
        // Bit 0 gates writes along with reads, and CHR ROM stays read-only either way.
        for (u8 &w : C.chr_writable) w = (vc & 1) && C.chr_is_ram;
        break;
    case 94:
        C.latch = vc;
        prg16(0, (vc >> 2) & 7u);
        break;
    case 180:
        C.latch = vc;
        prg16(1, vc & 7u);
        break;
    case 97:
        if (a >= 0xC000) break;
        C.latch = v;
        prg16(1, v & 31u);
        C.mirroring = v >> 7;
        break;
    case 148:
        C.latch = vc;
        prg32((vc >> 3) & 1u);
        chr8k(vc & 7u);
        break;
    case 185:
        // Moves no bank: hw_cart_chr_read compares the latch later to decide whether CHR answers.
        C.latch = vc;
        break;
    case 77:
        C.latch = vc;
        prg32(vc & 15u);
        lrog017_chr(vc >> 4);
        break;
    case 96:
        C.latch = vc;
        prg32(vc & 3u);
        C.ctrl = vc & 4;
        oeka_chr();
        break;
    case 41:
        // The inner CHR register accepts writes only while PRG bank 4-7 is selected; otherwise the
        // old latch stays.
        if (!(C.prg & 4)) break;
        C.latch = vc & 3;
        caltron_apply();
        break;
    case 232:
        // $C000 and up picks the bank within the block, lower addresses the block. Submapper 1 has
        // the two block bits swapped: 0x10 gives 8 normally and 4 there.
        if (a >= 0xC000)
            C.prg = v & 3;
        else
            C.ctrl = C.info.submapper == 1 ? static_cast<u8>(((v >> 4) & 1) * 4 | (v & 8)) : (v >> 1) & 12;
        quattro_apply();
        break;
    case 75:
        switch (a >> 12) {
        case 0x8: prg8(0, v & 15u); break;
        case 0x9:
            C.ctrl = v;
            C.mirroring = (v & 1) ? 0 : 1;
            break;
        case 0xA: prg8(1, v & 15u); break;
        case 0xC: prg8(2, v & 15u); break;
        case 0xE: C.chr0 = v & 15; break;
        case 0xF: C.chr1 = v & 15; break;
        default: break;
        }
        // Runs for each address because the $9000 register carries CHR bank bits as well as
        // mirroring.
        vrc1_chr();
        break;
    case 76:
        if (a >= 0xA000) break;
        // Works as a pair: an even address selects a register and an odd one fills it.
        // namco109_apply uses registers 2-7.
        if (a & 1)
            C.reg[C.bank_select & 7] = v & 0x3F;
        else
            C.bank_select = v & 7;
        namco109_apply();
        break;
    case 40:
        switch (a >> 13) {
        case 4:  // $8000-$9FFF
            // Switching off also acknowledges a raised IRQ and restarts the count from zero.
            C.irq_enable = 0;
            C.irq_out = 0;
            C.irq_counter16 = 0;
            break;
        case 5:  // $A000-$BFFF
            // Names the one cycle that hw_cart_cpu_clock must not count. It is set only when the
            // counter was off, so a repeated enable does not lose a cycle.
            if (!C.irq_enable) C.write_cycle = hw.cycles + 1;
            C.irq_enable = 1;
            break;
        case 7:  // $E000-$FFFF
            C.prg = v & 7;
            prg8(2, v & 7u);
            break;
        default: break;
        }
        break;
    case 228:
        // The banks travel in the address; only the two low CHR bits come from the data.
        C.latch = static_cast<u8>(a & 0xFF);
        C.chr1 = static_cast<u8>(a >> 8);
        C.chr0 = v & 3;
        action52_apply();
        break;
    default:
        break;  // NROM and boards decoded elsewhere
    }
}

// Writes at $4020-$7FFF; false when the write falls through to work RAM.
bool low_write(u16 a, u8 v) {
    switch (C.mapper) {
    case 79: case 146: case 113:
        // Only A15-A13 and A8 are decoded, so the register repeats: $4100 and $4300 match, $4200
        // does not.
        if ((a & 0xE100) != 0x4100) return false;
        C.latch = v;
        if (C.mapper == 113) {
            prg32((v >> 3) & 7u);
            // Bit 6 is the top CHR bank bit: 0x41 selects bank 9.
            chr8k(((v >> 3) & 8u) | (v & 7u));
            C.mirroring = v >> 7;
        } else {
            prg32((v >> 3) & 1u);
            chr8k(v & 7u);
        }
        return true;
    case 31:
        if (a < 0x5000 || a > 0x5FFF) return false;
        C.reg[a & 7] = v;
        prg4(a & 7, v);
        return true;
    case 34:
        if (!is_nina001() || a < 0x7FFD) return false;
        if (a == 0x7FFD) prg32(v & 1u);
        if (a == 0x7FFE) chr4k(0, v & 15u);
        if (a == 0x7FFF) chr4k(1, v & 15u);
        return false;  // the write also stores into work RAM
    case 86:
        if (a < 0x6000 || a > 0x6FFF) return false;
        prg32((v >> 4) & 3u);
        // CHR bank bit 2 comes from bit 6: 0x42 selects bank 6.
        chr8k(((v >> 4) & 4u) | (v & 3u));
        return true;
    case 87:
        if (a < 0x6000) return false;
        // The two bank bits are wired crosswise: 1 selects bank 2 and 2 selects bank 1.
        chr8k(((v << 1) & 2u) | ((v >> 1) & 1u));
        return true;
    case 101:
        if (a < 0x6000) return false;
        chr8k(v);
        return true;
    case 140:
        if (a < 0x6000) return false;
        prg32((v >> 4) & 3u);
        chr8k(v & 15u);
        return true;
    case 184:
        if (a < 0x6000) return false;
        chr4k(0, v & 7u);
        // The upper 4 KiB can reach only banks 4-7, which is why board_reset starts it at 4.
        chr4k(1, 4 + ((v >> 4) & 3u));
        return true;
    case 41:
        if (a < 0x6000 || a > 0x67FF) return false;
        // The address carries the values and the data byte is ignored. $6029 gives PRG bank 1,
        // mirroring 0 and outer CHR bank 1.
        C.prg = a & 7;
        C.mirroring = (a & 0x20) ? 0 : 1;
        C.chr0 = (a >> 3) & 3;
        caltron_apply();
        return true;
    default:
        return false;
    }
}

// Feeds C.cpu_clocked. A board left out here is reported by hw_cart_native_deadline as having no
// timed event (mapper 5 is asked earlier), so one with a CPU-cycle counter must be listed.
bool cpu_clocked_for(u16 m, u8 submapper) {
    switch (m) {
    case 5: case 16: case 18: case 19: case 21: case 24: case 26: case 40: case 48: case 64: case 65: case 67:
    case 69: case 73: case 85: case 153: case 157: case 158: case 159:
        return true;
    case 23: case 25:
        return submapper != 3;
    default:
        return false;
    }
}

}  // namespace

namespace hwm {

// How many CPU cycles the address being handled lies in the past. It is nonzero only while
// hw_cart_picture_addr runs a board's handler.
u64 picture_late_cycles = 0;

// The modulo repeats small RAM through the 8 KiB window: with 2 KiB and bank 0, $6900 reaches
// offset 0x100. wram_size must not be 0, so callers test it first.
u32 wram_offset(u16 address) { return ((address & 0x1FFFu) + C.wram_bank) % C.wram_size; }

// False means that the RAM gives no answer, and *value is left untouched.
bool wram_read(u16 address, u8 *value) {
    if (!C.wram_readable || !C.wram_size) return false;
    *value = C.ram[wram_offset(address)];
    return true;
}

void wram_write(u16 address, u8 value) {
    if (!C.wram_present || !C.wram_writable || !C.wram_size) return;
    u32 off = wram_offset(address);
    // Reports a change to a watched byte while RAM still holds the old one. The watch table keeps
    // CPU RAM in its first 2048 entries and cartridge RAM after it, so the limit of 32768 keeps
    // the index inside its 34816 entries.
    if (hw_code_cart_watch && off < 32768 && hw_code_watch[2048 + off] && C.ram[off] != value)
        hw_code_write(static_cast<u16>(off + 2048), value);
    C.ram[off] = value;
}

// Null means that the board is handled by this file's own switches, or by the disk code for mapper
// 20.
const board_ops *family_ops(u16 m) {
    switch (m) {
    case 4: case 118: case 119: case 88: case 95: case 154: case 206: return &mmc3_ops;
    case 9: case 10: return &mmc2_ops;
    case 64: case 158: return &rambo_ops;
    case 33: case 48: return &taito_ops;
    case 21: case 22: case 23: case 25: return &vrc24_ops;
    case 73: return &vrc3_ops;
    case 24: case 26: return &vrc6_ops;
    case 85: return &vrc7_ops;
    case 5: return &mmc5_ops;
    case 69: return &fme7_ops;
    case 67: return &sunsoft3_ops;
    case 68: return &sunsoft4_ops;
    case 32: return &irem_g101_ops;
    case 65: return &irem_h3001_ops;
    case 80: case 207: case 82: case 552: return &x1_ops;
    case 18: return &jaleco_ops;
    case 19: return &namco163_ops;
    case 210: return &namco175_ops;
    case 16: case 153: case 157: case 159: return &bandai_ops;
    default: return nullptr;
    }
}

// The family of the board now loaded. The bus asks on every cycle, so the
// lookup runs again only when the mapper number changes; then the calls that
// do nothing on that board are noted for the bus (hw_cart_quiet).
static int loaded_mapper = -1;
static const board_ops *loaded_family = nullptr;

inline const board_ops *loaded_ops() {
    // The stored number starts at -1, so the first call fills the cache. Comparing the number on
    // each call also catches a mapper changed by a state load.
    if (C.mapper != loaded_mapper) {
        const board_ops *ops = family_ops(C.mapper);
        loaded_mapper = C.mapper;
        loaded_family = ops;
        const bool disk = C.mapper == 20;
        // Among boards without a family only mapper 40 has clock work. Another one added to
        // hw_cart_cpu_clock must be excepted here too, or the bus is told that its clock call does
        // nothing.
        hw_cart_quiet.clock = (ops ? !ops->clock : C.mapper != 40) ? 1 : 0;
        hw_cart_quiet.clock_late = disk ? 0 : 1;
        hw_cart_quiet.snoop = (!disk && !(ops && ops->snoop)) ? 1 : 0;
        // Set when hw_cart_irq would do no more than test C.irq_out.
        hw_cart_quiet.irq_plain = (!disk && !(ops && ops->irq)) ? 1 : 0;
        hw_cart_quiet.mapper = C.mapper;
    }
    return loaded_family;
}

}  // namespace hwm

// --- Table queries ---------------------------------------------------------------

bool hw_cart_in_table(unsigned mapper) { return find_row(mapper) != nullptr; }

bool hw_cart_supports(unsigned mapper) { return find_row(mapper) && has_logic(mapper); }

const char *hw_cart_mapper_name(unsigned mapper) {
    const mapper_row *r = find_row(mapper);
    return r ? r->name : "unsupported";
}

// --- Power-on --------------------------------------------------------------------

void hw_cart_power_on() {
    // 1. Board registers, counters and sound state.
    std::memset(&C.shift, 0, sizeof(hw_cart_state) - offsetof(hw_cart_state, shift));
    // 2-3.
    if (!C.info.battery && !C.info.prg_nvram_size) std::memset(C.exram, 0, sizeof C.exram);
    C.chr_ciram = 0;
    std::memset(C.prg_off, 0, sizeof C.prg_off);
    std::memset(C.chr_off, 0, sizeof C.chr_off);
    // Windows start writable only when CHR is RAM; a board that mixes ROM and RAM corrects this in
    // its reset.
    for (u8 &w : C.chr_writable) w = C.chr_is_ram;
    // 4.
    const mapper_row *row = find_row(C.mapper);
    C.watches_ppu = row ? row->watches_ppu : 0;
    C.cpu_clocked = cpu_clocked_for(C.mapper, C.info.submapper) ? 1 : 0;
    // 5.
    C.wram_bank = 0;
    // The header's mirroring goes in before the board reset, which may override it.
    C.mirroring = C.info.vertical ? 1 : 0;
    // 6. Work RAM.
    if (C.info.prg_rom_size == 0) {
        // Only when the header gave no ROM size does the table decide about work RAM; otherwise
        // the size already in C stays. Mapper 34 goes by CHR size, since only its NINA-001 form
        // has the RAM.
        bool def = row && row->default_wram;
        if (C.mapper == 34) def = C.chr_size > 8192;
        C.wram_size = def ? 8192 : 0;
    }
    // wram_offset wraps at this size, so the clamp keeps its results inside C.ram.
    if (C.wram_size > sizeof C.ram) C.wram_size = sizeof C.ram;
    C.wram_present = C.wram_readable = C.wram_writable = C.wram_size != 0;
    // 7. Volatile RAM is cleared; the battery part survives.
    if (C.info.prg_nvram_size)
        std::memset(C.ram, 0, C.info.prg_ram_size < sizeof C.ram ? C.info.prg_ram_size : sizeof C.ram);
    else
        std::memset(C.ram, 0, sizeof C.ram);
    // 8. Boards without $6000 RAM.
    if (C.mapper == 16 || C.mapper == 157 || C.mapper == 159) C.wram_present = C.wram_readable = C.wram_writable = 0;
    // 9. EEPROM line states (contents and sizes stay), barcode.
    for (auto &rec : C.eeprom) {
        // Clears the record from scl to its end, then raises both lines, the idle level of an I2C
        // bus.
        std::memset(&rec.scl, 0, sizeof rec - offsetof(hw_cart_eeprom, scl));
        rec.scl = 1;
        rec.sda = 1;
    }
    std::memset(&C.barcode, 0, sizeof C.barcode);
    audio_power_on();
    // 10.
    C.is_disk = C.mapper == 20;
    // 11. The board's own reset.
    if (!C.prg_data || !C.prg_pages) {
        // Returns before the board reset, whose bank numbers such as prg_pages - 1 would wrap with
        // no pages. The windows read as open bus.
        for (unsigned i = 0; i < 8; ++i) prg_open(i);
        return;
    }
    if (const board_ops *ops = loaded_ops())
        ops->reset();
    else
        board_reset();
}

// --- CPU side --------------------------------------------------------------------

void hw_cart_cpu_write(u16 address, u8 value) {
    if (C.mapper == 20) {
        fds_cpu_write(address, value);
        return;
    }
    if (const board_ops *ops = loaded_ops()) {
        // Family boards see writes from $4020 up, except mapper 5, which is also handed the lower
        // addresses.
        if (address < 0x4020 && C.mapper != 5) return;
        // True means that the board took the write. Otherwise an address in $6000-$7FFF goes on to
        // work RAM.
        if (ops->write(address, value)) return;
        if (address >= 0x6000 && address < 0x8000) wram_write(address, value);
        return;
    }
    if (address < 0x4020) return;
    if (address >= 0x8000) {
        if (C.mapper == 1 || C.mapper == 155)
            mmc1_write(address, value);
        else
            discrete_write(address, value);
        return;
    }
    if (low_write(address, value)) return;
    if (address >= 0x6000) wram_write(address, value);
}

bool hw_cart_cpu_read(u16 address, u8 *value) {
    if (C.mapper == 20) return fds_cpu_read(address, value) != 0;
    if (const board_ops *ops = loaded_ops()) {
        // A family with its own read handler answers for the whole range, work RAM included; the
        // line below serves those without one.
        if (ops->read) return ops->read(address, value);
        return address >= 0x6000 && address < 0x8000 && wram_read(address, value);
    }
    if (address < 0x6000 || address >= 0x8000) return false;
    if (C.mapper == 40) {
        // $6000-$7FFF shows ROM pages 12 and 13: $7010 reads offset 0xD010. The mask relies on a
        // page count that is a power of two.
        u32 page = (12u + ((address >> 12) & 1u)) & (C.prg_pages - 1);
        *value = C.prg_data[(page << 12) | (address & 0x0FFFu)];
        return true;
    }
    return wram_read(address, value);
}

void hw_cart_cpu_read_snoop(u16 address, u8 value) {
    if (C.mapper == 20) {
        fds_hle_snoop(address, value);
        return;
    }
    const board_ops *ops = loaded_ops();
    if (ops && ops->snoop) ops->snoop(address, value);
}

void hw_cart_cpu_clock() {
    if (const board_ops *ops = loaded_ops()) {
        if (ops->clock) ops->clock();
        return;
    }
    switch (C.mapper) {
    case 40:
        // Counts to 4096 and stops, raising the IRQ once. The output then stays set until a write
        // to $8000-$9FFF clears it. The cycle recorded when the counter was enabled is skipped.
        if (C.irq_enable && hw.cycles != C.write_cycle && C.irq_counter16 < 4096) {
            if (++C.irq_counter16 == 4096) C.irq_out = 1;
        }
        break;
    default:
        break;
    }
}

void hw_cart_cpu_clock_late() {
    if (C.mapper == 20) fds_cpu_clock();
}

bool hw_cart_irq() {
    if (C.mapper == 20) return fds_irq() != 0;
    const board_ops *ops = loaded_ops();
    if (ops && ops->irq) return ops->irq();
    return C.irq_out != 0;
}

// --- PPU side --------------------------------------------------------------------

void hw_cart_ppu_addr_watched(u16 address) {
    if (const board_ops *ops = loaded_ops()) {
        if (ops->ppu_addr) ops->ppu_addr(address, hw.cycles);
        return;
    }
    switch (C.mapper) {
    case 1: case 155: {
        const u8 level = (address >> 12) & 1;
        if (level == C.a12) return;
        C.a12 = level;
        // Bits 2-4 are the CHR register bits that reach PRG or work RAM banking. If both registers
        // agree in them, or 8 KiB mode is on, the new A12 level changes no mapping.
        if ((C.ctrl & 0x10) && ((C.chr0 ^ C.chr1) & 0x1C)) mmc1_apply();
        break;
    }
    case 96: {
        const bool was_nt = (C.pattern_addr & 0x3000) == 0x2000;
        // Latches the inner CHR bank from address bits 8-9 only on entry to $2000-$2FFF from
        // outside it: $2300 selects bank 3. pattern_addr must follow each address so that the next
        // entry is recognised.
        if (!was_nt && (address & 0x3000) == 0x2000) {
            C.chr0 = (address >> 8) & 3;
            oeka_chr();
        }
        C.pattern_addr = address;
        break;
    }
    default:
        break;
    }
}

bool hw_cart_a12_latched(u8 level) {
    // Shortcut for MMC1: when A12 cannot change the mapping it records the level and returns true.
    // False means that nothing was recorded and the full address handler is needed.
    if ((C.mapper != 1 && C.mapper != 155) || !C.watches_ppu || loaded_ops()) return false;
    if ((C.ctrl & 0x10) && ((C.chr0 ^ C.chr1) & 0x1C)) return false;
    C.a12 = level;
    return true;
}

void hw_cart_picture_addr(u16 address, u64 cpu_cycle) {
    const u64 now = hw_cycle_now();
    picture_late_cycles = now > cpu_cycle ? now - cpu_cycle : 0;
    switch (C.mapper) {
    // These boards take the cycle as an argument, so the handler is called directly and the clock
    // stays untouched. Mapper 48 belongs here too, although family_ops gives it taito_ops.
    case 4: case 48: case 118: case 119:
        mmc3_ops.ppu_addr(address, cpu_cycle);
        picture_late_cycles = 0;
        return;
    default:
        break;
    }
    const u64 saved = hw.cycles;
    // Other handlers read the time from hw.cycles, so it is set back to the cycle of the address
    // for the call and restored at once.
    hw.cycles = cpu_cycle;
    if (C.watches_ppu) hw_cart_ppu_addr_watched(address);
    hw.cycles = saved;
    picture_late_cycles = 0;
}

u8 hw_cart_chr_read(u16 address) {
    if (const board_ops *ops = loaded_ops()) {
        u8 v;
        if (ops->chr_read && ops->chr_read(address, &v)) return v;
        if (!C.chr_data) return 0;
        return C.chr_data[chr_index(address)];
    }
    switch (C.mapper) {
    case 93:
        if (!C.ctrl) return static_cast<u8>(address);
        break;
    case 185: {
        const unsigned s = C.info.submapper;
        // Submapper 0 refuses data until the third counted read. Submappers 4-7 answer only when
        // the low latch bits equal the submapper minus 4, so submapper 5 needs latch 1.
        const bool disabled = s == 0 ? C.chr_read_count <= 2 : s != (C.latch & 3u) + 4;
        if (disabled) return static_cast<u8>(address | 1);
        break;
    }
    default:
        break;
    }
    if (!C.chr_data) return 0;
    return C.chr_data[chr_index(address)];
}

void hw_cart_ppu_rd(int level) {
    if (const board_ops *ops = loaded_ops())
        if (ops->ppu_rd) ops->ppu_rd(level);
}

void hw_cart_ppu_data_read() {
    // The count stops at 255; wrapping to 0 would disable CHR again on submapper 0.
    if (C.mapper == 185 && C.chr_read_count < 255) ++C.chr_read_count;
}

u32 hw_cart_mmc5_chr_index(u16 address) {
    const board_ops *ops = loaded_ops();
    if (ops && ops->chr_index) return ops->chr_index(address);
    return chr_index(address);
}

u16 hw_cart_nt_a10(u16 address) {
    if (const board_ops *ops = loaded_ops()) {
        u16 page;
        if (ops->nt_a10 && ops->nt_a10(address, &page)) return page;
    }
    switch (C.mirroring) {
    // Defines the mirroring codes used in this file: 0 takes A11 (horizontal, so $2800 gives
    // 0x400), 1 takes A10 (vertical), 2 is the lower single screen and the rest the upper one.
    case 0: return (address >> 1) & 0x400;
    case 1: return address & 0x400;
    case 2: return 0;
    default: return 0x400;
    }
}

bool hw_cart_nt_read(u16 address, int rd, u8 *value) {
    const board_ops *ops = loaded_ops();
    return ops && ops->nt_read && ops->nt_read(address, rd, value);
}

bool hw_cart_nt_write(u16 address, u8 value) {
    const board_ops *ops = loaded_ops();
    return ops && ops->nt_write && ops->nt_write(address, value);
}

double hw_cart_audio_level() {
    if (C.mapper == 20) return fds_audio_level();
    const board_ops *ops = loaded_ops();
    return ops && ops->audio ? ops->audio() : 0.0;
}

bool hw_cart_famicom_only(int) {
    const u16 m = C.mapper;
    return m == 19 || m == 20 || m == 24 || m == 26 || m == 85;
}

// --- Questions of the runtime -----------------------------------------------------

bool hw_prg_is_stable() {
    // Over 256 KiB, bit 4 of the CHR register in force selects the PRG half. If the two registers
    // differ in it, PRG moves with PPU A12 in the middle of a frame.
    if ((C.mapper == 1 || C.mapper == 155) && C.prg_pages > 64 && (C.ctrl & 0x10) && ((C.chr0 ^ C.chr1) & 0x10))
        return false;
    if (C.mapper == 153 && C.prg_pages > 64) {
        // The low bits of these four registers must agree for PRG to count as stable.
        const u8 b = C.reg[0] & 1;
        if ((C.reg[1] & 1) != b || (C.reg[2] & 1) != b || (C.reg[3] & 1) != b) return false;
    }
    return true;
}

bool hw_cart_code_ram_supported() {
    // Limits this to sizes where the mapper leaves the 8 KiB of work RAM unbanked, so only the
    // disable bits remain for hw_cart_code_ram_ready to test.
    return C.mapper == 1 && C.info.submapper == 0 && C.wram_present && C.wram_size == 8192 && C.chr_is_ram &&
           C.chr_pages <= 8 && C.prg_pages <= 64;
}

bool hw_cart_code_ram_ready() {
    if (!hw_cart_code_ram_supported()) return false;
    u8 chr = C.chr0;
    // In 4 KiB mode both registers are checked, so an A12 change cannot switch the RAM off
    // afterwards.
    if (C.ctrl & 0x10) chr |= C.chr1;
    return C.wram_bank == 0 && C.wram_readable && !(C.prg & 0x10) && !(chr & 0x10);
}

// Board reports for native intervals: whether the board refuses them, and
// the CPU cycles until its next IRQ-relevant event.
const char *hw_cart_native_decline() {
    if (C.mapper == 20) return fds_native_decline();
    if (const board_ops *ops = loaded_ops())
        if (ops->decline)
            if (const char *why = ops->decline()) return why;
    if (C.is_disk) return "clocked_before_cpu_access";
    return nullptr;
}

u32 hw_cart_native_deadline() {
    if (C.mapper == 20) return fds_native_deadline();
    const board_ops *ops = loaded_ops();
    // Mapper 5 works out its own answer before the common IRQ test. For the other boards a raised
    // IRQ means 0 cycles, and 0xFFFF means no timed event.
    if (C.mapper == 5 && ops) return ops->deadline();
    if (C.irq_out) return 0;
    if (!C.cpu_clocked) return 0xFFFF;
    if (C.mapper == 40) {
        if (!C.irq_enable || C.irq_counter16 >= 4096) return 0xFFFF;
        // Gives the cycles that can pass without an IRQ: at 4090 the answer is 5, and the sixth
        // clock raises it.
        return 4095u - C.irq_counter16;
    }
    if (ops && ops->deadline) return ops->deadline();
    return vrc_irq_deadline();
}

// --- Save-state payloads -------------------------------------------------------------

void hw_cart_save_payload(u8 *out) {
    std::memcpy(out, &C, sizeof C);
    constexpr size_t pointer_bytes = 8;
    static_assert(sizeof(hw_cart_state::prg_data) == pointer_bytes);
    // Host addresses mean nothing in another process and would make equal states differ, so both
    // pointers are saved as zero.
    std::memset(out + offsetof(hw_cart_state, prg_data), 0, pointer_bytes);
    std::memset(out + offsetof(hw_cart_state, chr_data), 0, pointer_bytes);
}

bool hw_cart_load_payload(const u8 *in, size_t size) {
    if (!in || size != sizeof C) return false;
    // The payload holds zeros in place of the pointers, so the live ones are kept across the copy.
    // A wrong size is refused before anything changes.
    u8 *prg = C.prg_data;
    u8 *chr = C.chr_data;
    std::memcpy(&C, in, sizeof C);
    C.prg_data = prg;
    C.chr_data = chr;
    return true;
}

u32 hw_cart_chrr_size() { return C.chr_data ? C.chr_ram_size : 0; }

void hw_cart_save_chrr(u8 *out) {
    if (hw_cart_chrr_size()) std::memcpy(out, C.chr_data + C.chr_ram_offset, C.chr_ram_size);
}

bool hw_cart_load_chrr(const u8 *in, size_t size) {
    // Refuses an empty payload as well, so a cartridge without CHR RAM gets false.
    if (!in || size != hw_cart_chrr_size() || size == 0) return false;
    std::memcpy(C.chr_data + C.chr_ram_offset, in, size);
    return true;
}

// --- Memory-state additions -------------------------------------------------------

u64 hw_cart_mem_hash(u64 h) {
    for (const hw_cart_eeprom &rec : C.eeprom) {
        const unsigned n = rec.size > 256 ? 256 : rec.size;
        for (unsigned i = 0; i < n; ++i) h = cyc_trace_mix(h, rec.data[i]);
    }
    // Expansion RAM counts only on the two boards listed: 1024 bytes for mapper 5 and 128 for
    // mapper 19.
    const unsigned n = C.mapper == 5 ? 1024 : C.mapper == 19 ? 128 : 0;
    for (unsigned i = 0; i < n; ++i) h = cyc_trace_mix(h, C.exram[i]);
    return h;
}

void hw_cart_mem_dump(FILE *out) {
    const unsigned n = C.mapper == 5 ? 1024 : C.mapper == 19 ? 128 : 0;
    for (unsigned i = 0; i < n; ++i) {
        if (i % 32 == 0) std::fputs(i ? "\nexram " : "exram ", out);
        std::fprintf(out, i % 32 ? " %02X" : "%02X", C.exram[i]);
    }
    if (n) std::fputs("\n", out);
}

// --- Board state hash and dump ---------------------------------------------------

u64 hw_cart_state_hash(u64 h) {
    const u16 m = C.mapper;
    // Board state is gathered in d and mixed into h once at the end. The order of the folds is
    // part of the result, so moving one changes the hash.
    u64 d = 0;
    for (u32 v : C.prg_off) fold(d, v);
    for (u32 v : C.chr_off) fold(d, v);
    for (u8 v : {C.mirroring, C.wram_readable, C.wram_writable, C.shift, C.shift_count, C.ctrl, C.chr0, C.chr1,
                 C.prg, C.bank_select})
        fold(d, v);
    for (u8 v : C.reg) fold(d, v);
    for (u8 v : {C.mirror_reg, C.ram_protect, C.irq_latch, C.irq_counter, C.irq_reload, C.irq_enable, C.irq_out,
                 C.a12, C.latch})
        fold(d, v);
    if (m == 9 || m == 10 || m == 96) {
        fold(d, C.pattern_pending);
        fold(d, C.pattern_addr);
    }
    if (m == 5) fold_bytes(d, &C.mmc5, sizeof C.mmc5);
    if (m == 20) d = fds_state_hash(d);
    if (m == 19 || m == 210) {
        fold_bytes(d, &C.namco, sizeof C.namco);
        fold(d, C.chr_ciram);
        // Returns early so that the IRQ and sound fields below, which belong to other boards, stay
        // out of the result.
        return cyc_trace_mix(h, d);
    }
    switch (m) {
    case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 40: case 65: case 67: case 73: case 80:
    case 82: case 85: case 153: case 157: case 159: case 207: case 552:
        for (u16 v : C.vrc_chr) fold(d, v);
        fold(d, C.irq_latch16);
        fold(d, C.irq_counter16);
        fold(d, static_cast<u64>(static_cast<i64>(C.irq_prescaler)));
        fold(d, C.irq_mode);
        fold(d, C.write_cycle);
        if (m == 24 || m == 26) {
            const hw_cart_vrc6 &V = C.vrc6;
            for (unsigned n = 0; n < 3; ++n) {
                for (u8 v : V.ch[n]) fold(d, v);
                fold(d, V.timer[n]);
                fold(d, V.step[n]);
            }
            fold(d, V.control);
            fold(d, V.accumulator);
        }
        if (m == 85) {
            fold(d, C.vrc7.address);
            fold(d, C.vrc7.phase);
            fold(d, static_cast<u64>(static_cast<i64>(C.vrc7.output)));
            for (u8 v : C.vrc7.reg) fold(d, v);
            d = vrc7_sound_hash(d);
        }
        break;
    default:
        break;
    }
    if (m == 18) {
        fold_bytes(d, &C.jaleco, sizeof C.jaleco);
        return cyc_trace_mix(h, d);
    }
    if (m == 64 || m == 158)
        fold_bytes(d, &C.rambo, sizeof C.rambo);
    if (m == 69) {
        fold_bytes(d, &C.fme7, sizeof C.fme7);
        fold_bytes(d, &C.s5b, sizeof C.s5b);
        return cyc_trace_mix(h, d);
    }
    if (m == 16 || m == 153 || m == 157 || m == 159) {
        fold_bytes(d, C.eeprom, sizeof C.eeprom);
        if (m == 157) fold_bytes(d, &C.barcode, sizeof C.barcode);
    }
    return cyc_trace_mix(h, d);
}

void hw_cart_state_dump(FILE *out) {
    const u16 m = C.mapper;
    if (m == 20) {
        fds_state_dump(out);
        fds_audio_state_dump(out);
    }
    if (m == 69) {
        const hw_cart_fme7 &F = C.fme7;
        std::fprintf(out,
                     "cart.fme7.command %X\ncart.fme7.prg %02X %02X %02X %02X\ncart.fme7.mirror %u\n"
                     "cart.fme7.irq_ctrl %02X\ncart.fme7.counter %04X\n",
                     F.command, F.prg[0], F.prg[1], F.prg[2], F.prg[3], F.mirror, F.irq_ctrl, F.counter);
        for (unsigned i = 0; i < 8; ++i) std::fprintf(out, "cart.fme7.chr[%u] %02X\n", i, F.chr[i]);
        const hw_cart_s5b &S = C.s5b;
        std::fprintf(out, "cart.5b.address %02X\ncart.5b.env %u up=%u hold=%u count=%u\ncart.5b.lfsr %05X\n", S.address,
                     S.env, S.up, S.hold, S.count, S.lfsr);
        for (unsigned i = 0; i < 16; ++i) std::fprintf(out, "cart.5b.reg%X %02X\n", i, S.reg[i]);
    }
    if (m == 85) {
        std::fprintf(out, "cart.vrc7.address %02X\ncart.vrc7.phase %llu\ncart.vrc7.output %d\n", C.vrc7.address,
                     static_cast<unsigned long long>(C.vrc7.phase), C.vrc7.output);
        for (unsigned i = 0; i < 64; ++i) std::fprintf(out, "cart.vrc7.reg%02X %02X\n", i, C.vrc7.reg[i]);
    }
    if (m == 24 || m == 26) {
        const hw_cart_vrc6 &V = C.vrc6;
        std::fprintf(out, "cart.vrc6.control %u\ncart.vrc6.accumulator %u\n", V.control, V.accumulator);
        for (unsigned n = 0; n < 3; ++n)
            std::fprintf(out, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", n, V.ch[n][0], V.ch[n][1], V.ch[n][2],
                         V.timer[n], V.step[n]);
    }
    switch (m) {
    case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 40: case 65: case 67: case 73: case 85:
    case 153: case 157: case 159:
        for (unsigned i = 0; i < 8; ++i) std::fprintf(out, "cart.vrc_chr[%u] %03X\n", i, C.vrc_chr[i]);
        std::fprintf(out, "cart.irq_latch16 %04X\ncart.irq_counter16 %04X\ncart.irq_prescaler %d\ncart.irq_mode %u\n",
                     C.irq_latch16, C.irq_counter16, C.irq_prescaler, C.irq_mode);
        break;
    default:
        break;
    }
    if (m == 9 || m == 10)
        std::fprintf(out, "cart.pattern_pending %u\ncart.pattern_addr %04X\n", C.pattern_pending, C.pattern_addr);
    // The offsets are printed raw, so an open or RAM window shows its flag bits along with the
    // address.
    for (int i = 0; i < 8; ++i) std::fprintf(out, "cart.prg_off[%d] %06X\n", i, C.prg_off[i]);
    for (int i = 0; i < 8; ++i) std::fprintf(out, "cart.chr_off[%d] %06X\n", i, C.chr_off[i]);
    std::fprintf(out, "cart.mirroring %02X\ncart.wram_readable %02X\ncart.wram_writable %02X\n", C.mirroring,
                 C.wram_readable, C.wram_writable);
    std::fprintf(out, "cart.shift %02X\ncart.shift_count %02X\ncart.ctrl %02X\ncart.chr0 %02X\ncart.chr1 %02X\ncart.prg %02X\n",
                 C.shift, C.shift_count, C.ctrl, C.chr0, C.chr1, C.prg);
    std::fprintf(out, "cart.bank_select %02X\n", C.bank_select);
    for (int i = 0; i < 8; ++i) std::fprintf(out, "cart.reg[%d] %02X\n", i, C.reg[i]);
    std::fprintf(out,
                 "cart.mirror_reg %02X\ncart.ram_protect %02X\ncart.irq_latch %02X\ncart.irq_counter %02X\n"
                 "cart.irq_reload %02X\ncart.irq_enable %02X\ncart.irq_out %02X\ncart.a12 %02X\ncart.latch %02X\n",
                 C.mirror_reg, C.ram_protect, C.irq_latch, C.irq_counter, C.irq_reload, C.irq_enable, C.irq_out, C.a12,
                 C.latch);
}

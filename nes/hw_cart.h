// The cartridge record: image buffers, window maps, board registers and
// work RAM. Its byte image (pointers zeroed) is the "CART" save payload.
#pragma once
#include <cstdio>

#include "nes/nes_types.h"

struct hw_cart_info {
    u32 prg_rom_size;
    u32 chr_rom_size;
    u32 prg_ram_size;
    u32 prg_nvram_size;
    u32 chr_ram_size_hdr;
    u32 chr_nvram_size;
    u16 mapper;
    u8 submapper;
    u8 nes2;
    u8 four_screen;
    u8 vertical;
    u8 battery;
    u8 trainer;
    u8 timing;
    u8 console_type;
    u8 pad[6];
    u64 data_offset;
};
static_assert(sizeof(hw_cart_info) == 48);
static_assert(offsetof(hw_cart_info, mapper) == 24);
static_assert(offsetof(hw_cart_info, data_offset) == 40);

// Datach barcode stream.
struct hw_cart_barcode {
    u8 bits[192];
    u32 bit_count;
    u32 cycles_per_bit;
    u64 start_cycle;
};
static_assert(sizeof(hw_cart_barcode) == 208);

// Serial EEPROM of the Bandai boards (X24C01 / 24C02). Indexing yields the
// record's bytes.
struct hw_cart_eeprom {
    u8 data[256];     // contents, erased $FF
    u16 size;         // 128, 256 or 0 (absent)
    u8 scl;           // last clock level seen
    u8 sda;           // last data level seen
    u8 sda_low;       // the device pulls the data line low
    u8 state;         // 0 idle, 1 first byte, 2 word address, 3 write, 4 ack, 5 read, 6 master ack
    u8 next;          // state after the acknowledge (0 none)
    u8 bits;          // bits shifted in the current byte
    u8 shift;         // byte being received
    u8 addr;          // current word address
    u8 page[4];       // page write buffer
    u8 page_mask;     // pending page bytes
    u8 page_base;     // word address of the page
    u8 ack_phase;     // 0, 1, 2 within an acknowledge
    u8 pad[7];
    u64 write_end;    // CPU cycle at which the page write completes (0 none)

    u8 &operator[](size_t i) { return reinterpret_cast<u8 *>(this)[i]; }
    const u8 &operator[](size_t i) const { return reinterpret_cast<const u8 *>(this)[i]; }
};
static_assert(sizeof(hw_cart_eeprom) == 288);
static_assert(offsetof(hw_cart_eeprom, size) == 256);
static_assert(offsetof(hw_cart_eeprom, scl) == 258);
static_assert(offsetof(hw_cart_eeprom, state) == 261);
static_assert(offsetof(hw_cart_eeprom, page) == 266);
static_assert(offsetof(hw_cart_eeprom, page_mask) == 270);
static_assert(offsetof(hw_cart_eeprom, ack_phase) == 272);
static_assert(offsetof(hw_cart_eeprom, write_end) == 280);

// One MMC5 pulse channel.
struct hw_mmc5_pulse {
    u8 reg0;     // duty 6-7, halt/loop 5, constant 4, volume/period 0-3
    u8 unused0;
    u8 reg2;     // timer low
    u8 reg3;     // length index 3-7, timer high 0-2
    u8 length;
    u8 step;     // duty position 0-7
    u8 decay;    // envelope level
    u8 divider;  // envelope divider
    u8 start;    // envelope restart
    u8 unused1;
    u16 timer;
};
static_assert(sizeof(hw_mmc5_pulse) == 12);

struct hw_cart_mmc5 {
    u8 prg_reg[5];       // $5113-$5117
    u8 pad0;
    u16 chr_reg[12];     // $5120-$512B as 1 KB page numbers
    u8 prg_mode;
    u8 chr_mode;
    u8 ram_protect[2];
    u8 exram_mode;
    u8 nt_map;
    u8 fill_tile;
    u8 fill_attr;
    u8 chr_upper;
    u8 last_set_b;
    u8 ppu_ctrl;
    u8 ppu_mask;
    u8 split_ctrl;
    u8 split_scroll;
    u8 split_bank;
    u8 y;                // split-screen row
    u8 split_tile;
    u8 split;            // the current tile is inside the split
    u8 mul[2];
    u8 irq_line;
    u8 irq_enable;
    u8 irq_pending;
    u8 frame;            // in-frame flag
    u8 line;             // scanline counter
    u8 read_seen;        // the current PPU read cycle has been examined
    u8 idle_cycles;
    u8 repeats;          // identical nametable fetches in a row
    u8 fetch;            // fetch counter within the scanline
    u8 ext_attr;
    u8 bg_active;
    u8 pad1;
    u16 last_nt;         // $FFFF none
    u16 nt;              // split nametable index
    u8 r5207, r5208;
    u8 timer_running;
    u8 timer_irq;
    u16 timer;
    u64 timer_cycle;     // the cycle on which the timer does not count
    hw_mmc5_pulse pulse[2];
    u16 frame_count;
    u8 sound_enable;
    u8 pcm_ctrl;
    u8 pcm_irq;
    u8 pcm_value;
    u8 pad2[2];
};
static_assert(sizeof(hw_cart_mmc5) == 112);
static_assert(offsetof(hw_cart_mmc5, chr_reg) == 0x06);
static_assert(offsetof(hw_cart_mmc5, prg_mode) == 0x1E);
static_assert(offsetof(hw_cart_mmc5, ram_protect) == 0x20);
static_assert(offsetof(hw_cart_mmc5, ppu_ctrl) == 0x28);
static_assert(offsetof(hw_cart_mmc5, y) == 0x2D);
static_assert(offsetof(hw_cart_mmc5, mul) == 0x30);
static_assert(offsetof(hw_cart_mmc5, frame) == 0x35);
static_assert(offsetof(hw_cart_mmc5, bg_active) == 0x3C);
static_assert(offsetof(hw_cart_mmc5, last_nt) == 0x3E);
static_assert(offsetof(hw_cart_mmc5, nt) == 0x40);
static_assert(offsetof(hw_cart_mmc5, r5207) == 0x42);
static_assert(offsetof(hw_cart_mmc5, timer_running) == 0x44);
static_assert(offsetof(hw_cart_mmc5, timer) == 0x46);
static_assert(offsetof(hw_cart_mmc5, timer_cycle) == 0x48);
static_assert(offsetof(hw_cart_mmc5, pulse) == 0x50);
static_assert(offsetof(hw_cart_mmc5, frame_count) == 0x68);
static_assert(offsetof(hw_cart_mmc5, pcm_value) == 0x6D);

struct hw_cart_vrc6 {
    u8 ch[3][3];       // pulse 1, pulse 2, sawtooth registers
    u8 control;        // $9003 & 7
    u8 step[3];        // pulses 15..0, sawtooth 0..13
    u8 accumulator;
    u16 timer[3];
};
static_assert(sizeof(hw_cart_vrc6) == 20);
static_assert(offsetof(hw_cart_vrc6, control) == 9);
static_assert(offsetof(hw_cart_vrc6, timer) == 14);

struct hw_cart_namco {
    u8 reg[16];          // CHR 0-7, nametables 8-11, $E000, $E800, $F000, $F800
    u8 ram_enable;       // 175's RAM enable
    u8 sound_addr;
    u8 sound_inc;
    u8 sound_tick;       // 0-14
    u8 sound_channel;    // updated next
    u8 pad;
    u16 counter;         // bit 15 enable, bits 0-14 count
    i16 sample;
};
static_assert(sizeof(hw_cart_namco) == 26);
static_assert(offsetof(hw_cart_namco, ram_enable) == 0x10);
static_assert(offsetof(hw_cart_namco, sound_channel) == 0x14);
static_assert(offsetof(hw_cart_namco, counter) == 0x16);
static_assert(offsetof(hw_cart_namco, sample) == 0x18);

struct hw_cart_jaleco {
    u8 prg[3];
    u8 chr[8];
    u8 ram_ctrl;
    u8 irq_latch[4];     // nibbles
    u8 irq_ctrl;
    u8 mirror;
    u16 counter;
};
static_assert(sizeof(hw_cart_jaleco) == 20);
static_assert(offsetof(hw_cart_jaleco, counter) == 18);

struct hw_cart_rambo {
    u8 reg[16];          // R0-R15
    u8 irq_mode;         // 0 A12 edges, 1 CPU cycles
    u8 prescaler;        // 0-3
    u8 irq_delay;        // countdown to the IRQ
    u8 chr_nt[8];        // bit 7 of the CHR value of each pattern window
};
static_assert(sizeof(hw_cart_rambo) == 27);

struct hw_cart_fme7 {
    u8 command;
    u8 chr[8];
    u8 prg[4];           // $6000, $8000, $A000, $C000
    u8 mirror;
    u8 irq_ctrl;         // bit 0 IRQ enable, bit 7 counter enable
    u8 unused;
    u16 counter;
};
static_assert(sizeof(hw_cart_fme7) == 18);
static_assert(offsetof(hw_cart_fme7, counter) == 16);

struct hw_cart_s5b {
    u8 reg[16];
    u8 address;
    u8 prescaler;        // 0-15
    u8 noise_phase;
    u8 noise_count;
    u8 tone;             // output bits of channels A-C
    u8 env;              // 0-31
    u8 up;
    u8 hold;
    u16 tone_count[3];
    u16 count;           // envelope divider
    u32 lfsr;            // 17-bit noise register
};
static_assert(sizeof(hw_cart_s5b) == 36);
static_assert(offsetof(hw_cart_s5b, tone_count) == 24);
static_assert(offsetof(hw_cart_s5b, lfsr) == 32);

struct hw_cart_vrc7 {
    u8 reg[64];          // copies of the written synthesiser registers
    u8 address;
    u8 pad0[7];
    u64 phase;           // sample-rate accumulator
    i16 output;          // last sample
    u8 pad1[6];
};
static_assert(sizeof(hw_cart_vrc7) == 88);
static_assert(offsetof(hw_cart_vrc7, phase) == 72);
static_assert(offsetof(hw_cart_vrc7, output) == 80);

// PRG window encoding: bit 31 cartridge RAM, bit 30 open bus.
enum : u32 { HW_PRG_RAM = 0x80000000u, HW_PRG_OPEN = 0x40000000u };

struct hw_cart_state {
    u8 *prg_data;
    u32 prg_size;
    u32 prg_pages;
    u8 *chr_data;
    u32 chr_size;
    u32 chr_pages;
    u8 chr_is_ram;
    u8 pad0[3];
    u32 chr_ram_offset;
    u32 chr_ram_size;
    u8 chr_writable[8];
    u8 chr_ciram;
    u8 pad1[3];
    u32 prg_off[8];
    u32 chr_off[8];
    hw_cart_info info;
    hw_cart_eeprom eeprom[2];
    hw_cart_barcode barcode;
    u8 exram[1024];
    u32 wram_size;
    u32 wram_bank;
    u16 mapper;
    u8 mirroring;
    u8 watches_ppu;
    u8 cpu_clocked;
    u8 is_disk;
    u8 ram[131072];
    u8 wram_present;
    u8 wram_readable;
    u8 wram_writable;
    u8 pad2[7];
    // Everything from here on is cleared at each power-on.
    u8 shift, shift_count, ctrl, chr0, chr1, prg;
    u8 pad3[2];
    u64 write_cycle;
    u8 bank_select;
    u8 reg[8];
    u8 mirror_reg, ram_protect, irq_latch, irq_counter, irq_reload, irq_enable, irq_out, a12;
    u8 pad4[7];
    u64 a12_low_cycle;
    u8 latch;
    u8 chr_read_count;
    u8 pattern_pending;
    u8 pad5;
    u16 pattern_addr;
    u16 vrc_chr[8];
    u16 irq_latch16;
    u16 irq_counter16;
    i16 irq_prescaler;
    u8 irq_mode;
    u8 pad6[3];
    hw_cart_mmc5 mmc5;  // MMC5 registers, scanline detector, timer, sound
    u8 pad_mmc5[220];
    hw_cart_vrc6 vrc6;
    hw_cart_namco namco;
    hw_cart_jaleco jaleco;
    hw_cart_rambo rambo;
    u8 pad7;
    hw_cart_fme7 fme7;
    hw_cart_s5b s5b;
    hw_cart_vrc7 vrc7;
};

static_assert(sizeof(hw_cart_state) == 133720);
static_assert(offsetof(hw_cart_state, prg_size) == 0x08);
static_assert(offsetof(hw_cart_state, chr_data) == 0x10);
static_assert(offsetof(hw_cart_state, chr_is_ram) == 0x20);
static_assert(offsetof(hw_cart_state, chr_ram_offset) == 0x24);
static_assert(offsetof(hw_cart_state, chr_writable) == 0x2C);
static_assert(offsetof(hw_cart_state, chr_ciram) == 0x34);
static_assert(offsetof(hw_cart_state, prg_off) == 0x38);
static_assert(offsetof(hw_cart_state, chr_off) == 0x58);
static_assert(offsetof(hw_cart_state, info) == 0x78);
static_assert(offsetof(hw_cart_state, eeprom) == 0xA8);
static_assert(offsetof(hw_cart_state, barcode) == 0x2E8);
static_assert(offsetof(hw_cart_state, exram) == 0x3B8);
static_assert(offsetof(hw_cart_state, wram_size) == 0x7B8);
static_assert(offsetof(hw_cart_state, mapper) == 0x7C0);
static_assert(offsetof(hw_cart_state, is_disk) == 0x7C5);
static_assert(offsetof(hw_cart_state, ram) == 0x7C6);
static_assert(offsetof(hw_cart_state, wram_present) == 0x207C6);
static_assert(offsetof(hw_cart_state, wram_writable) == 0x207C8);
static_assert(offsetof(hw_cart_state, shift) == 0x207D0);
static_assert(offsetof(hw_cart_state, write_cycle) == 0x207D8);
static_assert(offsetof(hw_cart_state, bank_select) == 0x207E0);
static_assert(offsetof(hw_cart_state, reg) == 0x207E1);
static_assert(offsetof(hw_cart_state, mirror_reg) == 0x207E9);
static_assert(offsetof(hw_cart_state, a12_low_cycle) == 0x207F8);
static_assert(offsetof(hw_cart_state, latch) == 0x20800);
static_assert(offsetof(hw_cart_state, pattern_addr) == 0x20804);
static_assert(offsetof(hw_cart_state, vrc_chr) == 0x20806);
static_assert(offsetof(hw_cart_state, irq_latch16) == 0x20816);
static_assert(offsetof(hw_cart_state, irq_prescaler) == 0x2081A);
static_assert(offsetof(hw_cart_state, irq_mode) == 0x2081C);
static_assert(offsetof(hw_cart_state, mmc5) == 0x20820);
static_assert(offsetof(hw_cart_state, vrc6) == 0x2096C);
static_assert(offsetof(hw_cart_state, namco) == 0x20980);
static_assert(offsetof(hw_cart_state, jaleco) == 0x2099A);
static_assert(offsetof(hw_cart_state, rambo) == 0x209AE);
static_assert(offsetof(hw_cart_state, fme7) == 0x209CA);
static_assert(offsetof(hw_cart_state, s5b) == 0x209DC);
static_assert(offsetof(hw_cart_state, vrc7) == 0x20A00);
static_assert(offsetof(hw_cart_state, mmc5) + offsetof(hw_cart_mmc5, timer_cycle) == 0x20868);
static_assert(offsetof(hw_cart_state, mmc5) + offsetof(hw_cart_mmc5, pulse) == 0x20870);
static_assert(offsetof(hw_cart_state, mmc5) + offsetof(hw_cart_mmc5, frame_count) == 0x20888);
static_assert(offsetof(hw_cart_state, fme7) + offsetof(hw_cart_fme7, counter) == 0x209DA);
static_assert(offsetof(hw_cart_state, eeprom) + sizeof(hw_cart_eeprom) == 0x1C8);

extern hw_cart_state hw_cart;

// Set by the RAM-view setup; work-RAM writes then consult hw_code_watch.
extern u8 hw_code_cart_watch;

// Board operations (implemented by the board module, hw_mapper).
// Whether the board is one of the table's 79 (the loader's decode accepts
// only these). hw_cart_supports: whether the board's logic is built; every
// board of the table has it, so the two answer the same for every number.
bool hw_cart_in_table(unsigned mapper);
bool hw_cart_supports(unsigned mapper);
const char *hw_cart_mapper_name(unsigned mapper);
void hw_cart_power_on();
void hw_cart_cpu_clock();
void hw_cart_cpu_clock_late();
bool hw_cart_cpu_read(u16 address, u8 *value);
void hw_cart_cpu_write(u16 address, u8 value);
void hw_cart_cpu_read_snoop(u16 address, u8 value);
bool hw_cart_irq();

// The per-cycle board calls that do nothing on the board now loaded, noted
// by the board module for the mapper number in `mapper`; with another number
// (a board double, a board not asked yet) every call is made. The bus skips
// a call where it can.
struct hw_cart_quiet_calls {
    u16 mapper;
    u8 clock;       // hw_cart_cpu_clock does nothing
    u8 clock_late;  // hw_cart_cpu_clock_late does nothing
    u8 snoop;       // hw_cart_cpu_read_snoop does nothing
    u8 irq_plain;   // hw_cart_irq answers irq_out
};
extern hw_cart_quiet_calls hw_cart_quiet;

inline bool hw_cart_quiet_valid() { return hw_cart_quiet.mapper == hw_cart.mapper; }
// The board's CPU clock, its late clock, its read snoop and its IRQ output as
// the bus asks for them every cycle.
inline void hw_cart_bus_clock() {
    if (!hw_cart_quiet_valid() || !hw_cart_quiet.clock) hw_cart_cpu_clock();
}
inline void hw_cart_bus_clock_late() {
    if (!hw_cart_quiet_valid() || !hw_cart_quiet.clock_late) hw_cart_cpu_clock_late();
}
inline void hw_cart_bus_snoop(u16 address, u8 value) {
    if (!hw_cart_quiet_valid() || !hw_cart_quiet.snoop) hw_cart_cpu_read_snoop(address, value);
}
inline bool hw_cart_bus_irq() {
    if (hw_cart_quiet_valid() && hw_cart_quiet.irq_plain) return hw_cart.irq_out != 0;
    return hw_cart_irq();
}

void hw_cart_ppu_addr_watched(u16 address);
void hw_cart_picture_addr(u16 address, u64 cpu_cycle);
// The picture side's A12 level for a board that only latches it (MMC1 whose
// program banks do not follow A12 now): records it and returns true. False,
// having done nothing, when the board needs hw_cart_picture_addr instead.
bool hw_cart_a12_latched(u8 level);
u8 hw_cart_chr_read(u16 address);
void hw_cart_ppu_rd(int level);
void hw_cart_ppu_data_read();
u32 hw_cart_mmc5_chr_index(u16 address);
u16 hw_cart_nt_a10(u16 address);
bool hw_cart_nt_read(u16 address, int rd, u8 *value);
bool hw_cart_nt_write(u16 address, u8 value);
double hw_cart_audio_level();
bool hw_cart_famicom_only(int console);
u32 hw_cart_native_deadline();
const char *hw_cart_native_decline();
// Whether program ROM is mapped at the address (not cartridge RAM, not open
// bus). Inline: the run loop asks several times an instruction.
inline bool hw_prg_is_rom(u16 address) {
    return address >= 0x8000 && !(hw_cart.prg_off[(address >> 12) & 7] & (HW_PRG_RAM | HW_PRG_OPEN));
}
bool hw_prg_is_stable();
bool hw_cart_code_ram_supported();
bool hw_cart_code_ram_ready();

// The VRC7 synthesiser's state beside a snapshot (size 0 without one), and
// its rebuild from the register copies after a state load.
size_t hw_cart_sound_snapshot_size();
void hw_cart_sound_snapshot(u8 *buffer);
void hw_cart_sound_restore(const u8 *buffer);
void hw_cart_sound_reloaded();

// Memory-state hash and dump additions of the board: the used bytes of the
// serial EEPROMs, MMC5's 1,024 bytes of expansion RAM, Namco 163's 128
// bytes of sound RAM ("exram " lines).
u64 hw_cart_mem_hash(u64 h);
void hw_cart_mem_dump(FILE *out);

// Board state digest folded into a running hash, and its text dump.
u64 hw_cart_state_hash(u64 h);
void hw_cart_state_dump(FILE *out);

// Save-state payloads: "CART" (the record, image pointers zeroed) and "CHRR"
// (the CHR RAM). The loads refuse a payload of the wrong length.
constexpr size_t HW_CART_PAYLOAD_SIZE = sizeof(hw_cart_state);
void hw_cart_save_payload(u8 *out);
bool hw_cart_load_payload(const u8 *in, size_t size);
u32 hw_cart_chrr_size();
void hw_cart_save_chrr(u8 *out);
bool hw_cart_load_chrr(const u8 *in, size_t size);

// Boards whose expansion sound is clocked per CPU cycle.
inline bool hw_cart_has_expansion_audio(u16 mapper) {
    return mapper == 5 || mapper == 19 || mapper == 24 || mapper == 26 || mapper == 69 || mapper == 85;
}

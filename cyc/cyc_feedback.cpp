#include "cyc/cyc_feedback.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_hooks.h"
#include "cyc/cyc_host.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_path_report.h"
#include "cyc/cyc_ramview.h"
#include "cyc/cyc_run.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

int cyc_native_identity_check(const nes_cart_info &info, bool pal, const char **box_text) {
    if (!cyc_native_program_name) return 0;
    const u32 crc = cyc_prg_crc32();
    if (crc != cyc_native_prg_hash && cyc_game_image_accepted(crc)) {
        if (cyc_run_native) {
            cyc_run_native = 0;
            cyc_diagnostics_note("image %08X accepted; not the compiled image, running the cycle interpreter", crc);
            std::fprintf(stderr,
                         "accepted image %08X is not the image this build compiled; running on the cycle-accurate "
                         "interpreter\n",
                         crc);
            cyc_path_report_fallback("alternate image %08X (compiled %08X): the whole run is interpreted", crc,
                                     cyc_native_prg_hash);
        }
        return 0;
    }
    // The header's NES 2.0 flag and timing may differ from the image the
    // code was made from within the candidates of the chosen region.
    static const u8 ntsc[3][2] = {{0, 0}, {1, 0}, {1, 2}};
    static const u8 pal_pairs[3][2] = {{0, 0}, {1, 1}, {1, 2}};
    bool header_ok = pal ? (!info.nes2 || info.timing == 1 || info.timing == 2) : (info.timing == 0 || info.timing == 2);
    bool match = false;
    for (int i = 0; header_ok && i < 3 && !match; ++i) {
        const u8 *c = pal ? pal_pairs[i] : ntsc[i];
        if (info.mapper == 71 && c[0] != info.nes2) continue;
        match = nes_cart_hash(info, c[0], c[1]) == cyc_native_cart_hash;
    }
    if (!match) {
        cyc_diagnostics_error("Cartridge metadata differs from the compiled program; regenerate native code\n");
        if (box_text)
            *box_text = "The ROM cartridge metadata differs from this build. Select the matching original ROM in the "
                        "launcher.";
        return 2;
    }
    if (crc != cyc_native_prg_hash) {
        cyc_diagnostics_error("PRG ROM does not match the ROM '%s' was recompiled from (hash %08X, expected %08X)\n",
                              cyc_native_program_name, crc, cyc_native_prg_hash);
        if (box_text)
            *box_text = "The selected ROM's program data differs from this build. Select the matching original ROM in "
                        "the launcher.";
        return 2;
    }
    return 0;
}

bool cyc_feedback_start(bool capture_log, bool miss_log) {
    if (capture_log) cyc_ramview_capture_start();
    return !miss_log || cyc_run_miss_alloc();
}

namespace {
u32 sat_add(u32 a, u32 b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// The rewritten miss log: the header, this run's merged slots, then the
// RAM addresses that started an instruction.
void write_miss_log(FILE *out, void *) {
    std::fprintf(out,
                 "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                 "# Written by %s --miss-log (merged across runs).\n",
                 cyc_native_program_name ? cyc_native_program_name : "cyc_interp");
    const u64 slots = cyc_run_miss_slots();
    for (u64 s = 0; s < slots; ++s)
        if (cyc_run_miss[s])
            std::fprintf(out, "4k:%02X:%04X %u\n", static_cast<unsigned>(s / 32768),
                         static_cast<unsigned>(0x8000 + s % 32768), cyc_run_miss[s]);
    if (cyc_run_ram_miss) {
        u32 n = 0, one = 0, several = 0;
        for (u32 a = 0; a < 65536; ++a)
            if (cyc_run_ram_miss[a]) ++n;
        if (n) {
            std::fprintf(out,
                         "#\n# %u RAM addresses also started an instruction this run (not seedable).\n"
                         "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n"
                         "# there; 1 means only operands change at that address.\n# address count opcodes\n",
                         n);
            for (u32 a = 0; a < 65536; ++a) {
                if (!cyc_run_ram_miss[a]) continue;
                unsigned ops = 0;
                if (cyc_run_ram_opcodes)
                    for (u32 k = 0; k < 32; ++k) ops += std::popcount(cyc_run_ram_opcodes[a * 32u + k]);
                std::fprintf(out, "# %04X %u %u\n", a, cyc_run_ram_miss[a], ops);
                (ops <= 1 ? one : several) += 1;
            }
            std::fprintf(out, "# %u addresses with one opcode, %u with several\n", one, several);
        }
    }
}

void write_ram_view_list(FILE *out, void *) { cyc_ramview_list(out); }
}  // namespace

bool cyc_miss_log_write(const char *path) {
    const u64 slots = cyc_run_miss_slots();
    if (!cyc_run_miss && slots) return true;
    const u64 pages = slots / 32768;
    u32 this_run = 0;
    for (u64 s = 0; s < slots; ++s)
        if (cyc_run_miss[s]) ++this_run;
    FILE *in = qarn_file_open_read(path, "r");
    // What is there but cannot be read back is left alone: rewriting it would
    // drop the earlier runs (or wait on a FIFO).
    if (!in && errno != ENOENT) return false;
    if (in) {
        char line[128];
        while (std::fgets(line, sizeof line, in)) {
            if (line[0] == '#') continue;
            unsigned a = 0, b = 0, n = 0;
            u64 page;
            u16 address;
            int got;
            if ((got = std::sscanf(line, "4k:%x:%x %u", &a, &b, &n)) >= 2) {
                if (a >= pages) continue;
                page = a;
                address = static_cast<u16>(b);
                if (b > 0xFFFF) continue;
            } else if ((got = std::sscanf(line, "%x:%x %u", &a, &b, &n)) >= 2) {
                if (a >= (pages + 1) / 2 || b > 0xFFFF) continue;
                page = (a * 2u + ((b >> 12) & 1u)) & (pages - 1);
                address = static_cast<u16>(b);
            } else if ((got = std::sscanf(line, "%x %u", &a, &n)) >= 1) {
                if (a > 0xFFFF) continue;
                address = static_cast<u16>(a);
                page = static_cast<u64>(hw_prg_bank4(address));
                got += 1;  // the count is the second field here
            } else {
                continue;
            }
            if (address < 0x8000) continue;
            if (got < 3 || n == 0) n = 1;
            const u64 slot = (page * 8 + ((address >> 12) & 7u)) * 4096u + (address & 0xFFFu);
            if (slot >= slots) continue;
            cyc_run_miss[slot] = sat_add(cyc_run_miss[slot], n);
        }
        std::fclose(in);
    }
    if (!qarn_atomic_file_store_stream(path, write_miss_log, nullptr)) return false;
    std::printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", this_run,
                path);
    return true;
}

namespace {
int cannot_write(const char *path) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno ? errno : EIO));
    return 2;
}
}  // namespace

int cyc_feedback_write(const char *miss_log, const char *capture_log, const char *ram_view_list) {
    errno = 0;
    if (miss_log && *miss_log && !cyc_miss_log_write(miss_log)) return cannot_write(miss_log);
    if (capture_log && *capture_log) {
        errno = 0;
        const long code = cyc_ramview_capture_write(capture_log, cyc_native_program_name);
        if (code < 0) return cannot_write(capture_log);
        std::printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction variants -> %s\n",
                    static_cast<unsigned long long>(cyc_ramview_stats[6]), code, capture_log);
    }
    errno = 0;
    if (ram_view_list && *ram_view_list && !qarn_atomic_file_store_stream(ram_view_list, write_ram_view_list, nullptr))
        return cannot_write(ram_view_list);
    return 0;
}

void cyc_feedback_report(FILE *out) {
    if (cyc_native_ram_view_count)
        std::fprintf(out,
                     "  ram views: %u compiled (%u usable here), %llu entries, %llu validated, %llu rejected, %llu "
                     "invalidated by stores, %llu block exits after code stores, %llu RAM instructions interpreted\n",
                     cyc_native_ram_view_count, cyc_ramview_count(),
                     static_cast<unsigned long long>(cyc_ramview_stats[1]),
                     static_cast<unsigned long long>(cyc_ramview_stats[2]),
                     static_cast<unsigned long long>(cyc_ramview_stats[3]),
                     static_cast<unsigned long long>(cyc_ramview_stats[4]),
                     static_cast<unsigned long long>(cyc_ramview_stats[5]),
                     static_cast<unsigned long long>(cyc_ramview_stats[6]));
}

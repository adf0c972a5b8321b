/*
 * Carries data between the emulated machine and the host's files: WAV headers, battery saves,
 * frame-log records, PNG screenshots and the host's block of a save state. A WAV begins with
 * wav_header_start and is closed by wav_header at the offset that call gave, and a frame log needs
 * its 12-byte header before the first record. The disk functions share one action object, made on
 * first use, and note in disk_selected the side last ejected, inserted or selected. That side and
 * the action's progress pass through the save-state section, whose loader checks everything before
 * it changes anything.
 */
#include "cyc/cyc_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cyc/cyc_overlay.h"
#include "cyc/cyc_path_clash.h"
#include "nes/cyc_trace.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"
#include "platform/qp_png.h"

namespace {

u8 s_saves_enabled = 1;
i32 s_loaded_frame = -1;

// The stream belongs to the caller and is not closed here. While it is null, observe_frame_log
// does nothing.
FILE *observe_log = nullptr;
int observe_first = 0;
int observe_last = -1;
int observe_frame = 0;

cyc_host_present_fn s_present_fn = nullptr;
void *s_present_user = nullptr;
// Scratch picture kept between screenshots. It only grows, and s_present_capacity counts pixels,
// not bytes.
u32 *s_present_pixels = nullptr;
size_t s_present_capacity = 0;

// Outlives an eject, so a later insert without a side can put the same one back.
i32 disk_selected = 0;
cyc_disk_action disk_action;
u8 disk_action_ready = 0;
// The callbacks get no frame number, so each function that may trigger them sets this first for
// their messages.
long disk_action_frame_now = 0;
cyc_hle_plan hle_plan;
cyc_hle_request hle_req;
const char hle_text[] = "";

// Shifts fix the byte order on every host: 0x1234 is stored as 34 12.
void put_le16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void put_le32(u8 *p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
void put_le64(u8 *p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The 44-byte header of a 16-bit mono PCM file with the sizes of its RIFF
// and data chunks.
void wav_header_bytes(u8 *h, int rate, u32 riff_size, u32 data_size) {
    const u32 r = rate > 0 ? static_cast<u32>(rate) : 0;
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, riff_size);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_le32(h + 16, 16);
    // Format tag 1 is plain PCM; the 1 after it is the channel count.
    put_le16(h + 20, 1);
    put_le16(h + 22, 1);
    put_le32(h + 24, r);
    // Bytes per second: one channel of 2-byte samples, so a rate of 48000 gives 96000.
    put_le32(h + 28, 2 * r);
    put_le16(h + 32, 2);
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_size);
}

// Whether the stream is a regular file whose bytes land where it writes
// them. A file opened for appending (a run's stdout onto ">>") is opened
// again, without appending, and the stream goes on through that at the
// file's end; the shell's own descriptor keeps appending. False when the
// stream is no regular file or cannot be made to write in place.
bool writes_in_place(FILE *file) {
    const int fd = fileno(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    if (!(flags & O_APPEND)) return true;
    // Buffered bytes must leave through the old descriptor before the file's end is measured
    // below, or the new position would fall short of them.
    if (std::fflush(file) != 0) return false;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // Opening through /proc makes a separate open file with its own flags and offset. A plain dup
    // would share O_APPEND with the original.
    const int again = open(self, O_WRONLY | O_CLOEXEC);
    if (again < 0) return false;
    // The offset is moved to the end first, then dup3 puts the new open file under the old number,
    // so the FILE keeps working without knowing of the change.
    const bool moved = lseek(again, 0, SEEK_END) >= 0 && dup3(again, fd, O_CLOEXEC) >= 0;
    close(again);
    // Brings the stream's own idea of its position in line with the replaced descriptor.
    return moved && std::fseek(file, 0, SEEK_END) == 0;
}

int disk_cb_current_side(void *) { return cyc_fds_side(); }
int disk_cb_side_count(void *) { return cyc_fds_side_count(); }
// The side is read before the eject, because an empty drive no longer reports it.
int disk_cb_eject(void *) {
    const int side = cyc_fds_side();
    if (!cyc_fds_eject()) return 0;
    disk_selected = side;
    std::printf("[cyc disk] f=%ld eject side %d (disk action)\n", disk_action_frame_now, side);
    return 1;
}
int disk_cb_insert(void *, int side) {
    if (!cyc_fds_insert(side)) return 0;
    disk_selected = side;
    std::printf("[cyc disk] f=%ld insert side %u (disk action)\n", disk_action_frame_now, static_cast<unsigned>(side));
    return 1;
}
int disk_cb_motor_on(void *) { return cyc_fds_motor_on(); }
int disk_cb_writing(void *) { return cyc_fds_writing(); }
const char *disk_cb_save_status(void *) { return cyc_host_disk_save_status(); }

// The entries are positional and must follow the field order of cyc_disk_action_callbacks. The
// callbacks ignore their void pointer, so the first entry can be null.
const cyc_disk_action_callbacks DISK_CALLBACKS = {
    nullptr,         disk_cb_current_side, disk_cb_side_count, disk_cb_eject,
    disk_cb_insert,  disk_cb_motor_on,     disk_cb_writing,    disk_cb_save_status,
};

// Sets up the action on first use. Code that needs it must come through here, or it could meet an
// object without callbacks.
cyc_disk_action *ready_disk_action() {
    if (!disk_action_ready) {
        cyc_disk_action_init(&disk_action, &DISK_CALLBACKS);
        disk_action_ready = 1;
    }
    return &disk_action;
}

const char *disk_action_name(int result) {
    // The result is the index: 2 prints "swap", and anything outside 0 to 4 prints "?".
    static const char *const NAMES[] = {"none", "peek", "swap", "next side", "insert"};
    return result >= 0 && result < 5 ? NAMES[result] : "?";
}

}  // namespace

int qp_png_write_argb(const char *path, const u32 *pixels, int width, int height, int row_length) {
    if (!path || !*path) return -1;
    return qp_png_write_file(path, pixels, width, height, row_length) ? 0 : -1;
}

void wav_header(FILE *file, int rate, int samples, long start) {
    const u32 n = samples > 0 ? static_cast<u32>(samples) : 0;
    u8 h[44];
    // The RIFF size counts the whole file less its first 8 bytes, so 44 + 2n - 8 = 2n + 36. For
    // 100 samples the data size is 200 and the RIFF size 236.
    wav_header_bytes(h, rate, 2 * n + 36, 2 * n);
    // A stream that cannot seek (a pipe) gets no second header in its data.
    const long back = std::ftell(file);
    // A start of -1, as wav_header_start leaves for streams it cannot rewrite, also ends here.
    if (back < 0 || start < 0 || std::fseek(file, start, SEEK_SET) != 0) return;
    std::fwrite(h, 1, sizeof h, file);
    std::fseek(file, back, SEEK_SET);
}

bool wav_header_start(FILE *file, int rate, long *start) {
    u8 h[44];
    // The order matters: writes_in_place may swap the descriptor and move to the file's end, so
    // the offset is only right when asked for afterwards.
    if (writes_in_place(file) && (*start = std::ftell(file)) >= 0) {
        wav_header_bytes(h, rate, 36, 0);
        std::fwrite(h, 1, sizeof h, file);
        return true;
    }
    *start = -1;
    wav_header_bytes(h, rate, 0xFFFFFFFFu, 0xFFFFFFFFu);
    std::fwrite(h, 1, sizeof h, file);
    return false;
}

int save_load(const char *path, int slot) {
    if (!path) return 1;
    // A slot without storage is refused even when the file does not exist, while a null path has
    // already counted as nothing to load.
    const size_t size = cyc_nvram_size(static_cast<unsigned>(slot));
    if (size == 0) {
        std::fprintf(stderr, "save region %u has no nonvolatile storage\n", static_cast<unsigned>(slot));
        return 0;
    }
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) {
        if (errno == ENOENT) return 1;  // a new game
        std::fprintf(stderr, "cannot read save %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    u8 *bytes = static_cast<u8 *>(std::malloc(size));
    // The extra fgetc must meet the end of the file, so a save one byte too long is refused like a
    // short one. The import comes last in the chain, so a file of the wrong length never reaches
    // the machine's memory.
    bool ok = bytes && std::fread(bytes, 1, size, f) == size && std::fgetc(f) == EOF && !std::ferror(f) &&
              cyc_nvram_import(static_cast<unsigned>(slot), bytes, size);
    std::free(bytes);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "invalid save %s: expected exactly %zu bytes\n", path, size);
        return 0;
    }
    return 1;
}

int save_write(const char *path, int slot) {
    const size_t size = cyc_nvram_size(static_cast<unsigned>(slot));
    if (size == 0) return 0;
    u8 *bytes = static_cast<u8 *>(std::malloc(size));
    if (!bytes) return 0;
    // The slot is exported to a scratch buffer first, so the store is not attempted when the
    // export fails.
    const bool ok = cyc_nvram_export(static_cast<unsigned>(slot), bytes, size) &&
                    qarn_atomic_file_store_keep(path, bytes, size);
    std::free(bytes);
    if (!ok) {
        std::fprintf(stderr, "cannot write save %s; previous file retained\n", path ? path : "(none)");
        return 0;
    }
    return 1;
}

int save_paths_distinct(const char *a, const char *b) {
    if (!a || !*a || !b || !*b) return 1;
    return cyc_path_same_file(a, b) ? 0 : 1;
}

void cyc_host_set_saves_enabled(bool enabled) { s_saves_enabled = enabled ? 1 : 0; }
bool cyc_host_saves_enabled() { return s_saves_enabled != 0; }
double cyc_host_frame_seconds() { return cyc_frame_seconds(); }

bool write_frame_log_header(FILE *file) {
    u8 h[12];
    // Copies exactly 8 letters; the string's terminator is not part of the format.
    std::memcpy(h, "CYCFRAME", 8);
    put_le32(h + 8, CYC_FRAME_LOG_VERSION);
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

namespace {
// The parts of a record whose size depends on the machine, each with its byte count. The three
// pointers refer to the machine's own memory, while the disk audio state is a copy.
struct frame_log_parts {
    u8 *ciram;
    u64 n1;
    const void *cart;
    u64 n2;
    u8 *chr;
    u64 n3;
    u8 disk[48];
    size_t n4;
};

// A missing memory gets a count of 0, so the size calculation and the writer agree on what a
// record holds.
void gather(frame_log_parts *p) {
    p->ciram = cyc_ppu_ciram(&p->n1);
    if (!p->ciram) p->n1 = 0;
    p->cart = cyc_cart_ram(&p->n2);
    if (!p->cart) p->n2 = 0;
    p->chr = cyc_chr_ram(&p->n3);
    if (!p->chr) p->n3 = 0;
    p->n4 = 0;
    if (cyc_is_fds()) {
        p->n4 = cyc_fds_audio_state(p->disk);
        if (p->n4 > sizeof p->disk) p->n4 = sizeof p->disk;
    }
}
}  // namespace

size_t frame_log_record_size() {
    frame_log_parts p;
    gather(&p);
    // Must match write_frame_log part by part: header, palette, sprite memory, CPU RAM, the
    // optional memories, the picture and the disk state. The fixed parts come to 125252 bytes, so
    // with 2048 bytes of n1 and nothing else a record is 127300.
    return 36 + 32 + 256 + 2048 + p.n1 + p.n2 + p.n3 + 61440 * 2 + p.n4;
}

void write_frame_log(FILE *file, int frame) {
    frame_log_parts p;
    gather(&p);
    // Frame number at 0, cycle count at 4, then six 32-bit lengths from 12 on. The palette (32
    // bytes) and sprite memory (256) have no length field, so a reader must know their sizes.
    u8 h[36];
    put_le32(h, static_cast<u32>(frame));
    put_le64(h + 4, cyc_cycle_count());
    put_le32(h + 12, 2048);
    put_le32(h + 16, static_cast<u32>(p.n1));
    put_le32(h + 20, static_cast<u32>(p.n2));
    put_le32(h + 24, static_cast<u32>(p.n3));
    put_le32(h + 28, 61440 * 2);
    put_le32(h + 32, static_cast<u32>(p.n4));
    std::fwrite(h, 1, sizeof h, file);
    std::fwrite(cyc_ppu_palette(), 1, 32, file);
    std::fwrite(cyc_ppu_oam(), 1, 256, file);
    std::fwrite(cyc_cpu_ram(), 1, 2048, file);
    if (p.n1) std::fwrite(p.ciram, 1, p.n1, file);
    if (p.n2) std::fwrite(p.cart, 1, p.n2, file);
    if (p.n3) std::fwrite(p.chr, 1, p.n3, file);
    const u16 *picture = cyc_frame_index();
    // The log holds little-endian pixels. A little-endian host can write the picture as it lies in
    // memory; another one converts it a row at a time, 256 pixels into 512 bytes.
    if constexpr (std::endian::native == std::endian::little) {
        std::fwrite(picture, 2, 61440, file);
    } else {
        u8 row[512];
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 256; ++x) put_le16(row + 2 * x, picture[y * 256 + x]);
            std::fwrite(row, 1, sizeof row, file);
        }
    }
    if (p.n4) std::fwrite(p.disk, 1, p.n4, file);
}

void observe_frame_log_setup(FILE *file, int first, int last) {
    observe_log = file;
    observe_first = first;
    observe_last = last;
}

// The observer has no frame number of its own, so this must be set before the observe point of
// each frame.
void observe_frame_log_set_frame(int frame) { observe_frame = frame; }

void observe_frame_log() {
    if (!observe_log) return;
    if (observe_frame < observe_first) return;
    // Both ends are included: first 10 and last 12 log frames 10, 11 and 12.
    if (observe_last >= 0 && observe_frame > observe_last) return;
    write_frame_log(observe_log, observe_frame);
}

double wall_seconds() {
    // The monotonic clock does not jump when the system time is set, but its start is arbitrary,
    // so only differences between two readings mean anything.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool cyc_host_numbered_name(char *out, size_t size, const char *path, long frame) {
    if (!out || size == 0 || !path) return false;
    // Only the last component is searched for a dot, so one in a folder name is no extension.
    // Frame 42 turns "out/shot.png" into "out/shot_00042.png" and "a.b/shot" into
    // "a.b/shot_00042.png".
    const char *last = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    const char *dot = std::strrchr(last, '.');
    const size_t stem = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    // The precision of "%.*s" is an int, so a longer stem could not be passed on.
    if (stem > INT_MAX) return false;
    const int n = std::snprintf(out, size, "%.*s_%05ld%s", static_cast<int>(stem), path, frame, dot ? dot : ".png");
    // snprintf returns the length it needed without the terminator, so a result equal to size
    // already means the name was cut.
    return n >= 0 && static_cast<size_t>(n) < size;
}

void cyc_host_set_present(cyc_host_present_fn fn, void *user) {
    s_present_fn = fn;
    s_present_user = user;
}

// A disk image's action toast, drawn into the picture while it shows at
// `milliseconds`.
void draw_disk_toast(u32 *pixels, int width, int height, u64 milliseconds) {
    if (!cyc_is_fds()) return;
    cyc_disk_toast toast;
    std::memset(&toast, 0, sizeof toast);
    if (!cyc_disk_action_toast(ready_disk_action(), milliseconds, &toast) || !toast.showing) return;
    char text[96], detail[96], lines[200];
    cyc_disk_toast_text(&toast, "", text, sizeof text, detail, sizeof detail);
    // The line break is added only when there is a detail line. Two full texts need 95 + 1 + 95
    // characters and a terminator, which fits in 200.
    std::snprintf(lines, sizeof lines, "%s%s%s", text, detail[0] ? "\n" : "", detail);
    cyc_overlay_toast(pixels, width, height, "DISK", lines);
}

bool write_presentation(const char *path, int frame, u64 milliseconds, bool numbered) {
    int w = 0, h = 0;
    const u32 *pixels = nullptr;
    if (s_present_fn) {
        pixels = s_present_fn(s_present_user, &w, &h);
        // A picture with a side outside 1 to 8192 is dropped, and the render service's picture is
        // used instead.
        if (pixels && (w < 1 || w > 8192 || h < 1 || h > 8192)) pixels = nullptr;
    }
    if (!pixels) {
        i32 rw = 0, rh = 0;
        pixels = cyc_render_present(&rw, &rh);
        w = rw;
        h = rh;
    }
    char name[1024];
    const bool named = numbered ? cyc_host_numbered_name(name, sizeof name, path, frame)
                                : (std::snprintf(name, sizeof name, "%s", path) < static_cast<int>(sizeof name));
    if (!pixels || w < 1 || h < 1) {
        std::fprintf(stderr, "cannot write %s\n", name);
        return false;
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (count > s_present_capacity) {
        // The result goes into a separate pointer: when realloc fails, the old buffer and its
        // recorded capacity are still valid. A 256 by 240 picture needs 61440 pixels, or 245760
        // bytes.
        u32 *grown = static_cast<u32 *>(std::realloc(s_present_pixels, count * sizeof(u32)));
        if (!grown) {
            std::fprintf(stderr, "cannot allocate presentation screenshot\n");
            return false;
        }
        s_present_pixels = grown;
        s_present_capacity = count;
    }
    // The toast is drawn into a copy, so it shows in the screenshot without marking the source
    // picture.
    std::memcpy(s_present_pixels, pixels, count * sizeof(u32));
    draw_disk_toast(s_present_pixels, w, h, milliseconds);
    if (!named || qp_png_write_argb(name, s_present_pixels, w, h, w) != 0) {
        std::fprintf(stderr, "cannot write %s\n", name);
        return false;
    }
    return true;
}

cyc_disk_action *cyc_host_disk_action() { return ready_disk_action(); }

int cyc_host_disk_press(u64 milliseconds, long frame) {
    cyc_disk_action *a = ready_disk_action();
    // Set before the press, since the press may run the eject or insert callback, which prints
    // this frame.
    disk_action_frame_now = frame;
    const int result = cyc_disk_action_press(a, milliseconds);
    cyc_disk_toast toast;
    std::memset(&toast, 0, sizeof toast);
    cyc_disk_action_toast(a, milliseconds, &toast);
    std::printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", frame, disk_action_name(result),
                toast.side, toast.pending_side);
    std::fflush(stdout);
    return result;
}

int cyc_host_disk_choose(u64 milliseconds, long frame, int side) {
    cyc_disk_action *a = ready_disk_action();
    disk_action_frame_now = frame;
    return cyc_disk_action_choose(a, milliseconds, side);
}

int cyc_host_disk_frame(u64 milliseconds, long frame) {
    if (!cyc_is_fds()) return 0;
    cyc_disk_action *a = ready_disk_action();
    disk_action_frame_now = frame;
    return cyc_disk_action_frame(a, milliseconds);
}

int cyc_host_disk_eject(long frame) {
    // The shared action is cancelled before the drive is touched, and stays cancelled even when
    // the drive then refuses.
    cyc_disk_action_cancel(ready_disk_action());
    const int side = cyc_fds_side();
    if (!cyc_fds_eject()) return 0;
    disk_selected = side;
    std::printf("[cyc disk] f=%ld eject side %d\n", frame, side);
    return 1;
}

int cyc_host_disk_insert(long frame, int side) {
    cyc_disk_action_cancel(ready_disk_action());
    if (!cyc_fds_insert(side)) return 0;
    disk_selected = side;
    std::printf("[cyc disk] f=%ld insert side %u\n", frame, static_cast<unsigned>(side));
    return 1;
}

int cyc_host_disk_selected() { return disk_selected; }

int cyc_host_disk_select(int side) {
    const int count = cyc_fds_side_count();
    // A side out of range leaves the selection alone, so a call with -1 just asks for the count.
    if (side >= 0 && side < count) disk_selected = side;
    return count;
}

void cyc_host_disk_set_selected(int side) { disk_selected = side; }

const char *cyc_host_disk_save_status() { return ""; }
void cyc_host_disk_ejected() {}
void cyc_host_frame_done() {}
void cyc_host_hle_user_set(int) {}

const cyc_hle_plan *cyc_host_hle_plan() { return &hle_plan; }
const cyc_hle_request *cyc_host_hle_request() { return &hle_req; }
const char *cyc_host_hle_text() { return hle_text; }
const char *cyc_host_hle_toggle() { return hle_text; }
int cyc_host_frame_unpaced() { return hle_plan.fast_load && cyc_fds_hle_loading() ? 1 : 0; }

// ---- "HOST" save-state section ----------------------------------------------

size_t host_state_save(void *buffer, size_t capacity) {
    cyc_disk_action *a = ready_disk_action();
    if (buffer && capacity >= CYC_HOST_STATE_SIZE) {
        u8 *p = static_cast<u8 *>(buffer);
        // Clears bytes 33 to 39, which no field uses, so equal states give equal sections.
        std::memset(p, 0, CYC_HOST_STATE_SIZE);
        const u32 version = 1;
        const u64 frame = cyc_ring_frame;
        const i64 step = a->step;
        const u32 side = static_cast<u32>(a->side), target = static_cast<u32>(a->target);
        std::memcpy(p, &version, 4);
        std::memcpy(p + 4, &disk_selected, 4);
        std::memcpy(p + 8, &frame, 8);
        std::memcpy(p + 16, &step, 8);
        std::memcpy(p + 24, &side, 4);
        std::memcpy(p + 28, &target, 4);
        p[32] = a->swapping ? 1 : 0;
    }
    return CYC_HOST_STATE_SIZE;
}

bool host_state_load(const void *data, size_t length, bool apply) {
    if (!data || length != CYC_HOST_STATE_SIZE) return false;
    const u8 *p = static_cast<const u8 *>(data);
    u32 version;
    // The frame was saved unsigned but is read as signed, so a value of 2^63 or more turns
    // negative and fails the range check below.
    i64 frame, step;
    std::memcpy(&version, p, 4);
    std::memcpy(&frame, p + 8, 8);
    std::memcpy(&step, p + 16, 8);
    // The frame and step go back into 32-bit counters: a file with values
    // the saver never writes is refused, not wrapped.
    if (version != 1 || frame < 0 || frame > INT32_MAX || step < INT32_MIN || step > INT32_MAX || p[32] > 1)
        return false;
    // Without apply the call is only a check. The code up to here changes no state, so a refused
    // section leaves the disk action and the selected side as they were.
    if (!apply) return true;
    cyc_disk_action *a = ready_disk_action();
    u32 side, target;
    std::memcpy(&disk_selected, p + 4, 4);
    std::memcpy(&side, p + 24, 4);
    std::memcpy(&target, p + 28, 4);
    // The frame is only noted for cyc_host_loaded_frame; this function does not set the running
    // frame counter.
    s_loaded_frame = static_cast<i32>(frame);
    a->side = static_cast<i32>(side);
    a->swapping = p[32] ? 1 : 0;
    a->step = static_cast<i32>(step);
    a->target = static_cast<i32>(target);
    return true;
}

// The extern declaration in the header gives this constant external linkage; a const at file scope
// would otherwise be visible only here.
const cyc_state_host HOST_STATE = {host_state_save, host_state_load};

i32 cyc_host_loaded_frame() { return s_loaded_frame; }

// Save-state browser and rewind. The history is a ring of moments, oldest
// first, whose snapshot bytes live in the snapshot ring under the moment's
// tick; it never holds more than `depth` moments nor more than 128 MiB of
// snapshot bytes, dropping from the oldest end. The history's `depth`
// thumbnails are allocated when the depth is set, so a capture only copies
// pixels. Every status change prints "[cyc states] f=<frame> <message>" on
// stdout. The rewind view's large preview shows the machine's own 256 x 240
// picture, which every snapshot holds, decoded for the entry under the cursor
// (the thumbnail where the window showed a picture composed over it). Below a
// 400-pixel display side both views take a compact layout that fits the
// window at scale 1.
#include "ui/cyc_state_ui.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <vector>

#include "cyc/cyc_state.h"
#include "nes/hw_machine_services.h"
#include "net/core/rbe_snap_ring.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"
#include "ui/qarn_font_files.h"
#include "ui/qarn_imgui_compat.h"

namespace {

constexpr size_t kMaxState = 0x4000000;     // 64 MiB per snapshot or slot file
constexpr uint64_t kMaxHistory = 0x8000000;  // 128 MiB of history
constexpr int kSlots = 12;
constexpr int kPixels = CYC_THUMB_W * CYC_THUMB_H;
constexpr int kNativeW = 256, kNativeH = 240;
// Below this shorter side of the display the views take a compact layout.
constexpr float kCompactSide = 400.0f;
constexpr uint32_t kBackdrop = 0xFF111722u;

struct Thumb {
    std::vector<uint32_t> pixels;  // kPixels when valid
    SDL_Texture *texture = nullptr;
    bool valid = false;
};

struct RewindEntry {
    uint32_t tick;
    int32_t frame;
    uint64_t size;
    Thumb thumb;
    bool native;  // the window showed the machine's own picture, which the snapshot holds
};

// The large rewind preview at the machine picture's own resolution, decoded
// from the snapshot of the entry under the cursor.
struct Preview {
    std::vector<uint32_t> pixels;  // kNativeW * kNativeH, sized at init
    SDL_Texture *texture = nullptr;
    int64_t tick = -1;             // the entry shown, -1 none
};

// The rewind moments, oldest first: `count` entries of `entries` from `head`
// on, wrapping. Every entry's pixels are sized once by size_history; pushing
// and popping only move the indices.
struct History {
    std::vector<RewindEntry> entries;
    size_t head = 0;
    size_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    RewindEntry &operator[](size_t i) { return entries[(head + i) % entries.size()]; }
    const RewindEntry &operator[](size_t i) const { return entries[(head + i) % entries.size()]; }
    RewindEntry &front() { return (*this)[0]; }
    RewindEntry &back() { return (*this)[count - 1]; }
    bool full() const { return count == entries.size(); }
    void pop_front() {
        head = (head + 1) % entries.size();
        --count;
    }
    void pop_back() { --count; }
    // The next free entry, now the newest; only when not full.
    RewindEntry &push_back() {
        ++count;
        return back();
    }
    void clear() { head = count = 0; }
};

struct StateSlot {
    bool exists = false;
    char date[32] = "";
    Thumb thumb;
};

cyc_ui_host host;
rbe_snap_ring *ring;
History history;
StateSlot slots[kSlots];
Thumb live;
bool live_native;  // `live` is the machine's own picture
Preview preview;
int mode;
int selected;
int cursor;
int columns = 4;
bool scroll_selection;
long last_capture = -1;
bool enabled = true;
int interval = 4;
int depth = 100;
std::string slot_base;
char message[256];
SDL_Renderer *renderer;
ImFont *font;
// What the last frame drew, for cyc_state_ui_inspect.
cyc_state_ui_layout drawn;

void drop_texture(Thumb &t) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t.texture = nullptr;
}

long frame_now() { return host.frames_done ? static_cast<long>(host.frames_done()) : 0; }

void set_message(const char *text) {
    std::snprintf(message, sizeof message, "%s", text ? text : "");
    std::printf("[cyc states] f=%ld %s\n", frame_now(), message);
    std::fflush(stdout);
}

bool states_usable() {
    return host.state_save && host.restore_state_blob && (!host.states_available || host.states_available());
}

void clear_history() {
    for (size_t i = 0; i < history.size(); ++i) drop_texture(history[i].thumb);
    history.clear();
    preview.tick = -1;
    rbe_snap_ring_clear(ring);
    last_capture = -1;
    cursor = 0;
}

// Gives the history `depth` entries with their thumbnails' pixels while rewind
// is on (81 KiB each: 7.9 MiB at the default depth of 100, 19 MiB at 240) and
// none while it is off. Call with the history empty; false when the memory is
// not there (no captures then).
bool size_history() {
    const size_t want = enabled ? static_cast<size_t>(depth) : 0;
    if (history.entries.size() == want) return true;
    std::vector<RewindEntry>().swap(history.entries);
    try {
        history.entries.resize(want);
        for (RewindEntry &e : history.entries) e.thumb.pixels.resize(kPixels);
    } catch (const std::bad_alloc &) {
        std::vector<RewindEntry>().swap(history.entries);
        return false;
    }
    return true;
}

// Reads a whole regular file of min..max bytes; false otherwise.
bool read_file(const std::string &path, size_t min, size_t max, std::vector<uint8_t> *out) {
    return qarn_file_read_all(path.c_str(), max, out) && out->size() >= min;
}

bool is_regular(const std::string &path, struct stat *st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

void scan_slot(int i) {
    StateSlot &s = slots[i];
    drop_texture(s.thumb);
    s.thumb.valid = false;
    s.exists = false;
    s.date[0] = '\0';
    const std::string path = cyc_state_ui_slot_path(slot_base.c_str(), i + 1);
    struct stat st;
    if (path.empty() || !is_regular(path, &st)) return;
    s.exists = true;
    const time_t when = st.st_mtime;
    struct tm local;
    if (localtime_r(&when, &local)) std::strftime(s.date, sizeof s.date, "%Y-%m-%d %H:%M", &local);
    std::vector<uint8_t> state, thumb;
    if (!read_file(path, 1, kMaxState, &state)) return;
    if (!read_file(path + ".thumb", 1, CYC_THUMB_FILE_SIZE, &thumb) || thumb.size() != CYC_THUMB_FILE_SIZE) return;
    s.thumb.pixels.resize(kPixels);
    s.thumb.valid = cyc_state_thumb_decode(thumb.data(), thumb.size(), state.data(), state.size(),
                                           s.thumb.pixels.data());
}

bool ensure_dir_of(const std::string &path) {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec;
}

void save_selected() {
    if (!states_usable()) {
        set_message("Save states are unavailable during online play");
        return;
    }
    void *data = nullptr;
    size_t size = 0;
    char error[256] = "";
    if (!host.state_save(&data, &size, error, sizeof error)) {
        std::free(data);
        set_message(error[0] ? error : "The state could not be saved");
        return;
    }
    const std::string path = cyc_state_ui_slot_path(slot_base.c_str(), selected + 1);
    if (!path.empty() && size >= 1 && size <= kMaxState && ensure_dir_of(path) &&
        qarn_atomic_file_store_keep(path.c_str(), data, size)) {
        if (live.valid) {
            std::vector<uint8_t> thumb(CYC_THUMB_FILE_SIZE);
            cyc_state_thumb_encode(data, size, live.pixels.data(), thumb.data());
            (void)qarn_atomic_file_store_keep((path + ".thumb").c_str(), thumb.data(), thumb.size());
        }
        std::free(data);
        scan_slot(selected);
        set_message("State saved");
        return;
    }
    std::free(data);
    set_message("Could not write this save slot");
}

void load_selected() {
    if (!states_usable()) {
        set_message("Save states are unavailable during online play");
        return;
    }
    std::vector<uint8_t> bytes;
    if (!read_file(cyc_state_ui_slot_path(slot_base.c_str(), selected + 1), 1, kMaxState, &bytes)) {
        set_message("No readable state in this slot");
        return;
    }
    char error[256] = "";
    if (!host.restore_state_blob(bytes.data(), bytes.size(), error, sizeof error)) {
        set_message(error[0] ? error : "The state could not be loaded");
        return;
    }
    clear_history();
    mode = 0;
    set_message("State loaded");
}

void resume_here() {
    if (!states_usable() || history.empty()) return;
    const RewindEntry &e = history[cursor];
    size_t size = 0;
    const void *bytes = rbe_snap_ring_peek(ring, e.tick, &size);
    if (!bytes) {
        set_message("History entry unavailable");
        return;
    }
    char error[256] = "";
    if (!host.restore_state_blob(bytes, size, error, sizeof error)) {
        set_message(error[0] ? error : "The state could not be loaded");
        return;
    }
    const uint32_t tick = e.tick;
    const int32_t frame = e.frame;
    rbe_snap_ring_drop_after(ring, tick);
    while (!history.empty() && history.back().tick > tick) {
        drop_texture(history.back().thumb);
        history.pop_back();
    }
    last_capture = frame;
    mode = 0;
    set_message("Resumed from rewind");
}

void move(int delta) {
    if (mode == 1) {
        selected = selected + delta < 0 ? 0 : selected + delta > kSlots - 1 ? kSlots - 1 : selected + delta;
        scroll_selection = true;
    } else if (mode == 2 && !history.empty()) {
        const int last = static_cast<int>(history.size()) - 1;
        cursor = cursor + delta < 0 ? 0 : cursor + delta > last ? last : cursor + delta;
    }
}

void accept() {
    if (mode == 1) load_selected();
    else resume_here();
}

// The thumbnail's texture, made on first use; null when it cannot be.
SDL_Texture *texture_of(Thumb &t) {
    if (!t.valid || !renderer) return nullptr;
    if (t.texture) return t.texture;
    t.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, CYC_THUMB_W,
                                  CYC_THUMB_H);
    if (t.texture && SDL_UpdateTexture(t.texture, nullptr, t.pixels.data(), CYC_THUMB_W * 4) != 0) drop_texture(t);
    return t.texture;
}

// Draws a thumbnail (or the placeholder) of w x h; true when it was clicked.
bool draw_thumb(Thumb &t, float w, float h, const char *id) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (SDL_Texture *tex = texture_of(t)) dl->AddImage(qarn_imgui_texture_id(tex), at, ImVec2(at.x + w, at.y + h));
    else dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), 0xFF2D2019u, 4.0f);
    return clicked;
}

// The machine picture of entry `e` from its snapshot as a texture (made once,
// refilled when the entry changes); null when the entry has none.
SDL_Texture *native_preview(const RewindEntry &e) {
    if (!e.native || !renderer || preview.pixels.size() != size_t(kNativeW) * kNativeH) return nullptr;
    if (preview.tick == int64_t(e.tick) && preview.texture) return preview.texture;
    size_t size = 0;
    const void *bytes = rbe_snap_ring_peek(ring, e.tick, &size);
    if (!bytes || !cyc_state_picture(bytes, size, preview.pixels.data())) return nullptr;
    if (!preview.texture) {
        preview.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kNativeW,
                                            kNativeH);
        if (!preview.texture) return nullptr;
        SDL_SetTextureScaleMode(preview.texture, SDL_ScaleModeNearest);  // pixels stay sharp when enlarged
    }
    if (SDL_UpdateTexture(preview.texture, nullptr, preview.pixels.data(), kNativeW * 4) != 0) return nullptr;
    preview.tick = e.tick;
    return preview.texture;
}

// The large preview of entry `e` inside a box of w x h: the machine's own
// picture where the snapshot holds the picture the window showed, else the
// thumbnail; fitted to the box with its own shape, centred across.
void draw_preview(RewindEntry &e, float w, float h) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, h));
    SDL_Texture *tex = native_preview(e);
    int pw = kNativeW, ph = kNativeH;
    if (!tex) {
        tex = texture_of(e.thumb);
        pw = CYC_THUMB_W;
        ph = CYC_THUMB_H;
    }
    const float scale = std::min(w / pw, h / ph);
    const float dw = pw * scale, dh = ph * scale, x = at.x + (w - dw) * 0.5f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (tex) dl->AddImage(qarn_imgui_texture_id(tex), ImVec2(x, at.y), ImVec2(x + dw, at.y + dh));
    else dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), 0xFF2D2019u, 4.0f);
    drawn.preview_w = tex ? pw : 0;
    drawn.preview_h = tex ? ph : 0;
    drawn.preview[0] = x;
    drawn.preview[1] = at.y;
    drawn.preview[2] = dw;
    drawn.preview[3] = dh;
}

// One frame's sizes: the full layout, or the compact one of a small display
// (the game's picture at window scale 1), whose buttons share the width and
// take a frame's height.
struct Sizes {
    bool compact;
    float button_h;
    float spacing;
};

// The width of each of `n` buttons sharing `width` in the compact layout.
float shared_width(const Sizes &z, float width, int n) { return (width - (n - 1) * z.spacing) / n; }

// Room kept under a grid or preview for the button row and the message line.
float footer_height(const Sizes &z) {
    return z.button_h + 2 * ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeightWithSpacing();
}

void render_slots(float width, const Sizes &z) {
    ImGui::TextWrapped("Enter / A: load   S / X: save   Escape / B: close");
    ImGui::Separator();
    const float region_h = ImGui::GetContentRegionAvail().y - (z.compact ? footer_height(z) : 100.0f);
    if (qarn_imgui_begin_child("slots", ImVec2(0, region_h > 1 ? region_h : 1), true)) {
        const float inner = ImGui::GetContentRegionAvail().x;
        int cols = static_cast<int>(inner / (z.compact ? 100.0f : 220.0f));
        columns = cols < 1 ? 1 : cols > 4 ? 4 : cols;
        const float gap = z.compact ? z.spacing : 12.0f;
        const float cell = (inner - (columns - 1) * gap) / columns;
        for (int i = 0; i < kSlots; ++i) {
            if (i % columns != 0) ImGui::SameLine(0, gap);
            ImGui::BeginGroup();
            ImGui::PushID(i);
            char label[48];
            // Compact cells are too narrow for the suffix; the highlight shows it.
            std::snprintf(label, sizeof label, "Slot %02d%s", i + 1,
                          i == selected && !z.compact ? "  selected" : "");
            if (ImGui::Selectable(label, i == selected, 0, ImVec2(cell, z.compact ? 0.0f : 20.0f))) selected = i;
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float th = cell * CYC_THUMB_H / CYC_THUMB_W;
            if (draw_thumb(slots[i].thumb, cell, th, "thumb")) selected = i;
            if (i == selected) {
                ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + cell, at.y + th), 0xFFFFB264u, 3.0f, 0, 2.0f);
                if (scroll_selection) ImGui::SetScrollHereY(0.5f);
            }
            ImGui::TextUnformatted(slots[i].exists ? slots[i].date : "Empty");
            ImGui::PopID();
            ImGui::EndGroup();
        }
    }
    ImGui::EndChild();
    drawn.body_h = region_h;
    scroll_selection = false;
    float bw = (width - 16) / 3;
    if (bw > 190) bw = 190;
    if (z.compact) bw = shared_width(z, width, 3);
    if (ImGui::Button("Save slot", ImVec2(bw, z.button_h))) save_selected();
    ImGui::SameLine(0, z.compact ? z.spacing : -1.0f);
    if (ImGui::Button("Load slot", ImVec2(bw, z.button_h))) load_selected();
}

double age_seconds(const RewindEntry &e) { return double(frame_now() - e.frame) * host.frame_seconds; }

// Decimals that tell entries lo..hi of the history apart: their smallest
// spacing in seconds reaches one unit of the last decimal shown.
int age_decimals(int lo, int hi) {
    long gap = interval;
    for (int i = lo; i < hi; ++i) {
        const long d = long(history[i + 1].frame) - history[i].frame;
        if (d > 0 && d < gap) gap = d;
    }
    const double step = double(gap) * host.frame_seconds;
    return step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
}

void render_rewind(float width, float height, const Sizes &z) {
    ImGui::TextWrapped("Left / Right: choose a moment   Enter / A: resume   Escape / B: cancel");
    ImGui::Separator();
    if (history.empty()) {
        ImGui::TextWrapped("%s", enabled ? "Play a little longer to build rewind history."
                                         : "Rewind is disabled. Enable it in the launcher's settings.");
        return;
    }
    const int count = static_cast<int>(history.size());
    const int reach = z.compact ? 1 : 2;  // strip entries each side of the cursor
    const int lo = std::max(0, cursor - reach), hi = std::min(count - 1, cursor + reach);
    const int decimals = age_decimals(lo, hi);
    std::snprintf(drawn.age, sizeof drawn.age, "%.*f seconds ago", decimals, age_seconds(history[cursor]));
    ImGui::TextUnformatted(drawn.age);
    if (z.compact) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::SliderInt("##History", &cursor, 0, count - 1, "");
    } else {
        ImGui::SliderInt("History", &cursor, 0, count - 1, "");
    }
    cursor = cursor < 0 ? 0 : cursor > count - 1 ? count - 1 : cursor;
    float sw = (width - 40) / 5;
    if (sw > 160) sw = 160;
    float w, h;
    if (z.compact) {
        // The strip shows captions only; the preview takes what is left.
        sw = shared_width(z, width, 3);
        w = width;
        h = ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() - footer_height(z);
        if (h < 1) h = 1;
    } else {
        w = (height - 200) * CYC_THUMB_W / CYC_THUMB_H;
        if (w < 100) w = 100;
        if (w > width) w = width;
        h = w * CYC_THUMB_H / CYC_THUMB_W;
    }
    draw_preview(history[cursor], w, h);
    drawn.body_h = h;
    drawn.strip_count = 0;
    bool first = true;
    for (int i = lo; i <= hi; ++i) {
        if (!first) ImGui::SameLine(0, z.compact ? z.spacing : -1.0f);
        first = false;
        ImGui::BeginGroup();
        ImGui::PushID(i);
        char *caption = drawn.strip[drawn.strip_count++];
        std::snprintf(caption, sizeof drawn.strip[0], "%s%.*fs", i == cursor ? "> " : "", decimals,
                      age_seconds(history[i]));
        if (z.compact) {
            if (ImGui::Selectable(caption, i == cursor, 0, ImVec2(sw, 0))) cursor = i;
        } else {
            if (draw_thumb(history[i].thumb, sw, sw * CYC_THUMB_H / CYC_THUMB_W, "strip")) cursor = i;
            ImGui::TextUnformatted(caption);
        }
        ImGui::PopID();
        ImGui::EndGroup();
    }
    const float bw = z.compact ? shared_width(z, width, 2) : 190.0f;
    if (ImGui::Button("Resume here", ImVec2(bw, z.button_h))) resume_here();
}

}  // namespace

std::string cyc_state_ui_slot_path(const char *base, int n) {
    if (!base || n < 1 || n > kSlots) return "";
    const std::string b = base;
    const size_t slash = b.find_last_of('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = b.find_last_of('.');
    char tag[16];
    std::snprintf(tag, sizeof tag, ".slot%02d", n);
    if (dot == std::string::npos || dot < name_at || dot == name_at) return b + tag;
    return b.substr(0, dot) + tag + b.substr(dot);
}

void cyc_state_ui_init(SDL_Renderer *r, const cyc_ui_host *h) {
    host = h ? *h : cyc_ui_host{};
    slot_base = host.state_slot_path ? host.state_slot_path : "";
    renderer = r;
    if (!ring) ring = rbe_snap_ring_create(static_cast<uint32_t>(depth));
    if (!size_history()) set_message("No memory for the rewind history");
    try {
        preview.pixels.resize(size_t(kNativeW) * kNativeH);
    } catch (const std::bad_alloc &) {
        preview.pixels.clear();  // the preview falls back to the thumbnails
    }
    font = nullptr;
    std::string asset_path;
    if (char *base = SDL_GetBasePath()) {
        asset_path = std::string(base) + "assets/fonts/LatoLatin-Regular.ttf";
        SDL_free(base);
    }
    const std::string path = qarn_font_file(asset_path, "Lato");
    if (!path.empty() && ImGui::GetCurrentContext())
        font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 20.0f);
}

void cyc_state_ui_shutdown() {
    clear_history();
    rbe_snap_ring_destroy(ring);
    ring = nullptr;
    std::vector<RewindEntry>().swap(history.entries);
    for (StateSlot &s : slots) drop_texture(s.thumb);
    drop_texture(live);
    if (preview.texture) SDL_DestroyTexture(preview.texture);
    preview = Preview{};
    live_native = false;
    host = cyc_ui_host{};
    live.valid = false;
    mode = 0;
    renderer = nullptr;
    font = nullptr;
}

void cyc_state_ui_configure(bool on, int d, int i) {
    d = d < 4 ? 4 : d > 240 ? 240 : d;
    i = i <= 0 ? 1 : i > 60 ? 60 : i;
    if (on == enabled && d == depth && i == interval) return;
    clear_history();
    enabled = on;
    depth = d;
    interval = i;
    if (ring) {
        rbe_snap_ring_destroy(ring);
        ring = rbe_snap_ring_create(static_cast<uint32_t>(depth));
        if (!size_history()) set_message("No memory for the rewind history");
    }
}

void cyc_state_ui_reset() { clear_history(); }

namespace {

// Whether a 256 x 240 picture is the machine's own (not one a game or mod
// composed over it).
bool machine_picture(const uint32_t *px) {
    const uint32_t *own = cyc_frame_argb();
    return px == own || std::memcmp(px, own, sizeof(uint32_t) * kNativeW * kNativeH) == 0;
}

}  // namespace

void cyc_state_ui_picture(const uint32_t *px, int w, int h) {
    if (!px || w <= 0 || h <= 0) return;
    live.pixels.assign(kPixels, kBackdrop);
    const double scale = std::min(double(CYC_THUMB_H) / h, double(CYC_THUMB_W) / w);
    int dw = static_cast<int>(w * scale), dh = static_cast<int>(h * scale);
    dw = dw < 1 ? 1 : dw;
    dh = dh < 1 ? 1 : dh;
    const int x0 = (CYC_THUMB_W - dw) / 2, y0 = (CYC_THUMB_H - dh) / 2;
    for (int r = 0; r < dh; ++r) {
        const uint32_t *src = px + size_t(long(r) * h / dh) * size_t(w);
        uint32_t *dst = live.pixels.data() + (y0 + r) * CYC_THUMB_W + x0;
        for (int c = 0; c < dw; ++c) dst[c] = src[long(c) * w / dw] | 0xFF000000u;
    }
    live.valid = true;
    live_native = w == kNativeW && h == kNativeH && machine_picture(px);
}

bool cyc_state_ui_capture_due(long frame) {
    if (!enabled || !ring || history.entries.size() != size_t(depth) || mode != 0 || !states_usable()) return false;
    return last_capture < 0 || frame < last_capture || frame - last_capture >= interval;
}

void cyc_state_ui_frame(long frame) {
    if (!states_usable()) {
        if (!history.empty() || last_capture >= 0) clear_history();
        return;
    }
    if (!cyc_state_ui_capture_due(frame)) return;
    if (last_capture > frame) clear_history();
    void *data = nullptr;
    size_t size = 0;
    char error[256] = "";
    if (!host.state_save(&data, &size, error, sizeof error)) {
        std::free(data);
        set_message(error);
        return;
    }
    if (size == 0 || size > kMaxState) {
        std::free(data);
        set_message("Rewind snapshot exceeds the memory limit");
        return;
    }
    // The serializer's buffer has room for every mod block at its largest
    // (2 MiB and more against ~0.5 MiB written): the history keeps a copy of
    // the bytes alone, and the buffer goes back at once, so the next capture
    // reuses it. Without memory for the copy the buffer itself is kept.
    if (void *tight = std::malloc(size)) {
        std::memcpy(tight, data, size);
        std::free(data);
        data = tight;
    }
    uint64_t total = size;
    for (size_t i = 0; i < history.size(); ++i) total += history[i].size;
    while (!history.empty() && (total > kMaxHistory || history.full())) {
        RewindEntry &old = history.front();
        rbe_snap_ring_drop_tick(ring, old.tick);
        drop_texture(old.thumb);
        total -= old.size;
        history.pop_front();
    }
    if (!rbe_snap_ring_store(ring, static_cast<uint32_t>(frame), data, size)) {
        set_message("Could not retain rewind snapshot");
        return;
    }
    RewindEntry &e = history.push_back();
    e.tick = static_cast<uint32_t>(frame);
    e.frame = static_cast<int32_t>(frame);
    e.size = size;
    e.thumb.valid = live.valid;
    e.native = live.valid && live_native;
    if (live.valid) std::memcpy(e.thumb.pixels.data(), live.pixels.data(), kPixels * sizeof(uint32_t));
    last_capture = frame;
}

bool cyc_state_ui_open(bool rewind) {
    if (!states_usable()) {
        set_message("Save states and rewind are unavailable during online play");
        return false;
    }
    if (rewind) {
        if (mode == 2) {
            cyc_state_ui_close();
            return true;
        }
        mode = 2;
        preview.tick = -1;  // history ticks are reused after a resume
        message[0] = '\0';
        scroll_selection = true;
        cursor = history.empty() ? 0 : static_cast<int>(history.size()) - 1;
        set_message("Rewind opened");
        return true;
    }
    if (mode == 1) {
        cyc_state_ui_close();
        return true;
    }
    mode = 1;
    scroll_selection = true;
    message[0] = '\0';
    for (int i = 0; i < kSlots; ++i) scan_slot(i);
    set_message("Save-state browser opened");
    return true;
}

void cyc_state_ui_close() {
    mode = 0;
    set_message("Closed without loading a state");
}

bool cyc_state_ui_is_open() { return mode != 0; }

void cyc_state_ui_event(const SDL_Event *ev) {
    if (!ev || mode == 0) return;
    if (ev->type == SDL_KEYDOWN) {
        const SDL_Keycode k = ev->key.keysym.sym;
        const bool repeat = ev->key.repeat != 0;
        if (k == SDLK_RIGHT) move(1);
        else if (k == SDLK_LEFT) move(-1);
        else if (k == SDLK_DOWN) move(mode == 1 ? columns : 1);
        else if (k == SDLK_UP) move(mode == 1 ? -columns : -1);
        else if (repeat) return;
        else if (k == SDLK_ESCAPE || k == SDLK_BACKSPACE) cyc_state_ui_close();
        else if (k == SDLK_s && mode == 1) save_selected();
        else if (k == SDLK_RETURN || k == SDLK_SPACE || k == SDLK_KP_ENTER) accept();
    } else if (ev->type == SDL_CONTROLLERBUTTONDOWN) {
        switch (ev->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: accept(); break;
        case SDL_CONTROLLER_BUTTON_B: cyc_state_ui_close(); break;
        case SDL_CONTROLLER_BUTTON_X:
            if (mode == 1) save_selected();
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: move(1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: move(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move(mode == 1 ? columns : 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: move(mode == 1 ? -columns : -1); break;
        default: break;
        }
    }
}

void cyc_state_ui_render() {
    if (mode == 0) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const bool compact = std::min(vp->WorkSize.x, vp->WorkSize.y) < kCompactSide;
    // The browser's own font is for the full layout; the compact one keeps
    // the overlay's smaller font.
    ImFont *own = compact ? nullptr : font;
    if (own) ImGui::PushFont(own);
    float ww = vp->WorkSize.x * 0.96f;
    if (ww > 1200) ww = 1200;
    float wh = vp->WorkSize.y * 0.94f;
    if (compact) {
        ww = std::max(1.0f, vp->WorkSize.x - 8);
        wh = std::max(1.0f, vp->WorkSize.y - 8);
    }
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(ww, wh), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.055f, 0.07f, 0.10f, 1.0f));
    if (compact) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    }
    bool open = true;
    const int shown = mode;
    drawn = cyc_state_ui_layout{};
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
    if (compact) flags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar;
    if (ImGui::Begin(mode == 1 ? "Save states" : "Rewind", &open, flags)) {
        const Sizes z{compact, compact ? ImGui::GetFrameHeight() : 36.0f, ImGui::GetStyle().ItemSpacing.x};
        const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        drawn.compact = compact;
        drawn.window[0] = wp.x;
        drawn.window[1] = wp.y;
        drawn.window[2] = ws.x;
        drawn.window[3] = ws.y;
        const float width = ImGui::GetContentRegionAvail().x;
        const float height = ImGui::GetContentRegionAvail().y;
        if (shown == 1) render_slots(width, z);
        else render_rewind(width, height, z);
        ImGui::SameLine(0, compact ? z.spacing : -1.0f);
        const float close_w = !compact ? 110.0f : shared_width(z, width, shown == 1 ? 3 : 2);
        if (mode != 0 && ImGui::Button("Close", ImVec2(close_w, z.button_h))) cyc_state_ui_close();
        const ImVec2 c0 = ImGui::GetItemRectMin(), c1 = ImGui::GetItemRectMax();
        drawn.close[0] = c0.x;
        drawn.close[1] = c0.y;
        drawn.close[2] = c1.x - c0.x;
        drawn.close[3] = c1.y - c0.y;
        ImGui::TextWrapped("%s", message);
    }
    ImGui::End();
    if (compact) ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (!open) mode = 0;  // the window's own close box closes silently
    if (own) ImGui::PopFont();
}
int cyc_state_ui_status(char *buffer, size_t size) {
    const char *panel = mode == 1 ? "states" : mode == 2 ? "rewind" : "closed";
    const long frame = (mode == 2 && !history.empty()) ? long(history[cursor].frame) : -1L;
    char tmp[256];
    const int n = std::snprintf(tmp, sizeof tmp,
                                "\"state_panel\":\"%s\",\"state_slot\":%d,\"rewind_count\":%zu,\"rewind_frame\":%ld,"
                                "\"rewind_enabled\":%s",
                                panel, selected + 1, history.size(), frame, enabled ? "true" : "false");
    if (buffer && size) std::snprintf(buffer, size, "%s", tmp);
    return n;
}

void cyc_state_ui_inspect(cyc_state_ui_view *out) {
    if (!out) return;
    uint64_t bytes = 0;
    for (size_t i = 0; i < history.size(); ++i) bytes += history[i].size;
    *out = cyc_state_ui_view{mode,  selected, cursor,   columns, history.size(),
                             bytes, last_capture, enabled, depth, interval,
                             message, live.valid ? live.pixels.data() : nullptr, font != nullptr, drawn};
}

long cyc_state_ui_history_frame(size_t index) { return index < history.size() ? history[index].frame : -1; }

bool cyc_state_ui_slot_info(int index, bool *exists, bool *thumb_valid, const char **date) {
    if (index < 0 || index >= kSlots) return false;
    if (exists) *exists = slots[index].exists;
    if (thumb_valid) *thumb_valid = slots[index].thumb.valid;
    if (date) *date = slots[index].date;
    return true;
}

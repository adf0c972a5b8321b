// The save-state browser and rewind over a real window and renderer and the
// demo cartridge's real save states: slot paths, the thumbnail fit and file
// format, the digest check, the event table, the messages and their log
// lines, and the rewind history's interval, depth, memory cap, resume,
// a capture's one allocation (the copy of its bytes) and the bytes it holds.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count and allocation hook (its allocator
// interface; the header is not installed with the compiler here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
#else
// The C library's allocator under its own names.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "net/services/qnet_sha1.h"
#include "platform/qp_png.h"
#include "tests/slurp.h"
#include "tests/ui/overlay_harness.h"
#include "ui/cyc_state_thumb.h"
#include "ui/qarn_font_files.h"

using namespace overlay_test;

// Counts the heap blocks this thread is handed (SDL's and the GL driver's
// threads may allocate meanwhile), by operator new as by malloc, calloc and
// realloc. The sanitizer's allocator reports each one to its hook; without
// it the C calls are taken here and passed on to the C library's allocator,
// which the C++ library's operator new reaches through malloc, so every free
// meets the allocator its block came from.
thread_local long t_allocations = 0;
#if defined(__SANITIZE_ADDRESS__)
void count_allocation(const volatile void *, size_t) { ++t_allocations; }
void count_nothing(const volatile void *) {}
const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, count_nothing);
#else
extern "C" void *malloc(size_t size) noexcept {
    ++t_allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) noexcept {
    ++t_allocations;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *block, size_t size) noexcept {
    ++t_allocations;
    return __libc_realloc(block, size);
}
#endif

namespace {

// Bytes the heap has handed out and not taken back (the sanitizer's
// allocator has its own count).
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

SDL_Event key(SDL_Keycode k, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event button(int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<uint8_t>(b);
    return e;
}
void send(const SDL_Event &e) { cyc_ui_process_event(&e); }

cyc_state_ui_view view() {
    cyc_state_ui_view v;
    cyc_state_ui_inspect(&v);
    return v;
}

// Runs `n` frames the way the window does: picture when a capture is due,
// then the capture.
void play(Harness &h, int n) {
    for (int i = 0; i < n; ++i) {
        h.frame();
        if (cyc_state_ui_capture_due(g_frames)) h.picture();
        cyc_state_ui_frame(g_frames);
    }
}

}  // namespace

TEST(StateSlots, PathsFromTheQuickSlot) {
    struct Case {
        const char *base;
        int n;
        const char *path;
    } cases[] = {
        {"saves/game.vovodaze", 1, "saves/game.slot01.vovodaze"},
        {"/a/b/game.vovodaze", 12, "/a/b/game.slot12.vovodaze"},
        {"/a/b/game", 3, "/a/b/game.slot03"},
        {"/a/b.d/game", 4, "/a/b.d/game.slot04"},
        {"/a/b.d/game.x.state", 10, "/a/b.d/game.x.slot10.state"},
        {"game.vovodaze", 0, ""},
        {"game.vovodaze", 13, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(cyc_state_ui_slot_path(c.base, c.n), c.path) << c.base << " " << c.n;
}

TEST(StateThumbs, PictureFitsInto192x108) {
    std::vector<uint32_t> pic(256 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) pic[y * 256 + x] = uint32_t(x) << 16 | uint32_t(y);  // alpha 0
    cyc_state_ui_picture(pic.data(), 256, 240);
    const uint32_t *t = view().live;
    ASSERT_NE(t, nullptr);
    // 256 x 240 gives 115 x 108 at x = 38 on the backdrop.
    EXPECT_EQ(t[0], 0xFF111722u);
    EXPECT_EQ(t[37], 0xFF111722u);
    EXPECT_EQ(t[38], 0xFF000000u);
    EXPECT_EQ(t[38 + 114], 0xFF000000u | uint32_t(114 * 256 / 115) << 16);
    EXPECT_EQ(t[38 + 115], 0xFF111722u);
    EXPECT_EQ(t[107 * 192 + 38], 0xFF000000u | uint32_t(107 * 240 / 108));
    // Bad arguments are ignored; a wide picture fits by its width.
    cyc_state_ui_picture(nullptr, 256, 240);
    cyc_state_ui_picture(pic.data(), 0, 240);
    EXPECT_EQ(view().live[38], 0xFF000000u);
    std::vector<uint32_t> wide(400 * 100, 0x123456);
    cyc_state_ui_picture(wide.data(), 400, 100);
    EXPECT_EQ(view().live[0], 0xFF111722u);            // row 0: above the 192 x 48 picture
    EXPECT_EQ(view().live[30 * 192], 0xFF123456u);     // (108 - 48) / 2 = 30
}

TEST(StateSlots, SaveWritesStateAndThumbnailAndLoadRestores) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    g_frames = 77;
    h.picture();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_ui_open_states(0));
    send(key(SDLK_RIGHT));
    send(key(SDLK_s));
    const std::string path = cyc_state_ui_slot_path(h.slot_base.c_str(), 2);
    const std::vector<uint8_t> state = slurp_bytes(path);
    const std::vector<uint8_t> thumb = slurp_bytes(path + ".thumb");
    ASSERT_GT(state.size(), 8u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 8), "VOVODAZE");
    ASSERT_EQ(thumb.size(), 82964u);
    uint8_t digest[20];
    qnet_sha1(state.data(), state.size(), digest);
    EXPECT_EQ(std::memcmp(digest, thumb.data(), 20), 0);
    const uint32_t *live = view().live;
    for (int p : {0, 38, 192 * 54 + 96}) {
        const uint8_t *b = thumb.data() + 20 + p * 4;
        EXPECT_EQ(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24), live[p]) << p;
    }
    bool exists = false, valid = false;
    const char *date = nullptr;
    cyc_state_ui_slot_info(1, &exists, &valid, &date);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(valid);
    EXPECT_EQ(std::strlen(date), 16u);  // "%Y-%m-%d %H:%M"
    // Play on, then load the slot: the machine returns to the saved state.
    void *now_state = nullptr;
    size_t now_size = 0;
    char err[256];
    for (int i = 0; i < 30; ++i) h.frame();
    send(key(SDLK_RETURN));
    EXPECT_EQ(view().mode, 0);
    ASSERT_TRUE(cyc_state_save(&now_state, &now_size, err, sizeof err));
    EXPECT_EQ(now_size, state.size());
    EXPECT_EQ(std::memcmp(now_state, state.data(), state.size()), 0);
    std::free(now_state);
    // An empty slot does not load.
    ASSERT_TRUE(cyc_ui_open_states(0));
    send(key(SDLK_LEFT));
    send(key(SDLK_SPACE));
    EXPECT_STREQ(view().message, "No readable state in this slot");
    send(key(SDLK_ESCAPE));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[cyc states] f=77 Save-state browser opened\n"
              "[cyc states] f=77 State saved\n"
              "[cyc states] f=107 State loaded\n"
              "[cyc states] f=107 Save-state browser opened\n"
              "[cyc states] f=107 No readable state in this slot\n"
              "[cyc states] f=107 Closed without loading a state\n");
    if (const char *dir = std::getenv("OVERLAY_SHOTS")) {
        ASSERT_TRUE(cyc_ui_open_states(0));
        int w, hh;
        std::vector<uint32_t> px = h.draw(&w, &hh);
        px = h.draw(&w, &hh);
        qp_png_write_file((std::string(dir) + "/slots.png").c_str(), px.data(), w, hh, w);
    }
}

// A slot the player linked into a synced folder, both its files, and made
// private: saving writes the state and its thumbnail where the links point,
// the links stay and the files keep their mode; the linked thumbnail is the
// new state's picture.
TEST(StateSlots, LinkedPrivateSlotStaysSo) {
    namespace fs = std::filesystem;
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    h.picture();
    const std::string path = cyc_state_ui_slot_path(h.slot_base.c_str(), 1);
    const std::string kept = h.dir / "sync/slot1";
    fs::create_directories(h.dir / "sync");
    fs::create_directories(fs::path(path).parent_path());
    for (const std::string suffix : {"", ".thumb"}) {
        std::ofstream(kept + suffix) << "old";
        chmod((kept + suffix).c_str(), 0600);
        fs::create_symlink(kept + suffix, path + suffix);
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_ui_open_states(0));
    send(key(SDLK_s));
    send(key(SDLK_ESCAPE));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("State saved\n"), std::string::npos) << out;
    for (const std::string suffix : {"", ".thumb"}) {
        SCOPED_TRACE("slot1" + suffix);
        EXPECT_TRUE(fs::is_symlink(path + suffix));
        struct stat st {};
        ASSERT_EQ(stat((kept + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::vector<uint8_t> state = slurp_bytes(kept);
    ASSERT_GT(state.size(), 8u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 8), "VOVODAZE");
    const std::vector<uint8_t> thumb = slurp_bytes(kept + ".thumb");
    std::vector<uint32_t> pixels(CYC_THUMB_PIXELS);
    EXPECT_TRUE(cyc_state_thumb_decode(thumb.data(), thumb.size(), state.data(), state.size(), pixels.data()))
        << "the linked thumbnail is not the saved state's (" << thumb.size() << " bytes)";
}

TEST(StateSlots, ThumbnailShownOnlyWhileItsDigestMatches) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    h.picture();
    ASSERT_TRUE(cyc_ui_open_states(0));
    send(key(SDLK_s));
    const std::string path = cyc_state_ui_slot_path(h.slot_base.c_str(), 1);
    const std::vector<uint8_t> good = slurp_bytes(path + ".thumb");
    auto valid_after = [&](const std::vector<uint8_t> &thumb) {
        spit_bytes(path + ".thumb", thumb);
        cyc_state_ui_close();
        EXPECT_TRUE(cyc_ui_open_states(0));  // rescans
        bool exists = false, valid = false;
        cyc_state_ui_slot_info(0, &exists, &valid, nullptr);
        EXPECT_TRUE(exists);
        return valid;
    };
    EXPECT_TRUE(valid_after(good));
    std::vector<uint8_t> stale = good;
    stale[3] ^= 1;
    EXPECT_FALSE(valid_after(stale));
    EXPECT_FALSE(valid_after(std::vector<uint8_t>(good.begin(), good.end() - 1)));
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(valid_after(longer));
    // A state saved while no picture exists keeps an older thumbnail file,
    // whose digest no longer matches.
    spit_bytes(path + ".thumb", good);
    cyc_ui_shutdown();
    ASSERT_TRUE(h.start());  // live is invalid again
    for (int i = 0; i < 5; ++i) h.frame();
    ASSERT_TRUE(cyc_ui_open_states(0));
    send(key(SDLK_s));
    bool valid = true;
    cyc_state_ui_slot_info(0, nullptr, &valid, nullptr);
    EXPECT_FALSE(valid);
    EXPECT_EQ(slurp_bytes(path + ".thumb"), good);
    h.draw();  // the placeholder draws
}

TEST(StateEvents, TheEventTable) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(cyc_ui_open_states(0));
    h.draw();
    const int cols = view().columns;
    ASSERT_GE(cols, 1);
    ASSERT_LE(cols, 4);
    send(key(SDLK_DOWN));
    EXPECT_EQ(view().selected, cols);
    send(key(SDLK_UP, true));  // repeats move
    EXPECT_EQ(view().selected, 0);
    send(key(SDLK_UP));
    EXPECT_EQ(view().selected, 0);  // clamped
    for (int i = 0; i < 20; ++i) send(button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_EQ(view().selected, 11);
    send(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    send(button(SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(view().selected, 10 - cols);
    send(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(view().selected, 10);
    // Repeated presses of other keys are ignored.
    send(key(SDLK_s, true));
    send(key(SDLK_ESCAPE, true));
    send(key(SDLK_RETURN, true));
    EXPECT_EQ(view().mode, 1);
    EXPECT_STREQ(view().message, "Save-state browser opened");
    send(button(SDL_CONTROLLER_BUTTON_X));
    EXPECT_STREQ(view().message, "State saved");
    send(button(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(view().mode, 0);
    // Rewind view: Up/Down move by one; S does nothing.
    play(h, 40);
    ASSERT_TRUE(cyc_ui_open_states(1));
    EXPECT_EQ(view().cursor, 9);
    send(key(SDLK_UP));
    send(key(SDLK_LEFT));
    EXPECT_EQ(view().cursor, 7);
    send(key(SDLK_DOWN));
    EXPECT_EQ(view().cursor, 8);
    send(key(SDLK_s));
    EXPECT_STREQ(view().message, "Rewind opened");
    send(key(SDLK_BACKSPACE));
    EXPECT_EQ(view().mode, 0);
    ASSERT_TRUE(cyc_ui_open_states(1));
    send(button(SDL_CONTROLLER_BUTTON_A));
    EXPECT_STREQ(view().message, "Resumed from rewind");
}

TEST(Rewind, ConfigureClampsAndKeepsHistoryWhenUnchanged) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    struct Case {
        int depth, interval, want_depth, want_interval;
    } cases[] = {{3, 0, 4, 1}, {300, 61, 240, 60}, {100, -5, 100, 1}, {240, 60, 240, 60}};
    for (const Case &c : cases) {
        cyc_state_ui_configure(true, c.depth, c.interval);
        EXPECT_EQ(view().depth, c.want_depth);
        EXPECT_EQ(view().interval, c.want_interval);
    }
    cyc_state_ui_configure(true, 100, 4);
    play(h, 12);
    EXPECT_EQ(view().history_count, 3u);
    cyc_state_ui_configure(true, 100, 4);
    EXPECT_EQ(view().history_count, 3u);
    cyc_state_ui_configure(true, 101, 4);
    EXPECT_EQ(view().history_count, 0u);
    cyc_state_ui_configure(false, 101, 4);
    play(h, 12);
    EXPECT_EQ(view().history_count, 0u);
    EXPECT_FALSE(cyc_state_ui_capture_due(g_frames + 10));
}

TEST(Rewind, IntervalFourOverFortyFramesAndTimeGoingBack) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 100, 4);
    g_frames = 6;
    play(h, 40);
    ASSERT_EQ(view().history_count, 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(cyc_state_ui_history_frame(i), long(7 + 4 * i)) << i;
    // A load that sets the frame count back makes the next frame due and
    // clears the history before storing.
    g_frames = 4;
    EXPECT_TRUE(cyc_state_ui_capture_due(5));
    play(h, 1);
    EXPECT_EQ(view().history_count, 1u);
    EXPECT_EQ(cyc_state_ui_history_frame(0), 5);
    // No capture while a view is open.
    ASSERT_TRUE(cyc_ui_open_states(0));
    EXPECT_FALSE(cyc_state_ui_capture_due(100));
}

TEST(Rewind, DepthAndMemoryCapDropTheOldest) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 4, 1);
    play(h, 7);
    ASSERT_EQ(view().history_count, 4u);
    EXPECT_EQ(cyc_state_ui_history_frame(0), 4);
    EXPECT_EQ(cyc_state_ui_history_frame(3), 7);
    // 40 MiB snapshots: the 128 MiB cap keeps three.
    cyc_state_ui_configure(true, 10, 1);
    g_fake_state_size = 40u << 20;
    play(h, 6);
    EXPECT_EQ(view().history_count, 3u);
    EXPECT_LE(view().history_bytes, uint64_t(128) << 20);
    EXPECT_EQ(cyc_state_ui_history_frame(0), long(g_frames) - 2);
    // A snapshot over 64 MiB is not taken.
    g_fake_state_size = (64u << 20) + 1;
    testing::internal::CaptureStdout();
    play(h, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[cyc states] f=" + std::to_string(g_frames) + " Rewind snapshot exceeds the memory limit\n");
    EXPECT_EQ(view().history_count, 3u);
    g_fake_state_size = 0;
}

// The history's thumbnails are allocated when the depth is set: filling it
// and wrapping around it many times copies pixels. A capture's one block is
// the copy of the snapshot's bytes the history keeps; the serializer's
// buffer (the double's calloc) goes back at once. Nothing else, no operator
// new either.
TEST(Rewind, EachCaptureAllocatesOnlyTheCopyOfItsBytes) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 8, 1);
    g_fake_state_size = 4096;  // malloc'd, as the machine's own snapshots
    h.frame();
    h.picture();
    constexpr long kCaptures = 50;
    const long before = t_allocations;
    for (long i = 0; i < kCaptures; ++i) {
        ++g_frames;
        h.picture();
        cyc_state_ui_frame(g_frames);
    }
    // Per capture: the serializer's buffer and the history's copy.
    EXPECT_EQ(t_allocations - before, 2 * kCaptures);
    EXPECT_EQ(view().history_count, 8u);
    EXPECT_EQ(cyc_state_ui_history_frame(0), long(g_frames) - 7);
    g_fake_state_size = 0;
}

// The history keeps a snapshot's bytes, not the room its buffer had: 40
// snapshots of 4 KiB handed out in 2 MiB buffers hold well under 16 MiB of
// the heap (80 MiB if the buffers were kept whole).
TEST(Rewind, HistoryHoldsOnlyTheSnapshotBytes) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 40, 1);
    g_fake_state_size = 4096;
    g_fake_state_capacity = 2u << 20;
    h.frame();
    h.picture();
    const size_t before = heap_in_use();
    for (int i = 0; i < 40; ++i) {
        ++g_frames;
        cyc_state_ui_frame(g_frames);
    }
    const size_t after = heap_in_use();
    EXPECT_EQ(view().history_count, 40u);
    EXPECT_EQ(view().history_bytes, 40u * 4096u);
    EXPECT_LT(after, before + (16u << 20)) << "heap grew by " << (after - before) / 1024 << " KiB";
    g_fake_state_size = g_fake_state_capacity = 0;
}

TEST(Rewind, ResumeDropsNewerEntries) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 100, 4);
    play(h, 40);
    ASSERT_EQ(view().history_count, 10u);
    ASSERT_TRUE(cyc_ui_open_states(1));
    for (int i = 0; i < 12; ++i) send(key(SDLK_LEFT));
    EXPECT_EQ(view().cursor, 0);
    char status[256];
    cyc_state_ui_status(status, sizeof status);
    EXPECT_STREQ(status, "\"state_panel\":\"rewind\",\"state_slot\":1,\"rewind_count\":10,\"rewind_frame\":1,"
                         "\"rewind_enabled\":true");
    if (const char *dir = std::getenv("OVERLAY_SHOTS")) {
        send(key(SDLK_RIGHT));
        send(key(SDLK_RIGHT));
        int w, hh;
        std::vector<uint32_t> px = h.draw(&w, &hh);
        px = h.draw(&w, &hh);
        qp_png_write_file((std::string(dir) + "/rewind.png").c_str(), px.data(), w, hh, w);
        send(key(SDLK_LEFT));
        send(key(SDLK_LEFT));
    }
    const int restores = g_restores;
    send(key(SDLK_KP_ENTER));
    EXPECT_EQ(g_restores, restores + 1);
    EXPECT_EQ(view().mode, 0);
    EXPECT_EQ(view().history_count, 1u);
    EXPECT_EQ(view().last_capture, 1);
    // The host sets its frame count from the state; the next capture comes
    // `interval` frames later.
    g_frames = 1;
    play(h, 3);
    EXPECT_EQ(view().history_count, 1u);
    play(h, 1);
    EXPECT_EQ(view().history_count, 2u);
    EXPECT_EQ(cyc_state_ui_history_frame(1), 5);
}

TEST(Rewind, NetplayRefusesViewsAndEmptiesTheHistory) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    play(h, 20);
    ASSERT_GT(view().history_count, 0u);
    g_online = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(cyc_ui_open_states(0));
    EXPECT_FALSE(cyc_ui_open_states(1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Save states and rewind are unavailable during online play\n"), std::string::npos);
    EXPECT_FALSE(cyc_state_ui_capture_due(g_frames + 100));
    cyc_state_ui_frame(g_frames + 1);
    EXPECT_EQ(view().history_count, 0u);
    g_online = false;
}

TEST(Rewind, StatusText) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 100, 4);
    play(h, 40);
    char buf[256];
    const int n = cyc_state_ui_status(buf, sizeof buf);
    EXPECT_STREQ(buf, "\"state_panel\":\"closed\",\"state_slot\":1,\"rewind_count\":10,\"rewind_frame\":-1,"
                      "\"rewind_enabled\":true");
    EXPECT_EQ(n, int(std::strlen(buf)));
    cyc_state_ui_reset();
    ASSERT_TRUE(cyc_ui_open_states(1));
    cyc_state_ui_status(buf, sizeof buf);
    EXPECT_STREQ(buf, "\"state_panel\":\"rewind\",\"state_slot\":1,\"rewind_count\":0,\"rewind_frame\":-1,"
                      "\"rewind_enabled\":true");
    h.draw();
}

TEST(StateFont, LoadsTheFontBesideTheProgramElseTheSystemFont) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    // No font beside the program: the system's Lato (fonts-lato), else ImGui's default.
    EXPECT_EQ(view().font, !qarn_font_file_for_family("Lato").empty());
    cyc_ui_shutdown();
    const char *dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    char *base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    const std::filesystem::path dir = std::filesystem::path(base) / "assets/fonts";
    SDL_free(base);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(dejavu, dir / "LatoLatin-Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(h.start());
    EXPECT_TRUE(view().font);
    ASSERT_TRUE(cyc_ui_open_states(0));
    h.draw();
    cyc_ui_shutdown();
    std::filesystem::remove_all(dir.parent_path());
}

namespace {

// Resizes the harness window and waits until the renderer's output follows.
bool resize(Harness &h, int w, int hh) {
    SDL_SetWindowSize(h.window, w, hh);
    for (int i = 0; i < 200; ++i) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(h.renderer, &ow, &oh);
        if (ow == w && oh == hh) return true;
        SDL_Delay(10);
    }
    return false;
}

bool inside(const float *r, const float *outer) {
    return r[0] >= outer[0] && r[1] >= outer[1] && r[0] + r[2] <= outer[0] + outer[2] + 0.5f &&
           r[1] + r[3] <= outer[1] + outer[3] + 0.5f;
}

}  // namespace

// The smallest window the settings allow (256 x 240, window scale 1) and a
// 3x window: both views stay inside the display with their Close button
// inside the window, a slot grid or preview with room to see, and the
// buttons beside Close whole.
TEST(StateLayout, BothViewsFitTheWindowAtScaleOneAndThree) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 100, 4);
    play(h, 40);
    const struct {
        int w, h;
        bool compact;
    } sizes[] = {{256, 240, true}, {768, 720, false}};
    for (const auto &s : sizes) {
        ASSERT_TRUE(resize(h, s.w, s.h));
        for (int rewind = 0; rewind < 2; ++rewind) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (rewind ? " rewind" : " slots"));
            ASSERT_TRUE(cyc_ui_open_states(rewind));
            // The menu library sizes a new window over a few frames (and a
            // loaded machine may deliver the resize's last events late):
            // draw until two frames lay the view out alike.
            int w = 0, hh = 0;
            std::vector<uint32_t> px = h.draw(&w, &hh);
            for (int settle = 0; settle < 20; ++settle) {
                const cyc_state_ui_layout before = view().drawn;
                px = h.draw(&w, &hh);
                const cyc_state_ui_layout after = view().drawn;
                if (std::memcmp(before.window, after.window, sizeof after.window) == 0 &&
                    before.body_h == after.body_h && std::memcmp(before.preview, after.preview, sizeof after.preview) == 0)
                    break;
            }
            if (const char *dir = std::getenv("OVERLAY_SHOTS")) {
                const std::string name = std::string(dir) + "/states-" + std::to_string(s.w) + "x" +
                                         std::to_string(s.h) + (rewind ? "-rewind.png" : "-slots.png");
                qp_png_write_file(name.c_str(), px.data(), w, hh, w);
            }
            const cyc_state_ui_layout d = view().drawn;
            const float display[4] = {0, 0, float(s.w), float(s.h)};
            EXPECT_EQ(d.compact, s.compact);
            EXPECT_TRUE(inside(d.window, display))
                << d.window[0] << "," << d.window[1] << " " << d.window[2] << "x" << d.window[3];
            EXPECT_TRUE(inside(d.close, d.window))
                << "Close at " << d.close[0] << "," << d.close[1] << " " << d.close[2] << "x" << d.close[3];
            EXPECT_GE(d.close[2], 40.0f);
            // A slot row (caption, thumbnail, date) or a preview of some size:
            // at 256 x 240 the rewind hint may wrap to one more line (a loaded
            // sanitizer run measured 58), so the preview is held to 50.
            EXPECT_GE(d.body_h, rewind ? 50.0f : 90.0f);
            if (rewind) {
                EXPECT_TRUE(inside(d.preview, d.window));
                EXPECT_GE(d.preview[3], 50.0f);
            }
            cyc_ui_toggle_menu();  // closes the view
        }
    }
}

// The rewind preview shows the machine's own 256 x 240 picture from the
// entry's snapshot where the window showed that picture, and the thumbnail
// where the window showed a picture of its own; the strip's captions tell
// neighbours 4 frames apart from each other.
TEST(Rewind, PreviewAtThePicturesOwnResolutionAndCaptionsThatDiffer) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    cyc_state_ui_configure(true, 100, 4);
    play(h, 40);
    ASSERT_TRUE(cyc_ui_open_states(1));
    send(key(SDLK_LEFT));
    send(key(SDLK_LEFT));
    h.draw();
    cyc_state_ui_layout d = view().drawn;
    EXPECT_EQ(d.preview_w, 256);
    EXPECT_EQ(d.preview_h, 240);
    EXPECT_GE(d.preview[2], 256.0f);  // not smaller than the picture itself at 3x
    ASSERT_EQ(d.strip_count, 5);
    auto age = [&](int i) { return std::string(d.strip[i]).substr(i == 2 ? 2 : 0); };  // "> " marks the cursor
    for (int i = 0; i + 1 < d.strip_count; ++i) EXPECT_NE(age(i), age(i + 1)) << i;
    // Entries every 4 frames from frame 1, 40 frames played: 11 frames ago.
    EXPECT_STREQ(d.strip[2], "> 0.18s");
    EXPECT_STREQ(d.strip[3], "0.12s");
    EXPECT_STREQ(d.age, "0.18 seconds ago");
    // The preview follows the cursor: one step right shows the next entry.
    send(key(SDLK_RIGHT));
    h.draw();
    EXPECT_STREQ(view().drawn.age, "0.12 seconds ago");
    cyc_ui_toggle_menu();

    // A picture composed by the game (not the machine's own): the thumbnail.
    std::vector<uint32_t> other(256 * 240, 0xFF336699u);
    for (int i = 0; i < 8; ++i) {
        h.frame();
        if (cyc_state_ui_capture_due(g_frames)) cyc_state_ui_picture(other.data(), 256, 240);
        cyc_state_ui_frame(g_frames);
    }
    ASSERT_TRUE(cyc_ui_open_states(1));
    h.draw();
    d = view().drawn;
    EXPECT_EQ(d.preview_w, 192);
    EXPECT_EQ(d.preview_h, 108);
    cyc_ui_toggle_menu();
}

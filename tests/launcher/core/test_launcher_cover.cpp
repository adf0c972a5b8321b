// Cover art: the lookup rules as tables, the picture check on pictures built
// from their marker bytes, the lookup over a scripted fetcher for every
// state, the curl fetcher over fake curl scripts that record their argument
// lists (the real child, its kill path included), and the background job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_cover.h"
#include "launcher/core/launcher_cover_internal.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The template most tests share. url_of() spells out its expansion by hand, so the two must be
// changed together.
const char kTemplate[] = "https://covers.example.org/disc/{serial}.jpg";

// High byte first, the order both PNG and JPEG use: 0x1234 becomes 12 34. put32 builds on this,
// high half first.
void put16(Bytes *b, unsigned v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}
void put32(Bytes *b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// Only grows the buffer. A caller that needs an exact size has to resize afterwards, as png() and
// jpeg() do.
void pad_to(Bytes *b, std::size_t size, uint8_t fill = 0) {
    if (b->size() < size) b->resize(size, fill);
}

// Builds only what a header check needs: the 8-byte signature, the IHDR length and name, and 13
// bytes of IHDR data, 29 bytes in all. The rest is zeros, with no valid checksum, image data or
// end chunk, so a check that began to decode the picture would refuse these. ihdr_len changes the
// stated length only; the data stays 13 bytes.
Bytes png(uint32_t w, uint32_t h, std::size_t size = 1024, uint32_t ihdr_len = 13) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put32(&b, ihdr_len);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    put32(&b, w);
    put32(&b, h);
    b.insert(b.end(), {8, 2, 0, 0, 0});
    pad_to(&b, size);
    b.resize(size);
    return b;
}

// A JPEG: SOI, a JFIF segment, `before` (raw marker bytes), a frame of
// `frame` code, then scan data padded to size and EOI.
struct JpegSpec {
    unsigned w = 100, h = 100;
    uint8_t frame = 0xC0;
    unsigned comps = 3;
    int len_delta = 0;  // added to the frame's correct length
    Bytes before;
    std::size_t size = 2048;
};

Bytes jpeg(const JpegSpec &s) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0};
    // The length counts its own two bytes plus the 14 that follow. With the 2-byte SOI and the
    // 2-byte marker, the segment ends at offset 20, where s.before starts.
    put16(&b, 16);
    b.insert(b.end(), {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    b.insert(b.end(), s.before.begin(), s.before.end());
    b.insert(b.end(), {0xFF, s.frame});
    // 8 covers the length field (2), precision (1), height (2), width (2) and component count (1),
    // and each component adds 3. Three components give 17. len_delta makes the stated length
    // disagree with the component count.
    put16(&b, unsigned(int(8 + 3 * s.comps) + s.len_delta));
    b.push_back(8);
    // A JPEG frame stores height before width, the reverse of PNG's order.
    put16(&b, s.h);
    put16(&b, s.w);
    b.push_back(uint8_t(s.comps));
    for (unsigned i = 0; i < s.comps; ++i) b.insert(b.end(), {uint8_t(i + 1), 0x11, 0});
    b.insert(b.end(), {0xFF, 0xDA});
    // The scan header names one component whatever s.comps says: 2 length bytes and 6 of data. The
    // picture check is expected to stop at the frame, so the mismatch doesn't matter.
    put16(&b, 8);
    b.insert(b.end(), {1, 1, 0, 0, 63, 0});
    // The fill is 0x55 so that the scan data holds no FF that could pass for a marker. Two bytes
    // are held back for the EOI, which makes the result exactly s.size long; the size-limit rows
    // depend on that.
    pad_to(&b, s.size - 2, 0x55);
    b.resize(s.size - 2);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

Bytes text_bytes(const std::string &t) { return Bytes(t.begin(), t.end()); }

// More than 2000 bytes long, so it clears the 1024-byte minimum and has to be refused for its
// content and not its size.
std::string html_page() {
    std::string page = "<!DOCTYPE html><html><head><title>Not here</title></head><body>";
    page.append(2000, 'x');
    return page + "</body></html>\n";
}

// ---- rules -----------------------------------------------------------------

TEST(LauncherCover, TemplateRules) {
    // 10 characters of scheme and host, 381 of filler and 8 for the placeholder make 399, the
    // longest template accepted. The row that adds one more character is refused.
    const std::string long_ok = "https://a/" + std::string(381, 'b') + "{serial}";
    ASSERT_EQ(long_ok.size(), 399u);
    struct Case {
        std::string tmpl;
        int ok;
    } cases[] = {
        {kTemplate, 1},
        {"https://a.b/{serial}/{serial}-front_1.png", 1},
        {"https://9x/{serial}", 1},
        {long_ok, 1},
        {long_ok + "x", 0},  // 400 characters
        {"https://covers.example.org/disc/cover.jpg", 0},
        {"http://covers.example.org/{serial}.jpg", 0},
        {"HTTPS://covers.example.org/{serial}.jpg", 0},
        {"https://covers.example.org/c.jpg?id={serial}", 0},
        {"https://covers.example.org/{serial}.jpg#x", 0},
        {"https://covers.example.org:443/{serial}.jpg", 0},
        {"https://user@covers.example.org/{serial}", 0},
        {"https://{serial}.example.org/x", 0},
        {"https://-covers.example.org/{serial}", 0},
        {"https://covers.example.org/{seria}", 0},
        {"https://covers.example.org/{SERIAL}", 0},
        {"https://covers.example.org/ {serial}", 0},
        {"https://", 0},
        {"", 0},
    };
    // With 0 as its second argument the offer follows the template rule exactly. With 1 it is
    // refused even for a good template.
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_cover_template_ok(c.tmpl.c_str()), c.ok) << c.tmpl;
        EXPECT_EQ(launcher_cover_fetch_offered(c.tmpl.c_str(), 0), c.ok) << c.tmpl;
        EXPECT_EQ(launcher_cover_fetch_offered(c.tmpl.c_str(), 1), 0) << c.tmpl;
    }
    EXPECT_EQ(launcher_cover_template_ok(nullptr), 0);
    EXPECT_EQ(launcher_cover_fetch_offered(nullptr, 0), 0);
}

TEST(LauncherCover, SerialRules) {
    // Accepted forms are four letters in either case, at most one '-' or '_', then five digits
    // with an optional dot after the third. They all come out as AAAA-NNNNN, so "slus_012.34"
    // becomes "SLUS-01234". Blanks are not trimmed, and a dot can't serve as the separator.
    struct Case {
        const char *text;
        const char *want;  // null: refused
    } cases[] = {
        {"SLUS-01234", "SLUS-01234"}, {"slus_012.34", "SLUS-01234"}, {"SlUs01234", "SLUS-01234"},
        {"SCES012.34", "SCES-01234"}, {"SLUS-0123", nullptr},        {"SLUS-012345", nullptr},
        {"SLU-01234", nullptr},       {"SLUS--01234", nullptr},      {"SLUS-_01234", nullptr},
        {"SLUS-012.345", nullptr},    {"SLUS-01.234", nullptr},      {"SLUS-012.3", nullptr},
        {"SLUS 01234", nullptr},      {"SLUS-01234 ", nullptr},      {"5LUS-01234", nullptr},
        {"SLUS.01234", nullptr},      {"SLUS-0123a", nullptr},       {"", nullptr},
    };
    for (const Case &c : cases) {
        char out[16];
        // Filled with non-zero bytes so that the empty string expected after a refusal must have
        // been written by the call.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(launcher_cover_serial(c.text, out), c.want ? 1 : 0) << c.text;
        EXPECT_STREQ(out, c.want ? c.want : "") << c.text;
    }
    char out[16];
    EXPECT_EQ(launcher_cover_serial(nullptr, out), 0);
}

TEST(LauncherCover, UrlRules) {
    const std::string two = "https://c.example.org/{serial}/{serial}_f.png";
    const std::string want_two = "https://c.example.org/SLUS-01234/SLUS-01234_f.png";
    // The size column is the buffer size told to the call. The two-placeholder URL is 49
    // characters, so 50 is just enough with the terminator, while 49 is refused and leaves an
    // empty string, never a shortened URL.
    struct Case {
        std::string tmpl;
        const char *serial;
        std::size_t size;
        const char *want;  // null: refused, buffer emptied
    } cases[] = {
        {kTemplate, "slus_012.34", 448, "https://covers.example.org/disc/SLUS-01234.jpg"},
        {two, "SLUS01234", 448, want_two.c_str()},
        {two, "SLUS01234", want_two.size() + 1, want_two.c_str()},
        {two, "SLUS01234", want_two.size(), nullptr},
        {kTemplate, "SLUS-1234", 448, nullptr},
        {"http://c.example.org/{serial}", "SLUS-01234", 448, nullptr},
        {kTemplate, "", 448, nullptr},
    };
    for (const Case &c : cases) {
        char buf[512];
        // The real buffer is larger than any size in the table and starts without a terminator, so
        // the text read back is what the call wrote.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(launcher_cover_url(c.tmpl.c_str(), c.serial, buf, c.size), c.want ? 1 : 0) << c.tmpl << " " << c.size;
        EXPECT_STREQ(buf, c.want ? c.want : "") << c.tmpl << " " << c.size;
        if (c.want) {
            // Ties the two rules together: a URL built here must also pass the check the fetcher
            // makes. Loosening the template rule alone would produce URLs that are never fetched.
            EXPECT_EQ(launcher_cover_url_safe(buf), 1) << buf;
        }
    }
    char buf[4] = "abc";
    // The buffer holds "abc" beforehand, so this shows that a null template empties it too.
    EXPECT_EQ(launcher_cover_url(nullptr, "SLUS-01234", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(launcher_cover_url(kTemplate, nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(launcher_cover_url(kTemplate, "SLUS-01234", nullptr, 64), 0);
}

TEST(LauncherCover, FetcherUrlRule) {
    // The limit here is 447 characters: 8 for the scheme plus 439 passes, and one more is refused.
    // That fits a 448-byte buffer with its terminator. Braces are refused as well, so a template
    // whose placeholder was not filled in can't reach curl.
    struct Case {
        std::string url;
        int ok;
    } cases[] = {
        {"https://a", 1},
        {"https://" + std::string(439, 'a'), 1},
        {"https://" + std::string(440, 'a'), 0},
        {"https://", 0},
        {"http://a/b", 0},
        {"https://a/b?c", 0},
        {"https://a/b c", 0},
        {"https://a/{serial}", 0},
        {"https://a/$(reboot)", 0},
        {"https://a/b;c", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(launcher_cover_url_safe(c.url.c_str()), c.ok) << c.url;
    EXPECT_EQ(launcher_cover_url_safe(nullptr), 0);
}

TEST(LauncherCover, StateTexts) {
    // The array index is the state number that the lookup and job tests expect as bare numbers: 2
    // saved, 3 not at the source, 4 failed, 5 not a picture, 6 no serial, 7 no curl, 8 not saved,
    // 9 no usable template. State 1 is a running job, and 0 is idle, with no text.
    const char *want[] = {"",
                          "Fetching the cover...",
                          "Cover saved.",
                          "No cover for this disc at the source.",
                          "The cover could not be fetched (no network?).",
                          "The file that came back is not a picture.",
                          "This disc has no serial to look up.",
                          "This system has no curl to fetch the cover with.",
                          "The cover could not be saved in the game folder.",
                          "This game does not name a place to fetch covers from.",
                          ""};
    // Runs one past the last state, since 10 must give an empty string just as -1 does.
    for (int s = 0; s <= 10; ++s) EXPECT_STREQ(launcher_cover_state_text(s), want[s]) << s;
    EXPECT_STREQ(launcher_cover_state_text(-1), "");
}

// ---- picture check ---------------------------------------------------------

Bytes standalone_markers(int count) {
    Bytes b;
    // Alternates FF 01 and FF D3, two markers that carry no length field. Each one costs the walk
    // a single step and only two bytes, which makes the step limit cheap to reach.
    for (int i = 0; i < count; ++i) b.insert(b.end(), {0xFF, uint8_t(i % 2 ? 0xD3 : 0x01)});
    return b;
}

TEST(LauncherCover, PictureCheck) {
    // Starts from a picture that is accepted and applies one edit, so each JPEG row states only
    // how it differs from the good one.
    auto spec = [](auto edit) {
        JpegSpec s;
        edit(s);
        return jpeg(s);
    };
    struct Case {
        const char *what;
        Bytes bytes;
        int w, h;  // 0, 0: refused
    } cases[] = {
        {"PNG", png(100, 120), 100, 120},
        {"PNG 1023 bytes", png(100, 120, 1023), 0, 0},
        {"PNG IHDR length 12", png(100, 120, 1024, 12), 0, 0},
        {"PNG 63 wide", png(63, 100), 0, 0},
        {"PNG 4097 high", png(100, 4097), 0, 0},
        {"PNG 64 x 4096", png(64, 4096), 64, 4096},
        {"JPEG C0 100 x 100, 2 KiB", spec([](JpegSpec &) {}), 100, 100},
        {"JPEG C1", spec([](JpegSpec &s) { s.frame = 0xC1; }), 100, 100},
        {"JPEG C2 (progressive)", spec([](JpegSpec &s) { s.frame = 0xC2; }), 100, 100},
        {"JPEG C3 (lossless)", spec([](JpegSpec &s) { s.frame = 0xC3; }), 0, 0},
        {"JPEG C5", spec([](JpegSpec &s) { s.frame = 0xC5; }), 0, 0},
        {"JPEG C9", spec([](JpegSpec &s) { s.frame = 0xC9; }), 0, 0},
        {"JPEG CF", spec([](JpegSpec &s) { s.frame = 0xCF; }), 0, 0},
        {"JPEG 50 wide", spec([](JpegSpec &s) { s.w = 50; }), 0, 0},
        {"JPEG 4097 high", spec([](JpegSpec &s) { s.h = 4097; }), 0, 0},
        {"JPEG 1 component", spec([](JpegSpec &s) { s.comps = 1; }), 100, 100},
        {"JPEG 4 components", spec([](JpegSpec &s) { s.comps = 4; }), 100, 100},
        {"JPEG 0 components", spec([](JpegSpec &s) { s.comps = 0; }), 0, 0},
        {"JPEG 5 components", spec([](JpegSpec &s) { s.comps = 5; }), 0, 0},
        {"JPEG frame length one long", spec([](JpegSpec &s) { s.len_delta = 1; }), 0, 0},
        {"JPEG fill bytes", spec([](JpegSpec &s) { s.before = {0xFF, 0xFF, 0xFF}; }), 100, 100},
        {"JPEG stand-alone markers", spec([](JpegSpec &s) { s.before = {0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7}; }), 100,
         100},
        {"JPEG comment segment skipped", spec([](JpegSpec &s) { s.before = {0xFF, 0xFE, 0, 4, 'h', 'i'}; }), 100, 100},
        {"JPEG a C4 table is no frame", spec([](JpegSpec &s) { s.before = {0xFF, 0xC4, 0, 2}; }), 100, 100},
        {"JPEG segment length 1", spec([](JpegSpec &s) { s.before = {0xFF, 0xFE, 0, 1}; }), 0, 0},
        {"JPEG segment past the end", spec([](JpegSpec &s) { s.before = {0xFF, 0xFE, 0xFF, 0xF0}; }), 0, 0},
        {"JPEG EOI before the frame", spec([](JpegSpec &s) { s.before = {0xFF, 0xD9}; }), 0, 0},
        {"JPEG SOS before the frame", spec([](JpegSpec &s) { s.before = {0xFF, 0xDA}; }), 0, 0},
        {"JPEG second SOI", spec([](JpegSpec &s) { s.before = {0xFF, 0xD8}; }), 0, 0},
        {"JPEG 00 marker", spec([](JpegSpec &s) { s.before = {0xFF, 0x00}; }), 0, 0},
        {"JPEG no FF where a marker is due", spec([](JpegSpec &s) { s.before = {0x12}; }), 0, 0},
        {"JPEG frame at step 4096", spec([](JpegSpec &s) {
             // The JFIF segment is step 1, the 4094 markers are steps 2 to 4095, and the frame is
             // step 4096, the last one allowed. The markers take 8188 bytes, so the default size
             // of 2048 would cut the frame off.
             s.before = standalone_markers(4094);
             s.size = 16384;
         }),
         100, 100},
        {"JPEG frame at step 4097", spec([](JpegSpec &s) {
             // One more marker moves the frame to step 4097. Nothing else differs from the row
             // above, so the refusal can come only from the step limit.
             s.before = standalone_markers(4095);
             s.size = 16384;
         }),
         0, 0},
        {"JPEG 1023 bytes", spec([](JpegSpec &s) { s.size = 1023; }), 0, 0},
        {"JPEG 1024 bytes", spec([](JpegSpec &s) { s.size = 1024; }), 100, 100},
        {"JPEG 8388608 bytes", spec([](JpegSpec &s) { s.size = 8388608; }), 100, 100},
        {"JPEG 8388609 bytes", spec([](JpegSpec &s) { s.size = 8388609; }), 0, 0},
        {"HTML page", text_bytes(html_page()), 0, 0},
        {"zeros", Bytes(2048, 0), 0, 0},
    };
    for (const Case &c : cases) {
        // Both start at -1, so a refused picture has to set them to 0 itself to match the table.
        int w = -1, h = -1;
        EXPECT_EQ(launcher_cover_check_bytes(c.bytes.data(), c.bytes.size(), &w, &h), c.w ? 1 : 0) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
    // The other frame kinds are refused where they stand, not skipped: a
    // lossless or arithmetic frame before a baseline one still refuses.
    for (uint8_t code : {0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
        JpegSpec s;
        // A complete one-component frame of 100 x 100 with the correct length of 8 + 3 = 11. Only
        // its code can be the reason for refusal, and the second half of the loop confirms it by
        // changing nothing but that byte.
        s.before = {0xFF, code, 0, 11, 8, 0, 100, 0, 100, 1, 1, 0x11, 0};
        const Bytes b = jpeg(s);
        EXPECT_EQ(launcher_cover_check_bytes(b.data(), b.size(), nullptr, nullptr), 0) << std::hex << int(code);
        s.before[1] = 0xE1;  // the same bytes as an application segment are skipped
        const Bytes skipped = jpeg(s);
        EXPECT_EQ(launcher_cover_check_bytes(skipped.data(), skipped.size(), nullptr, nullptr), 1);
    }
    // The frame is the first segment after SOI (no JFIF): the walk starts at 2.
    Bytes bare = jpeg(JpegSpec{});
    // Offsets 2 to 19 hold the 18-byte JFIF segment. Removing them puts the frame marker directly
    // after SOI.
    bare.erase(bare.begin() + 2, bare.begin() + 20);
    pad_to(&bare, 2048);
    EXPECT_EQ(launcher_cover_check_bytes(bare.data(), bare.size(), nullptr, nullptr), 1);
}

TEST(LauncherCover, PictureCheckOnFiles) {
    ScratchDir dir("cover-check");
    spit_bytes(dir / "a.jpg", jpeg(JpegSpec{}));
    // One byte over the 8 MiB limit but otherwise a good picture, so size alone decides.
    spit_bytes(dir / "big.jpg", jpeg([] {
                   JpegSpec s;
                   s.size = 8388609;
                   return s;
               }()));
    spit_bytes(dir / "b.png", png(640, 480));
    // A folder with a picture's name: the path exists and can be looked up, yet it must be refused
    // like a missing file.
    std::filesystem::create_directory(dir / "folder.jpg");
    int w = -1, h = -1;
    EXPECT_EQ(launcher_cover_check_file((dir / "a.jpg").c_str(), &w, &h), 1);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(launcher_cover_check_file((dir / "b.png").c_str(), &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // w and h still hold 640 and 480 from the PNG when the first of these runs, so the zeros below
    // show that a refusal clears old dimensions.
    for (const char *name : {"big.jpg", "folder.jpg", "missing.jpg"}) {
        EXPECT_EQ(launcher_cover_check_file((dir / name).c_str(), &w, &h), 0) << name;
        EXPECT_EQ(w, 0) << name;
        EXPECT_EQ(h, 0) << name;
    }
    EXPECT_EQ(launcher_cover_check_file(nullptr, &w, &h), 0);
}

// ---- the lookup over a scripted fetcher ------------------------------------

// One scripted answer: the result, and the bytes written to the download
// (none when `writes` is false).
struct Answer {
    int result;
    bool writes = false;
    Bytes body;
    // Left implicit so that a script can be written as {{1}, {1}}. An answer of this kind writes
    // no download, as when a fetch fails before any data arrives.
    Answer(int r) : result(r) {}
    Answer(int r, Bytes b) : result(r), writes(true), body(std::move(b)) {}
};

// Plays a fixed list of answers, one for each call, and records what it was asked. The result
// numbers lead to these states: 0 to 2 or 5 depending on the bytes, 1 to 3, 2 to 4, and 3 to 7.
struct ScriptedFetcher {
    std::vector<Answer> answers;
    std::vector<std::string> urls;
    std::vector<std::string> dests;
    bool download_existed = false;  // a stale download was still there at a call
    static int fetch(void *data, const char *url, const char *dest) {
        auto *self = static_cast<ScriptedFetcher *>(data);
        self->urls.push_back(url);
        self->dests.push_back(dest);
        // Looked at before this call writes anything, so it catches a lookup that leaves the
        // previous serial's download in place.
        if (access(dest, F_OK) == 0) self->download_existed = true;
        // The current URL has already been added, so a larger count means the script has run out.
        // The extra call is answered as a failure, and the recorded URLs still show that it
        // happened.
        if (self->urls.size() > self->answers.size()) return LAUNCHER_COVER_FETCH_FAILED;
        const Answer &a = self->answers[self->urls.size() - 1];
        if (a.writes) spit_bytes(dest, a.body);
        return a.result;
    }
};

// Takes the serial in its normal form and doesn't convert it, so the expected URLs also prove that
// the lookup did.
std::string url_of(const char *serial) { return std::string("https://covers.example.org/disc/") + serial + ".jpg"; }

// Sorted because a directory iterator gives its entries in no particular order. It lists
// everything in the folder, so a leftover temporary file shows up in the comparison.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LauncherCover, LookupStates) {
    const Bytes pic = jpeg(JpegSpec{});
    const Bytes page = text_bytes(html_page());
    const Answer ok_pic{0, pic}, ok_page{0, page}, not_found{1, text_bytes("404 page")},
        failed{2}, no_tool{3};
    // Named strings and not temporaries, because the table keeps their c_str() pointers until the
    // loop is done.
    const std::string a = "SLUS-01234", b = "SCES-00002";
    // A picture ends the lookup at once with 2. Otherwise the outcome that ranks highest is
    // reported, whatever order the serials were tried in: 5 (not a picture), then 4 (failed), then
    // 7 (no curl), then 3 (not found). A missing curl also ends the lookup, so the "no curl" row
    // asks for one URL although it has two serials.
    struct Case {
        const char *what;
        std::string tmpl;
        std::vector<const char *> serials;
        std::vector<Answer> answers;
        int want;
        std::vector<std::string> want_urls;
        const char *want_found;
    } cases[] = {
        {"picture", kTemplate, {"slus_012.34"}, {ok_pic}, 2, {url_of("SLUS-01234")}, "SLUS-01234"},
        {"same serial in two forms is tried once", kTemplate, {"SLUS-01234", "slus012.34"}, {not_found}, 3,
         {url_of("SLUS-01234")}, ""},
        {"404 for every serial", kTemplate, {a.c_str(), b.c_str()}, {not_found, not_found}, 3,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"404 then picture", kTemplate, {a.c_str(), b.c_str()}, {not_found, ok_pic}, 2,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, "SCES-00002"},
        {"network failure", kTemplate, {a.c_str()}, {failed}, 4, {url_of("SLUS-01234")}, ""},
        {"failure then 404", kTemplate, {a.c_str(), b.c_str()}, {failed, not_found}, 4,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"HTML page", kTemplate, {a.c_str()}, {ok_page}, 5, {url_of("SLUS-01234")}, ""},
        {"HTML page then 404", kTemplate, {a.c_str(), b.c_str()}, {ok_page, not_found}, 5,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"HTML page then failure", kTemplate, {a.c_str(), b.c_str()}, {ok_page, failed}, 5,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"HTML page then picture", kTemplate, {a.c_str(), b.c_str()}, {ok_page, ok_pic}, 2,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, "SCES-00002"},
        {"no curl", kTemplate, {a.c_str(), b.c_str()}, {no_tool}, 7, {url_of("SLUS-01234")}, ""},
        {"404 then no curl", kTemplate, {a.c_str(), b.c_str()}, {not_found, no_tool}, 7,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"failure then no curl", kTemplate, {a.c_str(), b.c_str()}, {failed, no_tool}, 4,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"HTML page then no curl", kTemplate, {a.c_str(), b.c_str()}, {ok_page, no_tool}, 5,
         {url_of("SLUS-01234"), url_of("SCES-00002")}, ""},
        {"null and invalid entries skipped", kTemplate, {nullptr, "bad", a.c_str()}, {ok_pic}, 2,
         {url_of("SLUS-01234")}, "SLUS-01234"},
        {"no valid serial", kTemplate, {nullptr, "bad"}, {}, 6, {}, ""},
        {"empty list", kTemplate, {}, {}, 6, {}, ""},
        {"invalid template", "http://covers.example.org/{serial}", {a.c_str()}, {}, 9, {}, ""},
        {"template of 400 characters", "https://a/" + std::string(382, 'b') + "{serial}", {a.c_str()}, {}, 9, {}, ""},
    };
    for (const Case &c : cases) {
        // A new folder for every row, so the listing at the end shows only what this lookup left
        // behind.
        ScratchDir dir("cover-lookup");
        const std::string dest = dir / "launcher-cover.jpg";
        ScriptedFetcher f;
        f.answers = c.answers;
        // Starts with old text: every outcome but 2 must empty it, and 2 must replace it with the
        // serial that matched.
        char found[16] = "stale";
        // An empty list is passed as a null pointer with count 0, which must give state 6 and not
        // be read.
        const int got = launcher_cover_fetch_sync(c.tmpl.c_str(), c.serials.empty() ? nullptr : c.serials.data(),
                                                  int(c.serials.size()), dest.c_str(), ScriptedFetcher::fetch, &f,
                                                  found);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(f.urls, c.want_urls) << c.what;
        EXPECT_STREQ(found, c.want_found) << c.what;
        EXPECT_FALSE(f.download_existed) << c.what;
        // Downloads go to a ".part" name beside the destination and are moved into place only once
        // accepted. The final name never holds an unchecked file.
        for (const std::string &d : f.dests) EXPECT_EQ(d, dest + ".part") << c.what;
        if (c.want == 2) {
            EXPECT_EQ(slurp_bytes(dest), pic) << c.what;
            EXPECT_EQ(listing(dir.path), std::vector<std::string>{"launcher-cover.jpg"}) << c.what;
        } else {
            EXPECT_TRUE(listing(dir.path).empty()) << c.what << ": nothing but the picture is ever left";
        }
    }
}

TEST(LauncherCover, LookupDestination) {
    const Bytes pic = jpeg(JpegSpec{});
    const char *serials[] = {"SLUS-01234"};
    ScratchDir dir("cover-dest");
    const std::string dest = dir / "launcher-cover.jpg";
    // A destination that cannot be written.
    ScriptedFetcher unused;
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, "", ScriptedFetcher::fetch, &unused, nullptr), 8);
    // Sized from the scratch folder's own length so that the whole path is always 1025 characters,
    // whatever the folder is called.
    const std::string too_long = dir.path + "/" + std::string(1025 - dir.path.size() - 1, 'd');
    ASSERT_EQ(too_long.size(), 1025u);
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, too_long.c_str(), ScriptedFetcher::fetch, &unused,
                                        nullptr),
              8);
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, nullptr, ScriptedFetcher::fetch, &unused, nullptr), 8);
    // The three unusable destinations are refused before the fetcher is called, so nothing is
    // downloaded that could not be saved.
    EXPECT_TRUE(unused.urls.empty());
    // A folder in the destination's place: the picture cannot be moved there.
    std::filesystem::create_directory(dest);
    // A file inside the folder, to show that the failed move neither empties nor replaces what
    // stands at the destination.
    spit(dest + "/keep", "x");
    ScriptedFetcher into_folder;
    into_folder.answers = {{0, pic}};
    char found[16];
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, dest.c_str(), ScriptedFetcher::fetch, &into_folder,
                                        found),
              8);
    EXPECT_STREQ(found, "");
    EXPECT_EQ(slurp(dest + "/keep"), "x");
    // Only the folder remains, so the accepted download was deleted when it could not be moved.
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"launcher-cover.jpg"});
    std::filesystem::remove_all(dest);
    // An existing cover is replaced only by an accepted picture.
    spit(dest, "old cover");
    // One answer for each way to end without a picture: a page sent as a success, a 404 with a
    // body, a failure, and no curl. The old cover must survive them all, which also means it can't
    // be removed before the new one has been checked.
    for (const Answer &a : {Answer{0, text_bytes(html_page())}, Answer{1, text_bytes("404")}, Answer{2},
                            Answer{3}}) {
        ScriptedFetcher f;
        f.answers = {a};
        EXPECT_NE(launcher_cover_fetch_sync(kTemplate, serials, 1, dest.c_str(), ScriptedFetcher::fetch, &f, nullptr),
                  2);
        EXPECT_EQ(slurp(dest), "old cover") << "fetcher result " << a.result;
        EXPECT_EQ(listing(dir.path), std::vector<std::string>{"launcher-cover.jpg"});
    }
    ScriptedFetcher f;
    f.answers = {{0, pic}};
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, dest.c_str(), ScriptedFetcher::fetch, &f, nullptr), 2);
    EXPECT_EQ(slurp_bytes(dest), pic);
}

// ---- the curl fetcher over fake curl scripts -------------------------------

// A fake curl: records its arguments, one a line, in "<script>.argv", finds
// the -o path in $out, then runs body.
std::string fake_curl(const ScratchDir &dir, const std::string &name, const std::string &body) {
    const std::string path = dir / name;
    // The record is emptied first, so it holds one run only, and it doesn't exist until the script
    // has run. Tests use its absence as proof that no child was started.
    spit(path, "#!/bin/sh\n"
               ": > \"$0.argv\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.argv\"; done\n"
               "out=''; prev=''\n"
               "for a in \"$@\"; do if [ \"$prev\" = -o ]; then out=\"$a\"; fi; prev=\"$a\"; done\n" +
                   body + "\n");
    // The script needs its execute bit: a plain file counts as no curl at all, which NoCurl
    // checks.
    chmod(path.c_str(), 0755);
    return path;
}

// The tool path is shared by the whole process, so it is reset even when an ASSERT leaves the test
// early. The destructor sets it to null and not to the previous path, so the end of an inner guard
// also ends the effect of an outer one.
struct ToolPathGuard {
    explicit ToolPathGuard(const std::string &path) { launcher_cover_set_tool_path(path.c_str()); }
    ~ToolPathGuard() { launcher_cover_set_tool_path(nullptr); }
};

// Text after the last line feed is dropped. That suits the argument records, where each argument
// ends with one.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

TEST(LauncherCover, CurlLookup) {
    ScratchDir tools("cover-tools");
    spit_bytes(tools / "cover.jpg", jpeg(JpegSpec{}));
    spit(tools / "page.html", html_page());
    // What the script prints stands for the status that curl's -w option writes. The status counts
    // only when curl exits with 0 and it is exactly three digits, with a line feed allowed after
    // them. That is why 200 with exit 28 gives 4 although a whole picture was written, and "2000"
    // fails too.
    struct Case {
        const char *what;
        std::string body;
        int want;
    } cases[] = {
        {"200 with a JPEG", "cat '" + (tools / "cover.jpg") + "' > \"$out\"; printf 200", 2},
        {"404", "printf 'Not Found' > \"$out\"; printf 404", 3},
        {"000 and exit 6", "printf 000; exit 6", 4},
        {"200 with an HTML page", "cat '" + (tools / "page.html") + "' > \"$out\"; printf 200", 5},
        {"200 but curl failed", "cat '" + (tools / "cover.jpg") + "' > \"$out\"; printf 200; exit 28", 4},
        {"404 but curl failed", "printf 404; exit 56", 4},
        {"a status of four digits", "cat '" + (tools / "cover.jpg") + "' > \"$out\"; printf 2000", 4},
        {"a short status", "printf 20", 4},
        {"a status and a line feed", "cat '" + (tools / "cover.jpg") + "' > \"$out\"; printf '200\\n'", 2},
        {"no status", "cat '" + (tools / "cover.jpg") + "' > \"$out\"", 4},
        {"no digits", "printf abc", 4},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each row gets a script name of its own, and with it an argument record of its own.
        const std::string tool = fake_curl(tools, "curl" + std::to_string(n++), c.body);
        ToolPathGuard guard(tool);
        ASSERT_EQ(launcher_cover_tool_available(), 1);
        ScratchDir dir("cover-curl");
        const std::string dest = dir / "launcher-cover.jpg";
        const char *serials[] = {"slus_012.34"};
        char found[16];
        // A null fetcher selects the built-in curl fetcher, so this runs a real child process
        // through the whole lookup.
        EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, dest.c_str(), nullptr, nullptr, found), c.want)
            << c.what;
        // The exact list, in order. -L follows redirects, so --proto-redir is needed beside
        // --proto to keep a redirect from leaving HTTPS. --max-time is curl's own limit of 20
        // seconds, and -w is what makes the status available to the fetcher.
        EXPECT_EQ(lines_of(slurp(tool + ".argv")),
                  (std::vector<std::string>{"-s", "-S", "-L", "--max-time", "20", "--proto", "=https",
                                            "--proto-redir", "=https", "-o", dest + ".part", "-w", "%{http_code}",
                                            url_of("SLUS-01234")}))
            << c.what;
        if (c.want == 2) {
            EXPECT_STREQ(found, "SLUS-01234");
            EXPECT_EQ(slurp_bytes(dest), jpeg(JpegSpec{})) << c.what;
            EXPECT_EQ(listing(dir.path), std::vector<std::string>{"launcher-cover.jpg"}) << c.what;
        } else {
            EXPECT_TRUE(listing(dir.path).empty()) << c.what << ": no .part or .code left";
        }
    }
}

TEST(LauncherCover, CurlFetcherChecksBeforeRunning) {
    ScratchDir dir("cover-fetcher");
    // This script would report 200 if it ran, so a check that let a bad argument through would
    // show in the result as well as in the argument record.
    const std::string tool = fake_curl(dir, "curl", "printf 200");
    ToolPathGuard guard(tool);
    const std::string dest = dir / "x.part";
    // 1040 characters in all, built from the folder's length in the same way as in
    // LookupDestination.
    const std::string long_dest = dir.path + "/" + std::string(1040 - dir.path.size() - 1, 'd');
    struct Case {
        const char *what;
        std::string url;
        std::string dest;
    } cases[] = {
        {"plain HTTP", "http://a/b", dest},
        {"a query", "https://a/b?c=1", dest},
        {"a space", "https://a/b c", dest},
        {"nothing after the scheme", "https://", dest},
        {"an empty destination", "https://a/b", ""},
        {"a destination of 1040 characters", "https://a/b", long_dest},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_cover_fetch_curl(nullptr, c.url.c_str(), c.dest.c_str()), LAUNCHER_COVER_FETCH_FAILED)
            << c.what;
        // The script and its record are shared by all rows. The file must stay absent throughout,
        // so the first row that starts curl is the one that fails.
        EXPECT_FALSE(std::filesystem::exists(tool + ".argv")) << c.what << ": curl never ran";
    }
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, nullptr, dest.c_str()), LAUNCHER_COVER_FETCH_FAILED);
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://a/b", nullptr), LAUNCHER_COVER_FETCH_FAILED);
    // A stale download at the destination is gone before curl runs.
    const std::string keeps = fake_curl(dir, "curl-keeps", "test -e \"$out\" && printf 200 || printf 404");
    ToolPathGuard keeps_guard(keeps);
    spit(dest, "stale");
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://a/b", dest.c_str()), LAUNCHER_COVER_FETCH_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST(LauncherCover, NoCurl) {
    ScratchDir dir("cover-nocurl");
    std::filesystem::create_directory(dir / "folder");
    spit(dir / "plain", "#!/bin/sh\nprintf 200\n");  // not executable
    // A curl that a PATH search would find: a bare name is never looked up.
    const std::string on_path = fake_curl(dir, "curl", "printf 200");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + ":" + old_path).c_str(), 1);
    // In turn: a path that doesn't exist, a folder, a file without its execute bit, a bare name
    // that only a PATH search could resolve, and an empty path. Each must count as no curl, giving
    // state 7.
    for (const std::string &path : {dir / "missing", dir / "folder", dir / "plain", std::string("curl"),
                                    std::string("")}) {
        ToolPathGuard guard(path);
        EXPECT_EQ(launcher_cover_tool_available(), 0) << path;
        ScratchDir out("cover-nocurl-out");
        const std::string dest = out / "launcher-cover.jpg";
        const char *serials[] = {"SLUS-01234", "SCES-00002"};
        EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 2, dest.c_str(), nullptr, nullptr, nullptr), 7)
            << path;
        EXPECT_TRUE(listing(out.path).empty()) << path;
    }
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(on_path + ".argv")) << "no child started";
}

// curl that never ends: killed after 30 s, reaped, and nothing left.
TEST(LauncherCoverSlow, HangingCurlIsKilled) {
    ScratchDir dir("cover-hang");
    // $$ is the shell's process id, and exec keeps it, so the recorded id is that of the process
    // that sleeps. Without exec the sleep would be a child of the shell and could outlive the
    // kill. The 200 is printed first to show that a status from a killed curl is not accepted.
    const std::string tool = fake_curl(dir, "curl", "echo $$ > \"$0.pid\"; printf 200; exec sleep 600");
    ToolPathGuard guard(tool);
    ScratchDir out("cover-hang-out");
    const std::string dest = out / "launcher-cover.jpg";
    const char *serials[] = {"SLUS-01234"};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher_cover_fetch_sync(kTemplate, serials, 1, dest.c_str(), nullptr, nullptr, nullptr), 4);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The fake ignores --max-time, so only the fetcher's own 30-second limit can end it. The range
    // allows a little timer slack below and about six seconds above for stopping and reaping on a
    // busy machine.
    EXPECT_GE(secs, 29.9);
    EXPECT_LT(secs, 36.0);
    const pid_t pid = pid_t(std::stol(slurp(tool + ".pid")));
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that was not
    // waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(kill(pid, 0), -1) << "the child is gone, reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(listing(out.path).empty());
}

// ---- the background job ----------------------------------------------------

// A fetcher that waits until released.
struct GateFetcher {
    // Guards entered and released, which the job's thread and the test both use. body is set
    // before the job starts and isn't changed afterwards.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    Bytes body;
    // Runs on the job's thread. It reports that it has been entered, then holds the job in state 1
    // until the test sets released. Waiting gives up the mutex, so the test can take it to set the
    // flag, and the predicate covers a release that comes before the wait.
    static int fetch(void *data, const char *, const char *dest) {
        auto *self = static_cast<GateFetcher *>(data);
        std::unique_lock<std::mutex> lock(self->m);
        self->entered = true;
        self->cv.notify_all();
        self->cv.wait(lock, [self] { return self->released; });
        spit_bytes(dest, self->body);
        return LAUNCHER_COVER_FETCH_OK;
    }
};

// Polls for as long as the job reports 1 (running), 2000 times 5 ms or about ten seconds, then
// gives up with -1 so that a stuck job fails the test and doesn't hang it.
int wait_finished(char found[16]) {
    for (int i = 0; i < 2000; ++i) {
        const int state = launcher_cover_job_poll(found);
        if (state != 1) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(LauncherCover, Job) {
    ScratchDir dir("cover-job");
    const std::string dest = dir / "launcher-cover.jpg";
    char found[16] = "stale";
    // A finished result stays readable, so this holds only if no job has been started earlier in
    // the same process. A test that starts one belongs after this one.
    EXPECT_EQ(launcher_cover_job_poll(found), 0) << "idle before the first start";
    EXPECT_STREQ(found, "");
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    const char *serials[] = {"slus_012.34", "SLUS-01234", "bad", nullptr, "SCES-00002"};
    // A refused start returns 0 and leaves the job idle, as the poll below confirms. The limit on
    // the destination is the same as in the direct lookup: 1025 characters is too long.
    EXPECT_EQ(launcher_cover_job_start(kTemplate, serials, 5, "", nullptr, nullptr), 0);
    const std::string too_long(1025, 'd');
    EXPECT_EQ(launcher_cover_job_start(kTemplate, serials, 5, too_long.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(launcher_cover_job_poll(nullptr), 0);

    GateFetcher gate;
    gate.body = jpeg(JpegSpec{});
    ASSERT_EQ(launcher_cover_job_start(kTemplate, serials, 5, dest.c_str(), GateFetcher::fetch, &gate), 1);
    {
        std::unique_lock<std::mutex> lock(gate.m);
        // Without this wait the polls below could run before the job reached its fetcher. The
        // ten-second limit turns a job that never starts into a failure.
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.entered; }));
    }
    EXPECT_EQ(launcher_cover_job_poll(found), 1);
    // A second start while the job runs is refused and changes nothing.
    ScriptedFetcher other;
    const char *other_serials[] = {"SCES-99999"};
    EXPECT_EQ(launcher_cover_job_start(kTemplate, other_serials, 1, (dir / "other.jpg").c_str(),
                                       ScriptedFetcher::fetch, &other),
              0);
    // The flag is for finished runs only, so it stays 0 while the first job is held at the gate,
    // and the refused start doesn't raise it.
    EXPECT_EQ(launcher_cover_job_take_finished(), 0);
    {
        std::lock_guard<std::mutex> lock(gate.m);
        // Set under the mutex so that the waiting thread can't miss the change between testing the
        // flag and going to sleep.
        gate.released = true;
    }
    gate.cv.notify_all();
    EXPECT_EQ(wait_finished(found), 2);
    EXPECT_STREQ(found, "SLUS-01234");
    EXPECT_TRUE(other.urls.empty());
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"launcher-cover.jpg"});
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);
    EXPECT_EQ(launcher_cover_job_take_finished(), 0) << "once per run";
    EXPECT_EQ(launcher_cover_job_poll(found), 2) << "the result stays readable";
    EXPECT_STREQ(found, "SLUS-01234");

    // The next run may follow at once; up to four distinct serials are kept.
    ScriptedFetcher f;
    // One answer more than the job should ask for, so that a fifth serial, if kept, would show as
    // an extra URL and not be hidden by the script running out.
    f.answers = {{1}, {1}, {1}, {1}, {1}};
    // The second entry is the first in another form, so six entries make five distinct serials.
    // Duplicates don't use up a place, which is why AAAA-00004 is still tried and only AAAA-00005
    // is dropped.
    const char *many[] = {"AAAA-00001", "aaaa_000.01", "AAAA-00002", "AAAA-00003", "AAAA-00004", "AAAA-00005"};
    ASSERT_EQ(launcher_cover_job_start(kTemplate, many, 6, dest.c_str(), ScriptedFetcher::fetch, &f), 1);
    EXPECT_EQ(wait_finished(found), 3);
    EXPECT_STREQ(found, "");
    EXPECT_EQ(f.urls, (std::vector<std::string>{url_of("AAAA-00001"), url_of("AAAA-00002"), url_of("AAAA-00003"),
                                                url_of("AAAA-00004")}));
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);

    // A template of 400 characters is emptied by the start: state 9.
    const std::string long_tmpl = "https://a/" + std::string(382, 'b') + "{serial}";
    // 10 + 382 + 8 makes the 400 characters. The start still returns 1, so the caller learns of
    // the unusable template from the state and not from the return value.
    ASSERT_EQ(launcher_cover_job_start(long_tmpl.c_str(), many, 1, dest.c_str(), ScriptedFetcher::fetch, &f), 1);
    EXPECT_EQ(wait_finished(found), 9);
}

TEST(LauncherCover, JobWithCurl) {
    ScratchDir tools("cover-job-tools");
    // A PNG that will be saved under a .jpg name: the check goes by the content, not the
    // extension, and the bytes are stored unchanged.
    spit_bytes(tools / "cover.png", png(300, 400));
    const std::string tool = fake_curl(tools, "curl", "cat '" + (tools / "cover.png") + "' > \"$out\"; printf 200");
    ToolPathGuard guard(tool);
    ScratchDir dir("cover-job-curl");
    const std::string dest = dir / "launcher-cover.jpg";
    const char *serials[] = {"SCES-00002"};
    // A null fetcher makes the background job run curl. The script, its folder and the guard must
    // stay in place until wait_finished() returns, because the child is started from the job and
    // not from this call.
    ASSERT_EQ(launcher_cover_job_start(kTemplate, serials, 1, dest.c_str(), nullptr, nullptr), 1);
    char found[16];
    EXPECT_EQ(wait_finished(found), 2);
    EXPECT_STREQ(found, "SCES-00002");
    EXPECT_EQ(slurp_bytes(dest), png(300, 400));
    EXPECT_EQ(launcher_cover_job_take_finished(), 1);
}

}  // namespace

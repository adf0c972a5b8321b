// Atomic file replacement, opening files for reading, folder listing and
// removal, and the PNG writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "platform/plat_dir.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"
#include "platform/qp_png.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The names in the scratch folder, in directory order.
std::vector<std::string> entries(const ScratchDir &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.path.c_str());
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
    return out;
}

TEST(AtomicFile, StoreReplacesAndLeavesNoTemporary) {
    ScratchDir dir("test");
    std::string target = dir / "save.sav";
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), "old", 3), 1);
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), "newer", 5), 1);
    EXPECT_EQ(slurp(target), "newer");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"save.sav"});
}

// What a writer prints into the stream becomes the file; through a link the
// linked file is rewritten and the link stays; a target the store cannot
// replace (a folder) is left as it was with errno set.
TEST(AtomicFile, StreamStoreFollowsLinksAndKeepsTargetOnFailure) {
    ScratchDir dir("test");
    const std::string log = dir / "real.log", link = dir / "link.log";
    ASSERT_EQ(qarn_atomic_file_store(log.c_str(), "old\n", 4), 1);
    ASSERT_EQ(symlink("real.log", link.c_str()), 0);
    auto lines = [](std::FILE *out, void *user) { std::fprintf(out, "%s %d\n", static_cast<const char *>(user), 7); };
    ASSERT_EQ(qarn_atomic_file_store_stream(link.c_str(), lines, const_cast<char *>("count")), 1);
    EXPECT_EQ(slurp(log), "count 7\n");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "folder/inside").c_str(), 0755), 0);
    errno = 0;
    EXPECT_EQ(qarn_atomic_file_store_stream((dir / "folder").c_str(), lines, const_cast<char *>("x")), 0);
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder/inside"));
}

// A file with a secret: exactly the asked bits whatever the umask, also when
// it replaces a wider file; the plain store keeps the umask's 0666.
TEST(AtomicFile, StoreModeGivesExactPermissionBits) {
    ScratchDir dir("test");
    std::string target = dir / "secret.txt";
    auto mode_of = [&] {
        struct stat st {};
        stat(target.c_str(), &st);
        return unsigned(st.st_mode & 0777);
    };
    const mode_t old_mask = umask(0);
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), "open", 4), 1);
    EXPECT_EQ(mode_of(), 0666u);
    ASSERT_EQ(qarn_atomic_file_store_mode(target.c_str(), "pw=1", 4, 0600), 1);
    EXPECT_EQ(mode_of(), 0600u);
    umask(0077);
    ASSERT_EQ(qarn_atomic_file_store_mode(target.c_str(), "pw=2", 4, 0640), 1);
    EXPECT_EQ(mode_of(), 0640u);
    umask(old_mask);
    EXPECT_EQ(slurp(target), "pw=2");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(qarn_atomic_file_store_mode((dir / "no/such/x").c_str(), "x", 1, 0600), 0);
}

void put_file(const std::string &path, const char *text, unsigned mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// A file a person keeps as a link (into a synced folder) or private: the
// keeping store replaces the file the links end at, leaves the links, keeps
// the permission bits whatever the umask, and leaves no temporary file in
// either folder. A link chain it cannot follow fails and changes nothing.
TEST(AtomicFile, StoreKeepWritesThroughLinksAndKeepsTheMode) {
    namespace fs = std::filesystem;
    struct Case {
        const char *what;
        // Makes the fixture in the folder; returns the path to store to.
        std::string (*make)(const ScratchDir &);
        const char *file;  // where the bytes must land, relative to the folder
        unsigned mode;     // its permission bits afterwards
        const char *links; // names that must still be links, ' '-separated
    };
    const Case cases[] = {
        {"relative link to a private file",
         [](const ScratchDir &d) {
             fs::create_directory(d / "synced");
             put_file(d / "synced/config.ini", "old", 0600);
             fs::create_symlink("synced/config.ini", d / "config.ini");
             return d / "config.ini";
         },
         "synced/config.ini", 0600, "config.ini"},
        {"chain of an absolute and a relative link",
         [](const ScratchDir &d) {
             fs::create_directories(d / "a/b");
             put_file(d / "a/b/real", "old", 0640);
             fs::create_symlink("b/real", d / "a/hop");
             fs::create_symlink(d / "a/hop", d / "config.ini");
             return d / "config.ini";
         },
         "a/b/real", 0640, "config.ini a/hop"},
        {"dangling link: the file is made where it points",
         [](const ScratchDir &d) {
             fs::create_directory(d / "synced");
             fs::create_symlink("synced/config.ini", d / "config.ini");
             return d / "config.ini";
         },
         "synced/config.ini", 0644, "config.ini"},
        {"plain private file", [](const ScratchDir &d) {
             put_file(d / "config.ini", "old", 0600);
             return d / "config.ini";
         },
         "config.ini", 0600, ""},
    };
    const mode_t old_mask = umask(022);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("keep");
        const std::string path = c.make(dir);
        ASSERT_EQ(qarn_atomic_file_store_keep(path.c_str(), "new", 3), 1);
        EXPECT_EQ(slurp(dir / c.file), "new");
        struct stat st {};
        ASSERT_EQ(lstat((dir / c.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        std::string names = c.links;
        for (size_t at = 0; at < names.size();) {
            const size_t end = std::min(names.find(' ', at), names.size());
            EXPECT_TRUE(fs::is_symlink(dir / names.substr(at, end - at))) << names.substr(at, end - at);
            at = end + 1;
        }
        for (const auto &e : fs::recursive_directory_iterator(dir.path))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    umask(old_mask);

    ScratchDir dir("keep");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_EQ(qarn_atomic_file_store_keep((dir / "loop-a").c_str(), "x", 1), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
    EXPECT_EQ(qarn_atomic_file_store_keep((dir / "no/such/x").c_str(), "x", 1), 0);
    EXPECT_EQ(qarn_atomic_file_store_keep("", "x", 1), 0);
    EXPECT_EQ(entries(dir).size(), 2u);
}

TEST(AtomicFile, EmptyStoreCreatesEmptyTarget) {
    ScratchDir dir("test");
    std::string target = dir / "empty";
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), nullptr, 0), 1);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(qarn_atomic_file_store(target.c_str(), nullptr, 3), 0);
}

TEST(AtomicFile, Refusals) {
    ScratchDir dir("test");
    EXPECT_EQ(qarn_atomic_file_store((dir / "missing/x").c_str(), "a", 1), 0);
    EXPECT_EQ(qarn_atomic_file_store("", "a", 1), 0);
    EXPECT_EQ(qarn_atomic_file_store(nullptr, "a", 1), 0);
    std::string bad = dir / "bad\xC3\x28name";
    EXPECT_EQ(qarn_atomic_file_store(bad.c_str(), "a", 1), 0);
    EXPECT_TRUE(entries(dir).empty());
}

TEST(AtomicFile, OverlongWriteFailsAndKeepsOldTarget) {
    ScratchDir dir("test");
    std::string target = dir / "t";
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), "keep", 4), 1);
    qarn_atomic_file *f = qarn_atomic_file_begin(target.c_str(), 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qarn_atomic_file_write(f, "abc", 3), 1);
    EXPECT_EQ(qarn_atomic_file_write(f, "de", 2), 0);
    EXPECT_EQ(qarn_atomic_file_write(f, "d", 1), 0);  // the handle stays failed
    EXPECT_EQ(qarn_atomic_file_commit(f), 0);
    EXPECT_EQ(slurp(target), "keep");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"t"});
}

TEST(AtomicFile, CreateModesNeverReplace) {
    ScratchDir dir("test");
    std::string target = dir / "c";
    EXPECT_EQ(qarn_atomic_file_create(target.c_str(), "one", 3), 1);
    EXPECT_EQ(qarn_atomic_file_create(target.c_str(), "two", 3), 0);
    EXPECT_EQ(qarn_file_create_exclusive(target.c_str(), "three", 5), 0);
    EXPECT_EQ(slurp(target), "one");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"c"});
    std::string ex = dir / "x";
    EXPECT_EQ(qarn_file_create_exclusive(ex.c_str(), "ex", 2), 1);
    EXPECT_EQ(slurp(ex), "ex");
}

TEST(AtomicFile, AbortRemovesTemporary) {
    ScratchDir dir("test");
    qarn_atomic_file *f = qarn_atomic_file_begin((dir / "a").c_str(), 10);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qarn_atomic_file_write(f, "xy", 2), 1);
    EXPECT_EQ(qarn_atomic_file_flush(f), 1);
    qarn_atomic_file_abort(f);
    qarn_atomic_file_abort(nullptr);
    EXPECT_TRUE(entries(dir).empty());
}

// A save killed before its rename leaves its temporary file; the next
// successful save of the same target removes it when its process is gone, and
// leaves everything else: a living process's temporary (this one's, the
// parent's), another target's, and names that are not a temporary's.
TEST(AtomicFile, SuccessfulSaveRemovesTemporariesOfProcessesThatAreGone) {
    ScratchDir dir("test");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid()), self = std::to_string(getpid());
    const std::vector<std::string> leftovers = {"config.ini.tmp-" + dead + "-0x55d0c0ffee10-0",
                                                "config.ini.tmp-" + dead + "-0x7f-3"};
    const std::vector<std::string> kept = {"config.ini.tmp-" + alive + "-0x55d0c0ffee10-0",
                                           "config.ini.tmp-" + self + "-0x55d0c0ffee10-1",
                                           "other.ini.tmp-" + dead + "-0x55d0c0ffee10-0",
                                           "config.ini.tmp-" + dead + "-0x55d0c0ffee10-0.txt",
                                           "config.ini.tmp-" + dead,
                                           "config.ini.bak"};
    for (const std::string &name : leftovers) std::ofstream(dir / name) << "half a file";
    for (const std::string &name : kept) std::ofstream(dir / name) << "keep";
    const std::string target = dir / "config.ini";
    ASSERT_EQ(qarn_atomic_file_store(target.c_str(), "new", 3), 1);
    std::vector<std::string> want = kept;
    want.push_back("config.ini");
    std::vector<std::string> got = entries(dir);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // The create mode cleans up the same way, its own target's naming only.
    std::ofstream(dir / leftovers[0]) << "half a file";
    const std::string other_left = "config.ini.new.tmp-" + dead + "-0x1-0";
    std::ofstream(dir / other_left) << "half";
    ASSERT_EQ(qarn_atomic_file_create((dir / "config.ini.new").c_str(), "x", 1), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / other_left));
    EXPECT_TRUE(std::filesystem::exists(dir / leftovers[0]));
}

TEST(Utf8, Validation) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"plain", true},       {"\xC3\xA9t\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
                 {"\xC3\x28", false},   {"\xC0\xAF", false},         {"\xED\xA0\x80", false},
                 {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false}};
    for (const auto &c : cases) EXPECT_EQ(qarn_utf8_valid(c.text), c.ok) << c.text;
}

struct Buffer {
    std::vector<uint8_t> bytes;
    static bool sink(void *user, const uint8_t *b, size_t n) {
        auto *self = static_cast<Buffer *>(user);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return true;
    }
};

std::vector<uint32_t> pattern(int w, int h, int stride) {
    std::vector<uint32_t> px(static_cast<size_t>(stride) * h, 0xDEADBEEF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * stride + x] = 0xFF000000u | (x * 7 % 256) << 16 | (y * 13 % 256) << 8 | ((x ^ y) & 0xFF);
    return px;
}

void expect_decodes(const Buffer &b, const std::vector<uint32_t> &px, int w, int h, int stride) {
    int dw, dh, comp;
    unsigned char *img = stbi_load_from_memory(b.bytes.data(), static_cast<int>(b.bytes.size()), &dw, &dh, &comp, 3);
    ASSERT_NE(img, nullptr) << stbi_failure_reason();
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[static_cast<size_t>(y) * stride + x];
            const unsigned char *d = img + (static_cast<size_t>(y) * w + x) * 3;
            ASSERT_EQ(d[0], (p >> 16) & 0xFF);
            ASSERT_EQ(d[1], (p >> 8) & 0xFF);
            ASSERT_EQ(d[2], p & 0xFF);
        }
    stbi_image_free(img);
}

TEST(Png, SizesAndDecoding) {
    struct Case {
        int w, h, stride;
        size_t blocks;
    };
    // 256x240 is the picture size; 1x1; raw size exactly 65535 (h=5, w=4368)
    // and one byte more needs a second block.
    const Case cases[] = {{256, 240, 256, 3}, {1, 1, 1, 1}, {4368, 5, 4368, 1}, {10, 3, 16, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        auto px = pattern(c.w, c.h, c.stride);
        Buffer b;
        ASSERT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, px.data(), c.w, c.h, c.stride), 0);
        size_t raw = static_cast<size_t>(c.h) * (3 * c.w + 1);
        EXPECT_EQ(b.bytes.size(), 8 + 25 + 12 + raw + 5 * c.blocks + 6 + 12);
        expect_decodes(b, px, c.w, c.h, c.stride);
    }
    Buffer b;
    auto px = pattern(256, 240, 256);
    ASSERT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, px.data(), 256, 240, 256), 0);
    EXPECT_EQ(b.bytes.size(), 184638u);
}

TEST(Png, SecondBlockOfOneByteIsFinal) {
    // 65536 raw bytes: 1 row of 1 filter byte + 21845 pixels.
    auto px = pattern(21845, 1, 21845);
    Buffer b;
    ASSERT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, px.data(), 21845, 1, 21845), 0);
    // IDAT data starts after signature (8), IHDR (25) and the IDAT header (8).
    const uint8_t *z = b.bytes.data() + 41;
    EXPECT_EQ(z[2], 0);  // first block not final
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    const uint8_t *second = z + 2 + 5 + 65535;
    EXPECT_EQ(second[0], 1);
    EXPECT_EQ(second[1] | second[2] << 8, 1);
    expect_decodes(b, px, 21845, 1, 21845);
}

TEST(Png, Refusals) {
    uint32_t px[4] = {};
    Buffer b;
    EXPECT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, nullptr, 1, 1, 1), -1);
    EXPECT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, px, 0, 1, 1), -1);
    EXPECT_EQ(qp_png_write_argb_sink(Buffer::sink, &b, px, 2, 1, 1), -1);
    auto failing = [](void *, const uint8_t *, size_t) { return false; };
    EXPECT_EQ(qp_png_write_argb_sink(failing, nullptr, px, 1, 1, 1), -1);
    EXPECT_FALSE(qp_png_write_file("/nonexistent-dir/x.png", px, 1, 1, 1));
    // A write that fails after the file was created leaves no file behind.
    ScratchDir dir("png-fail");
    const std::string half = dir / "half.png";
    EXPECT_FALSE(qp_png_write_file(half.c_str(), nullptr, 1, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(half));
}

}  // namespace

// Only a regular file opens; the rest fails at once with its errno (a FIFO
// without a writer included: the open must not wait for one).
TEST(FileOpenRead, RegularFilesOnly) {
    ScratchDir dir("test");
    const std::string text = dir / "text", folder = dir / "folder", fifo = dir / "fifo";
    std::ofstream(text) << "line\n";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE *f = qarn_file_open_read(text.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    EXPECT_STREQ(std::fgets(line, sizeof line, f), "line\n");
    std::fclose(f);
    const struct {
        std::string path;
        int error;
    } refused[] = {{folder, EISDIR}, {fifo, EINVAL}, {"/dev/null", EINVAL}, {dir / "missing", ENOENT}};
    for (const auto &r : refused) {
        errno = 0;
        EXPECT_EQ(qarn_file_open_read(r.path.c_str(), "rb"), nullptr) << r.path;
        EXPECT_EQ(errno, r.error) << r.path;
        std::string whole;
        errno = 0;
        EXPECT_FALSE(qarn_file_read_all(r.path.c_str(), 1024, &whole)) << r.path;
        EXPECT_EQ(errno, r.error) << r.path;
    }
    // Whole reads: exactly the bytes, and a file past the limit refused.
    std::string whole;
    EXPECT_TRUE(qarn_file_read_all(text.c_str(), 5, &whole));
    EXPECT_EQ(whole, "line\n");
    std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_TRUE(qarn_file_read_all(text.c_str(), 100, &bytes));
    EXPECT_EQ(bytes.size(), 5u);
    errno = 0;
    EXPECT_FALSE(qarn_file_read_all(text.c_str(), 4, &whole));
    EXPECT_EQ(errno, EFBIG);
}

TEST(FolderListing, NamesWithoutDotsAndErrors) {
    ScratchDir dir("test");
    spit(dir / "a", "1");
    std::filesystem::create_directory(dir / "sub");
    std::vector<std::string> names{"stale"};
    std::error_code ec;
    ASSERT_TRUE(plat_dir_names(dir.path.c_str(), names, ec));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "sub"}));
    EXPECT_FALSE(plat_dir_names((dir / "missing").c_str(), names, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(plat_dir_names((dir / "a").c_str(), names, ec));
    EXPECT_EQ(ec, std::errc::not_a_directory);
}

// A link inside the removed tree goes; the folder it points to stays.
TEST(FolderListing, RemoveTreeDoesNotFollowLinks) {
    ScratchDir dir("test");
    std::filesystem::create_directories(dir / "tree/deep/er");
    spit(dir / "tree/deep/er/f", "1");
    std::filesystem::create_directory(dir / "kept");
    spit(dir / "kept/g", "2");
    std::filesystem::create_directory_symlink(dir / "kept", dir / "tree/deep/link");
    std::error_code ec;
    EXPECT_TRUE(plat_remove_tree((dir / "tree").c_str(), ec)) << ec.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
    EXPECT_EQ(slurp(dir / "kept/g"), "2");
    EXPECT_FALSE(plat_remove_tree((dir / "tree").c_str(), ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// Sidecars, the file helpers and the atomic import, on real files. Cases
// that write beside the executable run a private copy of this test program
// (its folder is then a scratch folder), one child test per case.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_text.h"
#include "net/services/qnet_sha256.h"
#include "platform/plat_process.h"
#include "tests/launcher/core/launcher_media_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Directory order is unspecified, so the names go into a sorted set. Callers compare the whole
// set, so a stray backup or temporary fails a test just as a missing file does. Subfolders are
// listed too, by name only.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// --- Reading sidecars ------------------------------------------------------

TEST_F(MediaFixture, ASidecarLineLosesItsCrLf) {
    // The sidecar names a file that really exists, so the lookup has something valid to return
    // once both the carriage return and the newline are stripped.
    const std::string rom = file("game.nes", Bytes(64, 1));
    spit(dir / "rom.cfg", rom + "\r\n");
    char out[1024];
    ASSERT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
    EXPECT_EQ(std::string(out), rom);
    // A line that is empty after stripping counts as no path. The buffer still holds the path from
    // the first lookup, so the check for "" shows that a failed lookup clears it instead of
    // leaving the old name behind.
    spit(dir / "rom.cfg", "\r\n");
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0);
    EXPECT_STREQ(out, "");
}

// The ROM sidecar comes first but its file does not exist, so the choice must fall through to
// disc.cfg and not stop with an empty path. State 2 is also what the child cases further down
// expect for an image with no fingerprint to compare.
TEST_F(MediaFixture, ASidecarNamingADeletedFileIsSkippedForDiscCfg) {
    spit(dir / "rom.cfg", dir / "gone.nes\n");
    const std::string disc = file("disc.nes", Bytes(2048, 5));
    spit(dir / "disc.cfg", disc + "\n");
    LauncherModel &m = init();
    EXPECT_EQ(std::string(m.rom_path), disc);
    EXPECT_EQ(m.rom_state, 2);
}

// Both slash and backslash end a folder part, so "/a/b\Rom.Cfg" is reduced to "Rom.Cfg" and
// matches "x/rom.cfg" once case is ignored. An empty name does not match a real sidecar name.
TEST(LmSameCacheName, ComparesLastComponentsIgnoringCase) {
    EXPECT_EQ(lm_same_cache_name("ROM.CFG", "rom.cfg"), 1);
    EXPECT_EQ(lm_same_cache_name("/a/b\\Rom.Cfg", "x/rom.cfg"), 1);
    EXPECT_EQ(lm_same_cache_name("rom.cfg", "disc.cfg"), 0);
    EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
}

// A bare name is joined to the folder with exactly one slash, whether or not the folder already
// ends in one. A name that holds a slash or a drive colon is already a path and is passed through
// unchanged.
TEST(LmCacheCandidatePath, JoinsFoldersAndKeepsPaths) {
    char out[32];
    EXPECT_EQ(lm_cache_candidate_path("/d", "rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "/d/rom.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/d/", "rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "/d/rom.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/d", "C:x.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "C:x.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/d", "sub/x.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "sub/x.cfg");
    // With no folder the bare name is kept, which makes it relative to the working folder.
    EXPECT_EQ(lm_cache_candidate_path(nullptr, "rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "rom.cfg");
    EXPECT_EQ(lm_cache_candidate_path("/d", "", out, sizeof out), 0);
    // The folder has 26 characters, the slash adds 1 and the name 7, so 34 characters and the
    // terminator need 35 bytes. The buffer has 32, and the call must refuse rather than return a
    // cut path.
    EXPECT_EQ(lm_cache_candidate_path("/a-rather-long-folder-name", "rom.cfg", out, sizeof out), 0);
}

// The folding works on the text alone, so the folders need not exist: "." and the doubled slash
// vanish and ".." takes "b" away, giving "/a/c/d". A relative path is put behind the working
// folder after the same folding.
TEST(LmFullPath, FoldsDotsLexically) {
    char out[256];
    ASSERT_EQ(lm_full_path("/a/./b/../c//d", out, sizeof out), 1);
    EXPECT_STREQ(out, "/a/c/d");
    ASSERT_EQ(lm_full_path("x/../y", out, sizeof out), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/y");
    // "/a" needs three bytes with its terminator, so a size of 2 is one too small.
    EXPECT_EQ(lm_full_path("/a", out, 2), 0);
}

// Each refusal that promises EINVAL is preceded by errno = 0, so a value left by an earlier call
// cannot make the check pass. The byte 0xff cannot occur in valid UTF-8.
TEST_F(MediaFixture, FileHelpersRefuseBadUtf8AndNonFiles) {
    errno = 0;
    EXPECT_EQ(lm_fopen_utf8("bad\xff.nes", "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(lm_fopen_utf8("x", "rb+x"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // On Linux fopen can open a folder for reading and fail only at the first read, so the helper
    // has to reject it at open time.
    EXPECT_EQ(lm_fopen_utf8(dir.path.c_str(), "rb"), nullptr);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a helper that
    // opened it plainly would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(lm_fopen_utf8((dir / "fifo").c_str(), "rb"), nullptr);  // never blocks
    uint8_t *data = nullptr;
    // The size starts at 7 so that the 0 expected for an empty file can only come from the call.
    // An empty file is a success, unlike the missing file further down.
    uint64_t size = 7;
    ASSERT_EQ(lm_read_whole_file(file("empty", {}).c_str(), &data, &size), 1);
    EXPECT_EQ(size, 0u);
    // The buffer belongs to the caller and is released with free, which also accepts a null
    // pointer should an empty file yield one.
    std::free(data);
    ASSERT_EQ(lm_read_whole_file(file("three", {1, 2, 3}).c_str(), &data, &size), 1);
    EXPECT_EQ(Bytes(data, data + size), (Bytes{1, 2, 3}));
    std::free(data);
    EXPECT_EQ(lm_read_whole_file((dir / "missing").c_str(), &data, &size), 0);
    EXPECT_EQ(lm_remove_utf8("bad\xff"), -1);
    // The text holds two valid two-byte sequences and must come back byte for byte, in a new
    // buffer that the caller frees.
    char *native = lm_native_save_path_wide("/saves/\xc3\xa9t\xc3\xa9.sav");
    ASSERT_NE(native, nullptr);
    EXPECT_STREQ(native, "/saves/\xc3\xa9t\xc3\xa9.sav");
    std::free(native);
    errno = 0;
    // 0xc3 opens a two-byte sequence, but "(" is not a continuation byte, so the text is malformed
    // and the result is null with EINVAL.
    EXPECT_EQ(lm_native_save_path_wide("/saves/\xc3(.sav"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(MediaFixture, CopyOpenFilesCopiesBlocksAndCloses) {
    // 24593 bytes are three runs of 8192 and a tail of 17, so a copy that handles only full blocks
    // would lose the end.
    Bytes big(8192 * 3 + 17);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    file("src", big);
    std::FILE *src = std::fopen((dir / "src").c_str(), "rb");
    std::FILE *dst = std::fopen((dir / "dst").c_str(), "wb");
    EXPECT_EQ(lm_copy_open_files(src, dst), 1);
    // The test does not close either stream. Reading the complete file back here works because the
    // call has already flushed and closed the destination.
    EXPECT_EQ(slurp_bytes(dir / "dst"), big);
    // On Linux each write to /dev/full fails for lack of space, which gives a reliable write error
    // without filling a disk. The source is opened inside the call, so no handle to it is kept
    // here.
    std::FILE *full = std::fopen("/dev/full", "wb");
    EXPECT_EQ(lm_copy_open_files(std::fopen((dir / "src").c_str(), "rb"), full), 0);
}

// --- Atomic import ---------------------------------------------------------

TEST_F(MediaFixture, ImportOntoAMissingTargetMakesNoBackup) {
    const std::string src = file("new.sav", Bytes(100, 9));
    EXPECT_EQ(lm_import_file_atomic(src.c_str(), (dir / "game.sav").c_str()), 1);
    EXPECT_EQ(slurp_bytes(dir / "game.sav"), Bytes(100, 9));
    // The exact listing shows that neither a ".bak" nor a temporary remains: with no old target
    // there is nothing to back up.
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"new.sav", "game.sav"}));
}

// The stale temporary must neither block the import nor be taken away by it, so it is part of the
// expected listing. The import's own working file must be gone, and the 50 old bytes must sit in
// the backup.
TEST_F(MediaFixture, ImportKeepsTheOldTargetAsBackupDespiteALeftoverTemporary) {
    const std::string src = file("new.sav", Bytes(100, 9));
    file("game.sav", Bytes(50, 4));
    file("game.sav.import.tmp", Bytes(3, 3));
    EXPECT_EQ(lm_import_file_atomic(src.c_str(), (dir / "game.sav").c_str()), 1);
    EXPECT_EQ(slurp_bytes(dir / "game.sav"), Bytes(100, 9));
    EXPECT_EQ(slurp_bytes(dir / "game.sav.bak"), Bytes(50, 4));
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"new.sav", "game.sav", "game.sav.bak", "game.sav.import.tmp"}));
}

TEST_F(MediaFixture, AFailedImportLeavesTheTargetAndNoTemporary) {
    const Bytes old(50, 4);
    file("game.sav", old);
    // 300000 bytes are well above the limit of 100000 set in the child, so the copy breaks off
    // partway. The 50-byte backup still fits below that limit.
    const std::string src = file("new.sav", Bytes(300000, 9));
    EXPECT_EQ(lm_import_file_atomic((dir / "missing.sav").c_str(), (dir / "game.sav").c_str()), 0);
    EXPECT_EQ(lm_import_file_atomic(src.c_str(), (dir / "no-folder/game.sav").c_str()), 0);
    // A short write: the file size limit stops the copy in a child.
    const ChildExit r = run_timed(
        [&] {
            // The default action of SIGXFSZ ends the process. With the signal ignored, the write
            // over the limit fails with an error instead, and the import gets the chance to clean
            // up.
            signal(SIGXFSZ, SIG_IGN);
            // Both the soft and the hard limit are lowered, and an ordinary process cannot raise a
            // hard limit again. That is why this runs in a child and not in the test process.
            struct rlimit limit = {100000, 100000};
            // Exit code 3 means the limit could not be set and 4 means the import wrongly
            // succeeded, so the two failures can be told apart.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            return lm_import_file_atomic(src.c_str(), (dir / "game.sav").c_str()) == 0 ? 0 : 4;
        },
        dir / "child.out", dir / "child.out", 30);
    EXPECT_EQ(r.code, 0) << r.out;
    // The child's output file lies in the same folder and would otherwise show up in the exact
    // listing below.
    std::remove((dir / "child.out").c_str());
    EXPECT_EQ(slurp_bytes(dir / "game.sav"), old);
    // The backup is expected even though the import failed: it holds the old bytes and so does the
    // untouched target. Only the temporary must be gone.
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"new.sav", "game.sav", "game.sav.bak"}));
    EXPECT_EQ(slurp_bytes(dir / "game.sav.bak"), old);
}

// --- Writers, beside a private copy of this program -------------------------

const char kChildEnv[] = "VORLEN_MEDIA_PRIVATE_COPY";

// Only the presence of the variable counts, not its value. Child cases skip without it, and the
// parent cases skip with it, so a copy does not start further copies.
bool in_private_copy() { return std::getenv(kChildEnv) != nullptr; }

// Copies this program into <dir>/bin and runs one of its child tests (kept
// out of the normal run as disabled tests) there
// with the working folder <dir>/<cwd>; the child's exit code (0: passed).
int run_in_private_copy(const ScratchDir &dir, const std::string &test, const std::string &cwd,
                        const std::string &image) {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / cwd);
    const std::string exe = dir / "bin/test_copy";
    // The program is copied once per scratch folder. Later runs in the same folder find the
    // sidecars that earlier runs left in bin, which the round trip test depends on.
    if (!fs::exists(exe)) fs::copy_file(plat_executable_path(), exe);
    ChildProgram p{{exe, "--gtest_filter=SidecarChild.DISABLED_" + test, "--gtest_also_run_disabled_tests"},
                   dir / "child.out", dir / cwd, {std::string(kChildEnv) + "=1", "VORLEN_MEDIA_IMAGE=" + image}};
    const ChildExit r = run_program(p, 60);
    EXPECT_EQ(r.code, 0) << r.out;
    // An exit code of 0 is not enough, because a skipped test or a filter that matches nothing can
    // also end with 0. The output must say that one test really passed.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return r.code;
}

// The description of the child cases: expects the image's SHA-256 unless
// `fingerprint` is off, or another digest when `wrong`.
struct ChildGame {
    // The game description points into this array, so a ChildGame must stay where it was built and
    // outlive the model that uses it. A copied one would still point at the first one's digest.
    uint8_t digest[1][32] = {};
    QarnLauncherCGameConfig game = media_nes_game();
    ChildGame(bool fingerprint, bool wrong) {
        // The image path comes from the environment set by the parent, so a ChildGame may only be
        // built after the check for the private copy.
        const Bytes image = slurp_bytes(std::getenv("VORLEN_MEDIA_IMAGE"));
        qnet_sha256_compute(image.data(), image.size(), digest[0]);
        // One flipped bit is enough to make the digest differ from that of the image.
        if (wrong) digest[0][0] ^= 1;
        if (fingerprint) {
            game.sha256_list = digest;
            game.sha256_count = 1;
        }
    }
};

// Shared body of the three commit cases. The skip only leaves this function, which is enough
// because the callers do nothing afterwards. What was written to disk is checked by the parent
// once the child has ended.
void child_commit(bool fingerprint, bool wrong, int state) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    ChildGame g(fingerprint, wrong);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g.game, std::getenv("VORLEN_MEDIA_IMAGE"));
    EXPECT_EQ(m->rom_state, state);
    launcher_model_commit(m.get(), nullptr);
}

// The expected states are 1 when the digest matches, 4 when it differs and 2 when the game lists
// no digest at all.
TEST(SidecarChild, DISABLED_CommitVerified) { child_commit(true, false, 1); }
TEST(SidecarChild, DISABLED_CommitUnverified) { child_commit(true, true, 4); }
TEST(SidecarChild, DISABLED_CommitWithoutFingerprint) { child_commit(false, false, 2); }
// The image matches its digest here, so the read-only flag is the only thing that can hold the
// sidecar back.
TEST(SidecarChild, DISABLED_CommitReadOnly) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    ChildGame g(true, false);
    g.game.rom_sidecar_read_only = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g.game, std::getenv("VORLEN_MEDIA_IMAGE"));
    EXPECT_EQ(m->rom_state, 1);
    launcher_model_commit(m.get(), nullptr);
}
// No path is passed to the model, so it can learn the image only from a rom.cfg that a commit
// wrote before in the same scratch folder. Run on its own, this case has nothing to find.
TEST(SidecarChild, DISABLED_StartWithoutPath) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    ChildGame g(true, false);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g.game, nullptr);
    EXPECT_EQ(std::string(m->rom_path), std::getenv("VORLEN_MEDIA_IMAGE"));
    EXPECT_EQ(m->rom_state, 1);
}

// The callback must convert to a plain function pointer and so cannot capture anything. It reports
// through these globals instead.
std::string g_single_rom, g_single_bios;
int g_single_calls;
TEST(SidecarChild, DISABLED_SetupWriterReadOnly) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    ChildGame g(false, false);
    g.game.rom_sidecar_read_only = 1;
    g.game.bios_used = 1;
    g.game.single_medium = [](void *user, const char *rom, const char *bios) {
        EXPECT_STREQ(static_cast<const char *>(user), "media user");
        ++g_single_calls;
        g_single_rom = rom;
        g_single_bios = bios;
        return 1;
    };
    // The field takes a pointer to non-const, hence the cast. The callback only reads the text, to
    // prove that the user pointer arrives unchanged.
    g.game.media_user = const_cast<char *>("media user");
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g.game, std::getenv("VORLEN_MEDIA_IMAGE"));
    safe_copy(m->settings.bios_path, "/bios/disksys.rom");
    lm_persist_setup_sidecars(m.get());
    // The count starts at 0 with the process, so it covers both the start of the model and the
    // setup writer: one call in total, with the ROM and the BIOS path together.
    EXPECT_EQ(g_single_calls, 1);
    EXPECT_EQ(g_single_rom, std::getenv("VORLEN_MEDIA_IMAGE"));
    EXPECT_EQ(g_single_bios, "/bios/disksys.rom");
}
TEST(SidecarChild, DISABLED_SetupWriterTwoMissingDiscs) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    ChildGame g(false, false);
    static const QarnLauncherCDisc discs[2] = {{1, "Disc 1", "/nowhere/d1.bin"}, {2, "Disc 2", "/nowhere/d2.bin"}};
    g.game.discs = discs;
    g.game.disc_count = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g.game, std::getenv("VORLEN_MEDIA_IMAGE"));
    EXPECT_EQ(m->disc_count, 2);
    // The chosen image belongs to no disc, so it took the selected disc's
    // place; put the set back to two missing discs.
    EXPECT_STREQ(m->disc_paths[0], std::getenv("VORLEN_MEDIA_IMAGE"));
    m->disc_paths[0][0] = '\0';
    // With no disc ready, the writer has only the chosen image to store. The parent then expects
    // that image in both rom.cfg and disc.cfg.
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 0);
    lm_persist_setup_sidecars(m.get());
}
// The parent runs this after a case that left sidecars behind and expects them to be gone
// afterwards.
TEST(SidecarChild, DISABLED_SetupWriterNullModel) {
    if (!in_private_copy()) GTEST_SKIP() << "runs in a private copy";
    lm_persist_setup_sidecars(nullptr);
}

// The image lives in its own folder, apart from "work" and "bin", so listings of those two show
// only the program copy and what a child wrote.
struct WriterFixture : ::testing::Test {
    ScratchDir dir{"lsidecar"};
    std::string image;
    void SetUp() override {
        image = dir / "game/vorlen.nes";
        fs::create_directories(dir / "game");
        Bytes bytes(40960);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i ^ (i >> 8));
        spit_bytes(image, bytes);
    }
};

TEST_F(WriterFixture, CommitWritesAVerifiedPathInBothPlacesAndFindsItAgain) {
    if (in_private_copy()) GTEST_SKIP();
    ASSERT_EQ(run_in_private_copy(dir, "CommitVerified", "work", image), 0);
    EXPECT_EQ(slurp(dir / "work/rom.cfg"), image + "\n");
    EXPECT_EQ(slurp(dir / "bin/rom.cfg"), image + "\n");
    // Round trip: a start without a path chooses the committed file, from
    // the working folder and, in another folder, from beside the program.
    EXPECT_EQ(run_in_private_copy(dir, "StartWithoutPath", "work", image), 0);
    // "elsewhere" is a new folder without a rom.cfg, so the path can only come from the one beside
    // the program in bin.
    EXPECT_EQ(run_in_private_copy(dir, "StartWithoutPath", "elsewhere", image), 0);
}

// Both children share the same folders and are checked together: if either had written a sidecar,
// it would still be there.
TEST_F(WriterFixture, CommitWritesNothingForAnUnverifiedImageOrReadOnly) {
    if (in_private_copy()) GTEST_SKIP();
    ASSERT_EQ(run_in_private_copy(dir, "CommitUnverified", "work", image), 0);
    ASSERT_EQ(run_in_private_copy(dir, "CommitReadOnly", "work", image), 0);
    EXPECT_FALSE(fs::exists(dir / "work/rom.cfg"));
    EXPECT_FALSE(fs::exists(dir / "bin/rom.cfg"));
}

// Without a fingerprint there is nothing to verify against, so state 2 is good enough for a
// commit, whereas the mismatch of state 4 is not.
TEST_F(WriterFixture, CommitWithoutFingerprintWritesAnyFile) {
    if (in_private_copy()) GTEST_SKIP();
    ASSERT_EQ(run_in_private_copy(dir, "CommitWithoutFingerprint", "work", image), 0);
    EXPECT_EQ(slurp(dir / "work/rom.cfg"), image + "\n");
    EXPECT_EQ(slurp(dir / "bin/rom.cfg"), image + "\n");
}

TEST_F(WriterFixture, SetupWriter) {
    if (in_private_copy()) GTEST_SKIP();
    ASSERT_EQ(run_in_private_copy(dir, "SetupWriterReadOnly", "work", image), 0);
    // The read-only case hands its paths to the callback and must leave both folders as they were.
    // The child's output goes to the scratch folder itself and does not disturb these listings.
    EXPECT_EQ(names_in(dir / "work"), std::set<std::string>{});
    EXPECT_EQ(names_in(dir / "bin"), std::set<std::string>{"test_copy"});

    ASSERT_EQ(run_in_private_copy(dir, "SetupWriterTwoMissingDiscs", "work", image), 0);
    for (const char *folder : {"work", "bin"}) {
        EXPECT_EQ(slurp(dir / folder + "/rom.cfg"), image + "\n") << folder;
        EXPECT_EQ(slurp(dir / folder + "/disc.cfg"), image + "\n") << folder;
        EXPECT_FALSE(fs::exists(dir / folder + "/bios.cfg")) << folder;
    }
    ASSERT_EQ(run_in_private_copy(dir, "SetupWriterNullModel", "work", image), 0);
    // The previous run left rom.cfg and disc.cfg in both folders, as checked just above. Empty
    // listings therefore mean that the call with a null model removes them, not merely that it
    // writes nothing.
    EXPECT_EQ(names_in(dir / "work"), std::set<std::string>{});
    EXPECT_EQ(names_in(dir / "bin"), std::set<std::string>{"test_copy"});
}

}  // namespace

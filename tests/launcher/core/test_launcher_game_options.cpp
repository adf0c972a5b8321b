// Game options, the battery-save panel (import and clear on real files in a
// scratch folder), the password row (record and text files, a short write
// under a file-size limit in a child) and the Zapper toggles.
#include "launcher/core/launcher_game_options.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_password.h"
#include "launcher/core/launcher_zapper.h"
#include "launcher/core/nes_binds.h"
#include "tests/child_process.h"
#include "tests/launcher/core/launcher_settings_fixture.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

// Member pointers let one loop drive three toggles, each tied to its own offer flag and settings
// field. Every row gets a fresh model, so one toggle cannot influence the next.
TEST(LauncherGameOptions, CapabilityToggles) {
    struct Row {
        uint8_t LauncherModel::*offer;
        int32_t QarnLauncherCSettings::*field;
        void (*toggle)(LauncherModel *);
    };
    const Row rows[] = {
        {&LauncherModel::integer_scale_offered, &QarnLauncherCSettings::integer_scale,
         launcher_model_toggle_integer_scale},
        {&LauncherModel::hdpack_offered, &QarnLauncherCSettings::hdpack_enabled, launcher_model_toggle_hdpack},
        {&LauncherModel::offers_msu1_music, &QarnLauncherCSettings::msu1_enabled, launcher_model_toggle_msu1},
    };
    for (const Row &r : rows) {
        auto m = blank_model();
        // The offer flag is still 0 here, so the toggle must leave the setting alone. Only once it
        // is set do the calls switch between 1 and 0.
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 0);
        (*m).*r.offer = 1;
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 1);
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 0);
    }
}

TEST(LauncherGameOptions, FoldersDeviceAndLabels) {
    auto m = blank_model();
    const std::string longer(700, 'f');
    launcher_model_set_hdpack_dir(m.get(), longer.c_str());
    launcher_model_set_msu1_dir(m.get(), longer.c_str());
    // 700 characters are cut to 511, which with the terminator makes 512 bytes. The device name
    // below is cut in the same way, to 127 characters and a terminator.
    EXPECT_EQ(std::strlen(m->settings.hdpack_dir), 511u);
    EXPECT_EQ(std::strlen(m->settings.msu1_dir), 511u);
    // Null clears the folder. For the audio device it does the same, and the label then falls back
    // to the system default.
    launcher_model_set_hdpack_dir(m.get(), nullptr);
    EXPECT_STREQ(m->settings.hdpack_dir, "");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    launcher_model_set_audio_device(m.get(), longer.c_str());
    EXPECT_EQ(std::strlen(m->settings.audio_device), 127u);
    launcher_model_set_audio_device(m.get(), "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Headset");
    launcher_model_set_audio_device(m.get(), nullptr);
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    // A scale of 0 or below is shown as "1x", so an unset or damaged value still gives a sensible
    // label.
    const std::pair<int32_t, const char *> scales[] = {{0, "1x"}, {-2, "1x"}, {3, "3x"}};
    for (auto &[v, text] : scales) {
        m->settings.window_scale = v;
        EXPECT_STREQ(launcher_model_scale_label(m.get()), text);
    }
    m->settings.audio_freq = 48000;
    EXPECT_STREQ(launcher_model_freq_label(m.get()), "48000 Hz");
}

// The two directions differ: switching the option off takes effect at once, while switching it on
// only raises a prompt. The setting stays 0 until the confirm call, and a cancel closes the prompt
// without touching it.
TEST(LauncherGameOptions, SkipLauncherPrompt) {
    auto m = blank_model();
    m->settings.skip_launcher = 1;
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_prompt, 0);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_prompt, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_cancel(m.get());
    EXPECT_EQ(m->skip_prompt, 0);
    launcher_model_request_skip_toggle(m.get());
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->skip_prompt, 0);
    EXPECT_EQ(m->settings.skip_launcher, 1);
}

// A size of 0 means that a file exists but is empty. -1 covers a missing file, a folder, an empty
// path and null, so callers must not treat the two results alike.
TEST(LauncherGameOptions, NativeSavePathAndSize) {
    ScratchDir dir("save-size");
    spit(dir / "save.sav", std::string(100, 'x'));
    spit(dir / "empty.sav", "");
    EXPECT_EQ(launcher_native_save_size((dir / "save.sav").c_str()), 100);
    EXPECT_EQ(launcher_native_save_size((dir / "empty.sav").c_str()), 0);
    EXPECT_EQ(launcher_native_save_size((dir / "missing.sav").c_str()), -1);
    EXPECT_EQ(launcher_native_save_size(dir.path.c_str()), -1);
    EXPECT_EQ(launcher_native_save_size(""), -1);
    EXPECT_EQ(launcher_native_save_size(nullptr), -1);

    QarnLauncherCGameConfig game{};
    auto m = blank_model();
    EXPECT_EQ(launcher_model_native_save_path(m.get()), nullptr);
    m->game = &game;
    game.native_save_path = "fixed.sav";
    EXPECT_STREQ(launcher_model_native_save_path(m.get()), "fixed.sav");
    // The callback returns a pointer into this string, which therefore has to outlive the call. It
    // is reached through the user pointer because the lambda captures nothing.
    static std::string s_made;
    game.native_save_user = &s_made;
    game.native_save_path_fn = [](void *user, const char *rom) -> const char * {
        auto *made = static_cast<std::string *>(user);
        *made = std::string(rom) + ".sav";
        return made->c_str();
    };
    std::strcpy(m->rom_path, "/roms/game.nes");
    // The fixed path is still set at this point, so the result also shows that the callback takes
    // precedence: "/roms/game.nes" becomes "/roms/game.nes.sav".
    EXPECT_STREQ(launcher_model_native_save_path(m.get()), "/roms/game.nes.sav");
    EXPECT_EQ(launcher_model_native_save_path(nullptr), nullptr);
}

// One import attempt and its expected outcome. An expected size of 0 accepts a save of any length
// except an empty one. When the target is a folder, the import cannot replace it and the status
// must say that the old save was kept.
struct ImportCase {
    const char *name;
    std::string source_bytes;  // what the source file holds ("" = an empty file)
    bool same_file;
    uint64_t expected;
    bool target_is_folder;
    const char *status;
    const char *log;           // the stderr line ("" for none); %S source, %T target
    bool target_replaced;
};

std::string fill(std::string text, const std::string &source, const std::string &target) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"%S", source}, {"%T", target}}) {
        // Each search starts again at the beginning of the text, so the loop ends only because the
        // inserted paths do not contain the placeholder themselves.
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, value);
    }
    return text;
}

TEST(LauncherGameOptions, ImportSram) {
    const std::string old_save(8192, 'o');
    const ImportCase cases[] = {
        {"same file", "", true, 0, false, "That file is already the current save.", "", false},
        {"wrong size", std::string(100, 'n'), false, 8192, false,
         "Save import rejected: 100 bytes; expected 8192 native save bytes.",
         "[launcher:save-import] rejected source=\"%S\" target=\"%T\" bytes=100 expected=8192\n", false},
        {"empty, size expected", "", false, 8192, false,
         "Save import rejected: 0 bytes; expected 8192 native save bytes.",
         "[launcher:save-import] rejected source=\"%S\" target=\"%T\" bytes=0 expected=8192\n", false},
        {"empty, any size", "", false, 0, false, "Save import rejected: the file is empty or unreadable.",
         "[launcher:save-import] rejected source=\"%S\" target=\"%T\" bytes=0 expected=0\n", false},
        {"success", std::string(8192, 'n'), false, 8192, false, "Imported 8192 native save bytes.",
         "[launcher:save-import] imported source=\"%S\" target=\"%T\" bytes=8192\n", true},
        {"cannot replace", std::string(64, 'n'), false, 0, true,
         "Could not import the save; the existing save was kept.",
         "[launcher:save-import] failed source=\"%S\" target=\"%T\"\n", false},
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("import");
        const std::string target = dir / "game.sav";
        // In the same-file case both names are one path. The old save is then also the source, and
        // no other file is written.
        const std::string source = c.same_file ? target : dir / "new.sav";
        if (c.target_is_folder) {
            fs::create_directory(target);
            // The file inside keeps the folder from being empty, so a rename cannot replace it. It
            // also lets the checks below see that nothing in it was lost.
            spit(target + "/inside", "kept");
        } else {
            spit(target, old_save);
        }
        if (!c.same_file) spit(source, c.source_bytes);
        QarnLauncherCGameConfig game{};
        game.native_save_path = target.c_str();
        auto m = blank_model();
        m->game = &game;
        m->native_save_size = c.expected;
        // Only the import runs under capture, because the log is compared as a whole and must hold
        // one exact line or nothing.
        testing::internal::CaptureStderr();
        launcher_model_import_sram(m.get(), source.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(m->save_status, c.status);
        EXPECT_EQ(err, fill(c.log, source, target));
        if (c.target_is_folder) {
            EXPECT_TRUE(fs::is_directory(target));
            EXPECT_EQ(slurp(target + "/inside"), "kept");
        } else if (c.target_replaced) {
            EXPECT_EQ(slurp(target), c.source_bytes);
            // After a success the previous 8192 bytes must be in the backup, so an import can be
            // undone by hand.
            EXPECT_EQ(slurp(target + ".bak"), old_save);
        } else {
            EXPECT_EQ(slurp(target), old_save);
        }
    }
    // Nothing happens without a target or a source.
    auto m = blank_model();
    // This model has no game and thus no save path. The call must return before it sets a status.
    launcher_model_import_sram(m.get(), "/tmp/x");
    EXPECT_STREQ(m->save_status, "");
}

// The game's battery size follows each choice of ROM (asked only for a
// chosen one); the import then refuses a save of another size. Without the
// game's callback the model keeps the size it was given.
TEST(LauncherGameOptions, BatterySizeFollowsTheChosenRom) {
    ScratchDir dir("save-size");
    // The callback below looks for "battery" in the whole path, not just the file name, so the
    // name of the scratch folder must not contain that word.
    const std::string battery = dir / "battery.nes", plain = dir / "plain.nes", save = dir / "game.sav";
    spit(battery, "cartridge");
    spit(plain, "cartridge");
    // The lambda cannot capture, so the log of asked ROMs is static. It is cleared at the start
    // because a repeated run in the same process would otherwise see old entries.
    static std::vector<std::string> asked;
    asked.clear();
    QarnLauncherCGameConfig game{};
    game.native_save_path = save.c_str();
    game.native_save_size_fn = [](void *, const char *rom) -> uint64_t {
        asked.push_back(rom);
        return std::string(rom).find("battery") != std::string::npos ? 8192 : 0;
    };
    auto m = blank_model();
    m->game = &game;
    const struct {
        const std::string rom;
        uint64_t size;
    } steps[] = {{battery, 8192}, {plain, 0}, {battery, 8192}, {"", 0}};
    for (const auto &step : steps) {
        launcher_model_set_rom(m.get(), step.rom.c_str());
        EXPECT_EQ(m->native_save_size, step.size) << step.rom;
    }
    // Four steps give only three questions: clearing the ROM sets the size to 0 without asking the
    // game.
    EXPECT_EQ(asked, (std::vector<std::string>{battery, plain, battery}));
    // The last step left the size at 0, which would accept any save that is not empty. Choosing
    // the battery ROM again brings back 8192, so the 100-byte file must be refused.
    launcher_model_set_rom(m.get(), battery.c_str());
    spit(dir / "short.sav", std::string(100, 's'));
    testing::internal::CaptureStderr();
    launcher_model_import_sram(m.get(), (dir / "short.sav").c_str());
    // The captured text is dropped. The capture only keeps the expected rejection out of the test
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->save_status, "Save import rejected: 100 bytes; expected 8192 native save bytes.");
    EXPECT_FALSE(fs::exists(save));
    game.native_save_size_fn = nullptr;
    // 77 is an arbitrary size that nothing else here produces, so finding it afterwards shows that
    // the ROM change left it alone.
    m->native_save_size = 77;
    launcher_model_set_rom(m.get(), plain.c_str());
    EXPECT_EQ(m->native_save_size, 77u);
}

TEST(LauncherGameOptions, ClearSram) {
    ScratchDir dir("clear");
    QarnLauncherCGameConfig game{};
    auto m = blank_model();
    m->game = &game;
    const std::string save = dir / "game.sav";
    game.native_save_path = save.c_str();
    // Backup, then removal.
    spit(save, "battery");
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(slurp(save + ".bak"), "battery");
    // A missing save changes nothing (the old backup stays).
    launcher_model_clear_sram(m.get());
    // Had the second clear started its backup before looking for the save, the good copy from the
    // first clear would be lost.
    EXPECT_EQ(slurp(save + ".bak"), "battery");
    // An unopenable backup keeps the save.
    fs::remove(save + ".bak");
    // A folder under the backup's name makes it impossible to open the backup for writing. The
    // save must then stay, since removing it would destroy the only copy.
    fs::create_directory(save + ".bak");
    spit(save, "second");
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(slurp(save), "second");
    EXPECT_STREQ(m->save_status, "");
    // A name too long for its ".bak" in 600 bytes is left alone.
    std::string deep = dir.path + "/" + std::string(200, 'd');
    fs::create_directory(deep);
    deep += "/" + std::string(200, 'e');
    fs::create_directory(deep);
    // The last name fills the path up to 597 characters; with ".bak" that makes 601, too many for
    // 600 bytes even before the terminator. The two folders add 402 characters, so the scratch
    // path itself must be shorter than 194 or the subtraction would wrap around.
    const std::string longest = deep + "/" + std::string(597 - deep.size() - 1, 's');
    ASSERT_EQ(longest.size(), 597u);
    spit(longest, "long");
    game.native_save_path = longest.c_str();
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(slurp(longest), "long");
    EXPECT_FALSE(fs::exists(longest + ".bak"));
}

// The password row's description: a record file or a text file in dir.
struct PasswordGame {
    // The description points into the strings below, and the model points at the description. A
    // PasswordGame must therefore not be copied or moved while in use.
    QarnLauncherCGameConfig game{};
    std::string save, text;
    std::unique_ptr<LauncherModel> m = blank_model();
    PasswordGame(const ScratchDir &dir, bool record, int32_t offset = 0, int32_t size = 0)
        : save(dir / "sibling.sav"), text(dir / "password.txt") {
        if (record) {
            game.password_save_file = save.c_str();
            game.password_record_offset = offset;
            game.password_save_size = size;
        } else {
            game.password_file = text.c_str();
        }
        m->game = &game;
    }
};

// A password has twelve digits from 1 to 8. Dashes, spaces, tabs and line ends are skipped
// wherever they stand. A 0 or 9, a letter, an underscore, or one digit too many or too few refuses
// the whole text.
TEST(LauncherPassword, ParseTable) {
    struct Row {
        const char *text;
        bool ok;
    };
    const Row rows[] = {
        {"1234-5678-1234", true},     {"1234 5678 1234", true},   {"12\t34-56 78\r\n1234\n", true},
        {"123456781234", true},       {"1234-5678-1239", false},  {"1234-5678-1230", false},
        {"1234-5678-12345", false},   {"1234-5678-123", false},   {"", false},
        {"1234-5678-123a", false},    {"1234_5678_1234", false},
    };
    for (const Row &r : rows) {
        uint8_t digits[12];
        EXPECT_EQ(lm_password_parse(r.text, digits), r.ok) << r.text;
    }
    uint8_t digits[12];
    EXPECT_FALSE(lm_password_parse(nullptr, digits));
    ASSERT_TRUE(lm_password_parse("8765-4321-8765", digits));
    // The digits come out as numbers, 8 and not the character '8', which is also how the record
    // stores them.
    EXPECT_EQ(digits[0], 8);
    EXPECT_EQ(digits[11], 5);
}

TEST(LauncherPassword, RecordAndReload) {
    ScratchDir dir("password");
    PasswordGame p(dir, true);
    launcher_model_password_commit(p.m.get(), "1234-5678-1234");
    const auto bytes = slurp_bytes(p.save);
    ASSERT_EQ(bytes.size(), 2048u);  // the default size, record at offset 0
    // The 22 bytes are the eight-byte tag with its zero, a byte of 1, the twelve digits and a
    // check byte at index 21.
    const uint8_t expected[22] = {'V', 'L', 'X', 'P', 'A', 'S', 'S', 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 0x56};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 22), 0);
    EXPECT_TRUE(std::all_of(bytes.begin() + 22, bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_STREQ(p.m->password_text, "1234-5678-1234");
    // Refused texts write nothing; the reload shows what is stored.
    for (const char *bad : {"1234-5678-1239", "", "1111-2222-3333-4"}) {
        launcher_model_password_commit(p.m.get(), bad);
        // The file is compared byte for byte after each refused text, and the shown password must
        // return to the stored one rather than keep the bad input.
        EXPECT_EQ(slurp_bytes(p.save), bytes) << bad;
        EXPECT_STREQ(p.m->password_text, "1234-5678-1234");
    }
    launcher_model_password_commit(p.m.get(), nullptr);
    EXPECT_EQ(slurp_bytes(p.save), bytes);
    // A damaged check byte reloads as empty.
    auto damaged = bytes;
    // Flipping a single bit of the check byte leaves tag and digits intact, so only the check
    // itself can reject the record.
    damaged[21] ^= 1;
    spit_bytes(p.save, damaged);
    launcher_model_password_reload(p.m.get());
    EXPECT_STREQ(p.m->password_text, "");
}

// The file must reach at least the end of the record, and a new file also gets its full size. For
// offset 2030 and 1000 existing bytes, the record ends at 2030 + 22 = 2052, which becomes the new
// length.
TEST(LauncherPassword, OffsetsAndExistingFiles) {
    struct Row {
        int32_t offset, size;
        size_t existing;   // bytes of 0xAB already there (0: no file)
        size_t length;     // the file's length after
    };
    const Row rows[] = {
        {4000, 0, 0, 4022},      // past the default size: offset + 22
        {100, 0, 0, 2048},       // a missing file is created at the default size
        {0, 512, 0, 512},
        {4000, 0, 5000, 5000},   // a longer file keeps its length
        {2030, 0, 1000, 2052},   // a shorter file grows with zeros
        {-7, 0, 0, 2048},        // a negative offset counts as 0
    };
    for (const Row &r : rows) {
        ScratchDir dir("password-offsets");
        PasswordGame p(dir, true, r.offset, r.size);
        if (r.existing) spit_bytes(p.save, std::vector<uint8_t>(r.existing, 0xAB));
        launcher_model_password_commit(p.m.get(), "8888 1111 2222");
        const auto bytes = slurp_bytes(p.save);
        ASSERT_EQ(bytes.size(), r.length) << r.offset;
        const size_t at = r.offset < 0 ? 0 : size_t(r.offset);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The record is skipped here and every other byte must be unchanged. In the row with
            // offset 2030, bytes 0 to 999 stay 0xAB and the gap from 1000 to 2029 is filled with
            // zeros.
            if (i >= at && i < at + 22) continue;
            const uint8_t was = i < r.existing ? 0xAB : 0;
            ASSERT_EQ(bytes[i], was) << "offset " << r.offset << " byte " << i;
        }
        // Eight bytes are compared, so the zero after the seven letters is checked as well.
        EXPECT_EQ(std::memcmp(bytes.data() + at, "VLXPASS", 8), 0);
        // The text went in with spaces and is shown with dashes, because it is rebuilt from the
        // stored digits.
        EXPECT_STREQ(p.m->password_text, "8888-1111-2222");
    }
}

TEST(LauncherPassword, ShortWriteKeepsTheOldFile) {
    ScratchDir dir("password-short");
    // Offset 4000 gives a file of 4022 bytes, well over the limit of 1000 in the child, so
    // rewriting it cannot finish there.
    PasswordGame p(dir, true, 4000);
    launcher_model_password_commit(p.m.get(), "1111-2222-3333");
    const auto before = slurp_bytes(p.save);
    ASSERT_EQ(before.size(), 4022u);
    const ChildExit r = run_timed(
        [&] {
            // Without this the signal would end the child at the first write over the limit, and
            // the failure path of the commit would not be tested.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            launcher_model_password_commit(p.m.get(), "4444-5555-6666");
            // After the failed commit the model must show the password that is still on disk, not
            // the one just typed. Exit code 3 reports that it does not, and 2 that the limit could
            // not be set.
            return std::strcmp(p.m->password_text, "1111-2222-3333") == 0 ? 0 : 3;
        },
        dir / "out.txt", dir / "err.txt", 20);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp_bytes(p.save), before);
    size_t entries = 0;
    // Only names that begin like the save file are counted, because the child's two output files
    // are in the same folder.
    for (const auto &e : fs::directory_iterator(dir.path)) entries += e.path().filename().string().rfind("sibling", 0) == 0;
    EXPECT_EQ(entries, 1u);  // no temporary file left beside it
    launcher_model_password_reload(p.m.get());
    EXPECT_STREQ(p.m->password_text, "1111-2222-3333");
}

// In this mode the text is free: it is not checked for digits or length as the record is. One line
// is stored, and a null text is written as an empty line.
TEST(LauncherPassword, TextFile) {
    ScratchDir dir("password-text");
    PasswordGame p(dir, false);
    launcher_model_password_reload(p.m.get());
    EXPECT_STREQ(p.m->password_text, "");  // missing file
    launcher_model_password_commit(p.m.get(), "any text 9");
    EXPECT_EQ(slurp(p.text), "any text 9\n");
    EXPECT_STREQ(p.m->password_text, "any text 9");
    launcher_model_password_commit(p.m.get(), nullptr);
    EXPECT_EQ(slurp(p.text), "\n");
    // Only the first line is shown, without its line end and with every carriage return before it
    // removed. A missing final newline does no harm, and 200 characters are cut to 127.
    struct Row {
        std::string file, shown;
    };
    const Row rows[] = {
        {"first\r\nsecond\n", "first"},
        {"no newline", "no newline"},
        {"ends\r\r\n", "ends"},
        {std::string(200, 'x') + "\n", std::string(127, 'x')},
    };
    for (const Row &r : rows) {
        spit(p.text, r.file);
        launcher_model_password_reload(p.m.get());
        EXPECT_EQ(p.m->password_text, r.shown);
    }
    // A folder where the text file should be: nothing is written.
    ScratchDir other("password-text-dir");
    PasswordGame q(other, false);
    fs::create_directory(q.text);
    launcher_model_password_commit(q.m.get(), "x");
    EXPECT_TRUE(fs::is_directory(q.text));
    // The commit could not store "x", so the row must not show it as if it had been saved.
    EXPECT_STREQ(q.m->password_text, "");
}

// The flags live in one of two places. If the game holds the bindings, the settings fields change;
// if not, the [zapper] section of keybinds.ini is rewritten.
TEST(LauncherZapper, TogglesByWhereBindingsLive) {
    // Without the offer nothing changes.
    auto m = blank_model();
    m->zapper_crosshair = 1;
    launcher_model_toggle_zapper_crosshair(m.get());
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->zapper_crosshair, 1);
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->settings.zapper_crosshair, 0);
    // The game holds the bindings: the settings fields.
    m->zapper_offered = 1;
    m->keybinds_backed = 1;
    launcher_model_toggle_zapper_crosshair(m.get());
    // The crosshair was on, so the toggle turns it off. In the settings "off" is stored as -1,
    // distinct from the 0 the field had before, and "on" is stored as 1.
    EXPECT_EQ(m->settings.zapper_crosshair, -1);
    launcher_model_toggle_zapper_crosshair(m.get());
    EXPECT_EQ(m->settings.zapper_crosshair, 1);
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->settings.zapper_mouse, 1);
    // Otherwise keybinds.ini's [zapper] gets both flags.
    ScratchDir dir("zapper");
    const std::string path = dir / "keybinds.ini";
    spit(path, "[player1]\na = Space\n");
    // This sets the bindings file for the whole process, so the toggles below find it without
    // being given a path.
    launcher_binds_load(nullptr, nullptr, path.c_str());
    auto n = blank_model();
    n->zapper_offered = 1;
    n->zapper_crosshair = 1;
    launcher_model_toggle_zapper_mouse(n.get());
    // -5 is not a value either flag can have, so the results below must have been read from the
    // file.
    int32_t mouse = -5, crosshair = -5;
    qui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    // Only the mouse was toggled, yet the crosshair is stored too, taken from the model's value of
    // 1. In the file "off" is 0, not -1 as in the settings.
    EXPECT_EQ(crosshair, 1);
    launcher_model_toggle_zapper_crosshair(n.get());
    qui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // Rewriting the [zapper] section must leave the player's key bindings in the same file alone.
    EXPECT_NE(slurp(path).find("a = Space"), std::string::npos);
    EXPECT_EQ(n->settings.zapper_mouse, 0);
    // The scratch folder disappears at the end of the test, so the process-wide path is reset to
    // keep later tests from using a deleted file.
    launcher_binds_load(nullptr, nullptr, nullptr);
}

}  // namespace

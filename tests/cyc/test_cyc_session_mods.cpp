// The session glue in a build with translated-code identity words: mod
// catalog and commit at start with their messages, the hook-validation
// refusal, the game's options applied once per start, a data payload that
// would change translated code, and the identity in save states. The game's
// host contract is a test double; the mod runtime is the real one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cyc/cyc_host.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/nes_mod.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "tests/child_process.h"
#include "tests/cyc/fake_native.h"
#include "tests/cyc/host_run.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"

// ---- The game's host contract, as a double ------------------------------------------

std::vector<std::string> g_game_calls;

// Writes the call to g_game_calls as "option NAME" or "option NAME VALUE" and then gives its
// verdict. The value "bad" is refused, and a null value, as a plain flag has, is accepted. Because
// the record comes before the verdict, a refused option still shows in the log.
bool take_option(void *, const char *name, const char *value) {
    g_game_calls.push_back(std::string("option ") + name + (value ? std::string(" ") + value : ""));
    return !value || std::strcmp(value, "bad") != 0;
}
void power_on(void *) { g_game_calls.push_back("power_on"); }

// The middle number tells whether the option takes a value: --speed at the end of the command line
// is refused with "needs a value", while --coop stands alone.
const cyc_host_option OPTIONS[] = {{"--coop", 0, "two players"}, {"--speed", 1, "game speed"}};
// The table starts zeroed, so members not set here stay null or 0. option_count has to follow the
// length of OPTIONS by hand.
cyc_host_extras_table make_extras() {
    cyc_host_extras_table t{};
    t.power_on = power_on;
    t.options = OPTIONS;
    t.option_count = 2;
    t.option = take_option;
    return t;
}
const cyc_host_extras_table EXTRAS = make_extras();
const cyc_host_extras_table *cyc_host_extras() { return &EXTRAS; }

namespace {

// Nothing sets this back to zero, so the absolute counts in CatalogAndCommitAtStart hold only if
// no reset was counted earlier in the process.
int g_resets = 0;
void on_reset() { ++g_resets; }

// g_dir refers into g_scratch and must stay below it, since both are built in the order they are
// declared.
ScratchDir g_scratch("mods");
const std::string &g_dir = g_scratch.path;

// Writes a small mapper 0 image with two 16 KiB program banks and returns its path. The program is
// SEI at $8000 followed by JMP $8001, which jumps to itself, so it runs for as many frames as a
// test asks. The vectors go into bank 1 because the CPU reads them from the top of the address
// space.
std::string rom_path() {
    ines::Builder b = ines::Builder::ines(0, 2, 1);
    b.code(0, 0x8000, {0x78, 0x4C, 0x01, 0x80});
    b.vectors(1, 0x8000, 0x8000, 0x8000);
    std::vector<u8> bytes = b.bytes();
    const std::string path = g_dir + "/game.nes";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and the path can be opened as soon as it is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Clears the log first, so g_game_calls afterwards holds the calls of this run alone. A direct
// cyc_session_start() does not pass here and appends to the log.
HostRun host(std::vector<std::string> args) {
    g_game_calls.clear();
    return host_run(std::move(args));
}

// The mods target identity of the test image: the CRC-32 after its header.
std::string g_target;
// Skips the 16-byte iNES header and formats the CRC-32 of the rest as eight lower-case hex digits;
// hex has a ninth byte for the terminator. The result points into g_target, which is global
// because cyc_native_mods_target goes on using the pointer after this returns. The next call
// overwrites it.
const char *identity_of(const std::string &rom) {
    std::ifstream in(rom, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), {});
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", nes_crc32(bytes.data() + 16, bytes.size() - 16));
    g_target = hex;
    return g_target.c_str();
}

TEST(SessionMods, CatalogAndCommitAtStart) {
    const std::string rom = rom_path();
    cyc_native_mods_target = identity_of(rom);
    // Registered before the run so that the activation during the start is already counted.
    ASSERT_EQ(nes_mod_register_reset_callback(on_reset), 1);
    HostRun r = host({"--headless", "--frames", "1", "--mods-root", g_dir + "/mods", rom});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(cyc_session_mods_enabled());
    EXPECT_NE(cyc_session_mods_provider(), nullptr);
    // The test creates no folder under the mods root, so this one comes from opening the catalog.
    EXPECT_TRUE(std::filesystem::is_directory(g_dir + "/mods/packages"));
    EXPECT_EQ(g_resets, 1);  // the activation ran once
    EXPECT_EQ(cyc_session_mods_revision, 1u);
    // Reapplying runs the activation again and raises the revision with it, so both counters go
    // from 1 to 2. The explicit start below brings the resets to 3.
    EXPECT_TRUE(cyc_session_mods_reapply());
    EXPECT_EQ(g_resets, 2);
    EXPECT_EQ(cyc_session_mods_revision, 2u);
    char error[512];
    EXPECT_TRUE(cyc_session_mods_start(rom.c_str(), true, error, sizeof error)) << error;
    EXPECT_EQ(g_resets, 3);
}

TEST(SessionMods, CommitFailureEndsTheStart) {
    const std::string rom = rom_path();
    // Eight hex digits are a well-formed identity, so the catalog opens and the mismatch with the
    // ROM comes out at the commit. That is why the message starts with "mods:" and not with
    // "cannot read the mod catalog".
    cyc_native_mods_target = "0123abcd";  // a catalog made for another image
    HostRun r = host({"--headless", "--frames", "1", "--mods-root", g_dir + "/mods", rom});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "mods: The selected ROM does not match this mod catalog target.\n");
}

TEST(SessionMods, CatalogFailureEndsTheStart) {
    const std::string rom = rom_path();
    // This is no identity at all, so the start already ends while opening the catalog, and neither
    // the enabled flag nor the provider is left set.
    cyc_native_mods_target = "XYZ";
    HostRun r = host({"--headless", "--mods-root", g_dir + "/mods", rom});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot read the mod catalog " + g_dir + "/mods: invalid NES mod target identity\n");
    EXPECT_FALSE(cyc_session_mods_enabled());
    EXPECT_EQ(cyc_session_mods_provider(), nullptr);
    // Without --mods-root nothing is opened or committed.
    r = host({"--headless", "--frames", "1", rom});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(cyc_session_mods_enabled());
}

TEST(SessionMods, NoIdentityMeansNoCatalog) {
    cyc_native_mods_target = nullptr;
    // Starts with text in it, so the empty string checked below proves that a successful init
    // clears the buffer.
    char error[64] = "x";
    EXPECT_TRUE(cyc_session_mods_init("/nowhere", error, sizeof error));
    EXPECT_STREQ(error, "");
    EXPECT_FALSE(cyc_session_mods_enabled());
    EXPECT_FALSE(std::filesystem::exists("/nowhere"));
}

TEST(SessionMods, HookValidationRefusal) {
    // A global of the test double that later starts in this process would also see, hence the
    // reset to true at the end of the test.
    fake_native_hooks_valid = false;
    HostRun r = host({"--headless", "--frames", "1", rom_path()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "[cyc hooks] a mod plugin is registered for a hook site this program does not declare; fix game.toml "
              "[[mod_function_hook]] or the plugin\n");
    // An empty log shows that the refusal comes before the game's options and its power_on
    // callback.
    EXPECT_TRUE(g_game_calls.empty());
    fake_native_hooks_valid = true;
}

TEST(SessionMods, GameOptionsAppliedOncePerStart) {
    const std::string rom = rom_path();
    // The options stand after the ROM path and --speed is given twice. Each one is passed on in
    // command-line order, without merging the repeated one, and power_on follows the last.
    HostRun r = host({"--headless", "--frames", "1", rom, "--speed", "3", "--coop", "--speed", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(g_game_calls,
              (std::vector<std::string>{"option --speed 3", "option --coop", "option --speed 4", "power_on"}));
    // A second start in the process applies them again, once.
    ASSERT_TRUE(cyc_session_start());
    // The log was not cleared in between: four entries from the run through host() and four more
    // from this start make 8.
    EXPECT_EQ(g_game_calls.size(), 8u);

    r = host({"--headless", rom, "--speed", "bad"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--speed: invalid value bad\n");
    // The refused value was offered to the game once, and the start ended before power_on.
    EXPECT_EQ(g_game_calls, (std::vector<std::string>{"option --speed bad"}));
    r = host({"--headless", rom, "--speed"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--speed needs a value\n");
    r = host({"--headless", rom, "--fast"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "unknown argument: --fast\n");
}

TEST(SessionMods, DataPayloadRefusesTranslatedCode) {
    const std::string rom = rom_path();
    std::ifstream in(rom, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(cyc_load_ines(image.data(), image.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    // Makes the first 0x100 program bytes count as translated code. Offset 0x0FF is then the last
    // code byte and 0x100 the first data byte, so the two edits below test both sides of the
    // border.
    fake_native_code_bytes = 0x100;
    // Called with null and 0, the copy function returns the size needed; the second call fills the
    // buffer.
    std::vector<u8> p(cyc_mod_copy_cart_payload(nullptr, 0));
    cyc_mod_copy_cart_payload(p.data(), p.size());
    std::vector<u8> code = p, data = p;
    code[0x0FF] ^= 1;
    data[0x100] ^= 1;
    EXPECT_FALSE(cyc_mod_apply_cart_data_payload(code.data(), code.size()));
    // The refusal must be complete: the byte keeps its old value and the modified flag stays 0.
    EXPECT_EQ(hw_cart.prg_data[0x0FF], p[0x0FF]);
    EXPECT_EQ(hw_prg_data_modified, 0);
    EXPECT_TRUE(cyc_mod_apply_cart_data_payload(data.data(), data.size()));
    EXPECT_EQ(hw_prg_data_modified, 1);
    // The guarded form falls back to the full apply for a code change.
    EXPECT_TRUE(cyc_mod_apply_cart_payload_guarded(data.data(), code.data(), code.size()));
    EXPECT_EQ(hw_cart.prg_data[0x0FF], code[0x0FF]);
    // Back to no translated bytes, so later tests in this process are not affected.
    fake_native_code_bytes = 0;
}

TEST(SessionMods, SaveStateCarriesTheIdentity) {
    cyc_native_program_name = "vl2";
    const std::string rom = rom_path();
    std::ifstream in(rom, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(cyc_load_ines(image.data(), image.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_run_frame();
    void *state = nullptr;
    size_t length = 0;
    char error[256];
    ASSERT_TRUE(cyc_state_save(&state, &length, error, sizeof error));
    // The save hands over a heap block that the caller has to release with free, so the bytes are
    // copied out first.
    std::vector<u8> v(static_cast<u8 *>(state), static_cast<u8 *>(state) + length);
    std::free(state);
    u32 cart, name;
    // In the header, offset 16 holds the cartridge hash and offset 24 the CRC-32 of the program
    // name. The name is hashed without its terminator, so "vl2" gives 3 bytes.
    std::memcpy(&cart, v.data() + 16, 4);
    std::memcpy(&name, v.data() + 24, 4);
    EXPECT_EQ(cart, 0x5EED0001u);
    EXPECT_EQ(name, nes_crc32(reinterpret_cast<const u8 *>("vl2"), 3));
    EXPECT_TRUE(cyc_state_load(v.data(), v.size(), error, sizeof error)) << error;
    cyc_native_program_name = "vl2b";
    EXPECT_FALSE(cyc_state_load(v.data(), v.size(), error, sizeof error));
    EXPECT_STREQ(error, "save state of another program");
    // The name matches again, which leaves the changed cartridge hash as the one reason for the
    // next refusal.
    cyc_native_program_name = "vl2";
    cyc_native_cart_hash = 7;
    EXPECT_FALSE(cyc_state_load(v.data(), v.size(), error, sizeof error));
    EXPECT_STREQ(error, "save state of another program");
}

// Isolated scopes suspend the hook sites.
TEST(SessionMods, ScopesSuspendHookSites) {
    const std::string rom = rom_path();
    std::ifstream in(rom, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(cyc_load_ines(image.data(), image.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_EQ(fake_native_suspends, 1);
    // The permission belongs to the open scope: ending the scope clears it, so the next scope
    // starts without it.
    cyc_mod_allow_isolated_hooks(true);
    EXPECT_EQ(cyc_mod_isolated_hooks_allowed, 1);
    cyc_mod_isolate_end();
    EXPECT_EQ(cyc_mod_isolated_hooks_allowed, 0);
}

// The catalog's files replaced by a folder, nothing, an empty file or a FIFO
// without a writer: each start ends with the catalog's message or goes on
// without the package (a broken one is named on stderr), in a child under a
// time-out (a FIFO must not hang it).
TEST(SessionMods, CatalogFilesThatAreNotFiles) {
    const std::string rom = rom_path();
    cyc_native_mods_target = identity_of(rom);
    struct Case {
        const char *file;  // below the mods root
        const char *kind;
        int code;
        const char *message;  // code 2: after "cannot read the mod catalog ROOT: "; 0: why it is left out
    };
    // A folder, a FIFO or nothing in place of the manifest leaves the package out silently. An
    // empty manifest is a regular file and gets read, so its missing fields are named. For
    // state.toml, missing and empty both mean a fresh state, while something that is there but
    // cannot be read as a file ends the start with code 2.
    const Case cases[] = {
        // A version folder without a regular manifest is not a package.
        {"packages/pkg/1.0/manifest.toml", "folder", 0, nullptr},
        {"packages/pkg/1.0/manifest.toml", "missing", 0, nullptr},
        {"packages/pkg/1.0/manifest.toml", "empty", 0, "manifest is missing required package fields"},
        {"packages/pkg/1.0/manifest.toml", "fifo", 0, nullptr},
        {"state.toml", "folder", 2, "cannot read mod state"},
        {"state.toml", "missing", 0, nullptr},
        {"state.toml", "empty", 0, nullptr},
        {"state.toml", "fifo", 2, "cannot read mod state"},
    };
    // Numbers the roots, so each case gets a folder of its own and cannot see what an earlier one
    // put there.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.kind);
        const std::string root = g_dir + "/catalog-" + std::to_string(n++);
        const std::string path = root + "/" + c.file;
        // Only the parent folder is made here. For the kind "missing" that is the whole setup, as
        // none of the branches below applies.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string kind = c.kind;
        if (kind == "folder") std::filesystem::create_directory(path);
        if (kind == "empty") std::ofstream(path).flush();
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        std::vector<std::string> args{"vorlen2", "--headless", "--frames", "1", "--mods-root", root, rom};
        const ChildExit r = run_timed(
            [&] {
                // The pointers lead into the strings of args, which must stay unchanged while
                // host_main runs. The closing null follows the convention for main's argv.
                std::vector<char *> argv;
                for (auto &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                // Clears what starts in earlier tests left in the session, so the case begins like
                // a new process.
                cyc_session_reset_for_test();
                return host_main(static_cast<int>(args.size()), argv.data());
            },
            g_dir + "/out.txt", g_dir + "/err.txt", 60);
        // Checked first, because the exit code of a child stopped by the time-out or a signal says
        // nothing about the catalog.
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Without a message stderr must be empty. With code 2 the text names the root and the
        // reason; with code 0 it names the package file that was left out and why.
        const std::string expected =
            !c.message ? std::string()
            : c.code   ? "cannot read the mod catalog " + root + ": " + c.message + "\n"
                       : std::string("[Mods] mod package left out: ") + c.file + ": " + c.message + "\n";
        EXPECT_EQ(r.err, expected);
    }
}

}  // namespace

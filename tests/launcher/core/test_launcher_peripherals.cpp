// Peripherals on descriptions and profiles of the tests' own: host cards and
// memory-card images (with a formatter double), card tabs, the multitap, pak
// ports and kinds, Transfer Pak files, stylus and solar sensor, and the PLAY
// gate's media-slot, Transfer Pak and host-card steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_peripherals.h"
#include "tests/launcher/core/launcher_disc_fixture.h"

// The formatter double: 0 with a file written, or -1.
int g_format_answer = 0;
// Paths handed to the formatter, including those of refused calls, as the path is noted before the
// answer is looked at.
std::vector<std::string> g_formatted;
// Defined with C linkage under the name that the launcher calls, so the linker binds the launcher
// to this double.
extern "C" int32_t qarnui_memcard_format_file(const char *path) {
    g_formatted.push_back(path);
    if (g_format_answer != 0) return -1;
    // 131072 bytes, or 128 KiB, is the size of a PlayStation memory-card image.
    spit(path, std::string(131072, '\0'));
    return 0;
}

namespace {

// The host-card table's double.
struct HostDouble {
    // Answer 0 accepts and anything else refuses. The messages are handed over in both cases.
    int select_answer = 0, create_answer = 0, inspect_answer = 0;
    std::string select_message, create_message;
    QarnLauncherCHostCardInfo info{};
    // One line per call with its name, slot and path, which lets a test check the order as well.
    std::vector<std::string> calls;
};
// Shared by the three callbacks and reset in SetUp, so no test sees answers or calls of another.
HostDouble g_host;

int host_select(void *user, int32_t slot, const char *path, char *message, int32_t size) {
    // The user pointer has to come back unchanged from the table to the callback.
    EXPECT_STREQ(static_cast<const char *>(user), "host");
    g_host.calls.push_back("select " + std::to_string(slot) + " " + path);
    // snprintf cuts the text to the size given by the launcher and ends it with a zero. The long
    // message of the selection test relies on that.
    std::snprintf(message, size_t(size), "%s", g_host.select_message.c_str());
    return g_host.select_answer;
}
int host_create(void *, int32_t slot, const char *path, char *message, int32_t size) {
    g_host.calls.push_back("create " + std::to_string(slot) + " " + path);
    std::snprintf(message, size_t(size), "%s", g_host.create_message.c_str());
    return g_host.create_answer;
}
// Hands over the info even when the answer is a failure. A launcher that stored it without looking
// at the answer would be caught by the last row of the inspection table.
int host_inspect(void *, int32_t slot, const char *path, QarnLauncherCHostCardInfo *info) {
    g_host.calls.push_back("inspect " + std::to_string(slot) + " " + path);
    *info = g_host.info;
    return g_host.inspect_answer;
}

QarnLauncherCMemcardProbe g_probe{};
// 1 means that the image could be read. With 0 the contents of the probe must not be used,
// although they are handed over all the same.
int g_probe_answer = 1;
int memcard_probe(const char *, QarnLauncherCMemcardProbe *out) {
    *out = g_probe;
    return g_probe_answer;
}

// Transfer Pak check: refuses a cartridge named "bad", a save named "bad".
int tpak_check(const char *rom, const char *save, QarnLauncherCPakCartridgeInfo *out) {
    // The launcher has to clear the error field before it asks.
    EXPECT_EQ(out->error, 0);
    std::snprintf(out->title, sizeof out->title, "GB GAME");
    // The search covers the whole path, so files meant to be accepted must not have "bad" anywhere
    // in theirs.
    out->error = std::strstr(rom, "bad") != nullptr;
    // The save may be null, when a cartridge is checked before a save has been chosen.
    out->warning = save && std::strstr(save, "bad") != nullptr;
    // Only a refused save gets a text. A refused cartridge leaves it empty, which makes the
    // launcher use its own wording.
    if (out->warning) std::snprintf(out->message, sizeof out->message, "The save belongs to another game.");
    // Returns 1 even for refused files: the check itself worked, and its verdict is in the fields.
    return 1;
}

// Connects the doubles to a game description and puts the global state back around each test. The
// host table is built here, but a test has to attach it to the game itself.
struct PeripheralFixture : DiscFixture {
    QarnLauncherCHostCardSlot slots[2]{};
    QarnLauncherCHostCards host{};
    // A copy that belongs to the fixture, so that kind and flags can be changed without touching
    // the built-in profile.
    LauncherSystemProfile profile{};

    void SetUp() override {
        DiscFixture::SetUp();
        g_host = HostDouble{};
        g_host.info.ok = 1;
        host.slots = slots;
        host.slot_count = 2;
        // The field is a plain void pointer, hence the cast. The doubles only read the text.
        host.user = const_cast<char *>("host");
        host.select = host_select;
        host.create = host_create;
        host.inspect = host_inspect;
        host.switchable = 1;
        profile = kSystemProfileZad;
        g_format_answer = 0;
        g_formatted.clear();
        g_probe = QarnLauncherCMemcardProbe{};
        g_probe_answer = 1;
        // This setting belongs to the process and not to the model, so an earlier test could have
        // left it behind.
        qarn_launcher_set_n64_pak_options(0, nullptr);
    }
    void TearDown() override {
        // Some tests pass an array from their own stack. The pointer must be dropped before
        // another test can follow it.
        qarn_launcher_set_n64_pak_options(0, nullptr);
        DiscFixture::TearDown();
    }
    // A model on the fixture's own profile (card kind, flags).
    LauncherModel &with_profile(int card_kind, uint32_t flags, const char *rom = nullptr) {
        // init comes first because the profile is put on the finished model. The model points at
        // the fixture's copy, so the next call changes the profile under an earlier model too.
        LauncherModel &m = init(rom);
        profile.card_kind = card_kind;
        profile.flags = flags;
        m.system_profile = &profile;
        return m;
    }
};

// Each row selects or creates one card and checks the message, the stored path and the inspection
// mark. A refusal must leave the old path in place. Three slots count as a broken table, so even
// slot 0 is then refused.
TEST_F(PeripheralFixture, HostCardSelection) {
    game.host_cards = &host;
    const std::string long_path(600, 'p');
    struct Case {
        const char *what;
        int slot_count;
        bool locked, create, has_create;
        std::string path;
        int select_answer, create_answer;
        std::string select_message, create_message;
        int slot;
        int result;
        std::string message;
    };
    const std::string long_message(300, 'm');
    const Case cases[] = {
        {"accepted", 2, false, false, true, "/cards/a.mcd", 0, 0, "", "", 1, 1, ""},
        {"slot beyond the table", 1, false, false, true, "/cards/a.mcd", 0, 0, "", "", 1, 0,
         "Host memory-card paths are unavailable."},
        {"bad slot count", 3, false, false, true, "/cards/a.mcd", 0, 0, "", "", 0, 0,
         "Host memory-card paths are unavailable."},
        {"locked", 2, true, false, true, "/cards/a.mcd", 0, 0, "", "", 0, 0,
         "Close the game before changing memory cards."},
        {"600 characters", 2, false, false, true, long_path, 0, 0, "", "", 0, 0, "The memory-card path is too long."},
        {"create unavailable", 2, false, true, false, "/cards/a.mcd", 0, 0, "", "", 0, 0,
         "Creating memory cards is unavailable."},
        {"create with an empty path", 2, false, true, true, "", 0, 0, "", "", 0, 0,
         "Creating memory cards is unavailable."},
        {"create refused", 2, false, true, true, "/cards/a.mcd", 0, 1, "", "Disk full.", 0, 0, "Disk full."},
        {"created", 2, false, true, true, "/cards/new.mcd", 0, 0, "", "", 0, 1, ""},
        {"refused without a text", 2, false, false, true, "/cards/a.mcd", 1, 0, "", "", 0, 0,
         "The host rejected this memory card."},
        {"refused, long text", 2, false, false, true, "/cards/a.mcd", 1, 0, long_message, "", 0, 0,
         std::string(255, 'm')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.slot_count = c.slot_count;
        // A table without the create function must lead to a message, not to a call.
        host.create = c.has_create ? host_create : nullptr;
        LauncherModel &m = with_profile(3, 0);
        m.cards_locked = c.locked;
        // An older choice that has to survive the refused rows.
        safe_copy(m.settings.memcard_path[c.slot], "/cards/old.mcd");
        g_host.select_answer = c.select_answer;
        g_host.create_answer = c.create_answer;
        g_host.select_message = c.select_message;
        g_host.create_message = c.create_message;
        // The log starts empty here, so its first entry belongs to the call under test.
        g_host.calls.clear();
        if (c.create)
            launcher_model_new_memcard(&m, c.slot, c.path.c_str());
        else
            launcher_model_set_memcard_path(&m, c.slot, c.path.c_str());
        // A missing model must be answered with 0.
        EXPECT_EQ(launcher_model_select_card_path(nullptr, 0, "x", 0), 0);
        // For the row with 300 characters the expected text has 255, so it is cut to the field and
        // still ended with a zero.
        EXPECT_EQ(std::string(m.card_message[c.slot]), c.message);
        EXPECT_EQ(std::string(m.settings.memcard_path[c.slot]), c.result ? c.path : "/cards/old.mcd");
        // The card is inspected after it has been accepted and not before.
        EXPECT_EQ(m.host_card_inspected[c.slot], c.result);
        // Host cards are created through the table; the image formatter has no part in them.
        EXPECT_TRUE(g_formatted.empty());
        if (c.result && c.create) {
            // Creating goes before any other call, as the file has to exist before it can be
            // selected.
            EXPECT_EQ(g_host.calls.front(), "create 0 /cards/new.mcd");
        }
    }
}

TEST_F(PeripheralFixture, HostCardInspectionSwitchesAndBlocking) {
    game.host_cards = &host;
    // The first four numbers are what the game answers, the last four what the model must hold.
    // The ok field becomes 0 or 1, a negative total becomes 0, and used is kept between 0 and
    // total: 12 of 10 becomes 10, and 2 of -3 becomes 0 of 0. A failed inspection leaves
    // everything at 0.
    struct Inspect {
        int answer, ok, total, used;
        int inspected, ok_after, total_after, used_after;
    } inspections[] = {
        {0, 5, 15, 3, 1, 1, 15, 3},
        {0, 1, -3, 2, 1, 1, 0, 0},
        {0, 0, 10, 12, 1, 0, 10, 10},
        {0, 1, 10, -1, 1, 1, 10, 0},
        {1, 1, 10, 1, 0, 0, 0, 0},
    };
    for (const Inspect &i : inspections) {
        LauncherModel &m = with_profile(3, 0);
        g_host.inspect_answer = i.answer;
        g_host.info = QarnLauncherCHostCardInfo{};
        g_host.info.ok = i.ok;
        g_host.info.total = i.total;
        g_host.info.used = i.used;
        // Fills the text to its last byte with no terminator. The model has to set one itself,
        // which leaves 159 characters.
        std::memset(g_host.info.message, 'x', sizeof g_host.info.message);
        launcher_model_set_memcard_path(&m, 0, "/cards/a.mcd");
        EXPECT_EQ(m.host_card_inspected[0], i.inspected);
        EXPECT_EQ(m.host_card_info[0].ok, i.ok_after);
        EXPECT_EQ(m.host_card_info[0].total, i.total_after);
        EXPECT_EQ(m.host_card_info[0].used, i.used_after);
        EXPECT_EQ(std::strlen(m.host_card_info[0].message), i.inspected ? 159u : 0u);
    }

    // Switches and the blocking slot.
    g_host.inspect_answer = 0;
    g_host.info = QarnLauncherCHostCardInfo{};  // ok 0: unusable
    LauncherModel &m = with_profile(3, 0);
    EXPECT_EQ(launcher_model_host_card_slot_count(&m), 2);
    EXPECT_TRUE(launcher_model_host_card_has_switch(&m));
    // A slot without a path blocks nothing, even though an inspection would report an unusable
    // card.
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), -1);
    // The host accepts the path, so it is stored, but the inspection finds the card unusable. That
    // blocks the start until the card is changed or switched off.
    launcher_model_set_memcard_path(&m, 1, "/cards/b.mcd");
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), 1);
    // A card that is switched off is not needed for the start and stops blocking.
    launcher_model_toggle_host_card(&m, 1);
    EXPECT_FALSE(launcher_model_host_card_enabled(&m, 1));
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), -1);
    m.cards_locked = 1;
    // While the cards are locked the switch does not move.
    launcher_model_toggle_host_card(&m, 1);
    EXPECT_FALSE(launcher_model_host_card_enabled(&m, 1));
    m.cards_locked = 0;
    launcher_model_toggle_host_card(&m, 1);
    EXPECT_TRUE(launcher_model_host_card_enabled(&m, 1));
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), 1);
    m.cards_locked = 1;
    // A locked model reports no blocking slot, although the card is on and still unusable.
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), -1);
    m.cards_locked = 0;
    // Without a switch every slot counts as on.
    host.switchable = 0;
    // Even a stored 0 counts as on here, and the toggle below must leave it alone, because the
    // user would have no way to switch it back.
    m.settings.card_enabled[1] = 0;
    EXPECT_TRUE(launcher_model_host_card_enabled(&m, 1));
    launcher_model_toggle_host_card(&m, 1);
    EXPECT_EQ(m.settings.card_enabled[1], 0);
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), 1);
    // One slot: slot 1 is never tested.
    host.slot_count = 1;
    // The unusable card is still stored in slot 1, but the table has one slot now.
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), -1);
    // Refresh re-inspects what the game says now.
    host.slot_count = 2;
    g_host.info.ok = 1;
    // The log is emptied so that it holds the calls of the refresh alone.
    g_host.calls.clear();
    launcher_model_refresh_host_cards(&m);
    // Slot 0 has no path, so the game is not asked about it.
    EXPECT_EQ(g_host.calls, std::vector<std::string>{"inspect 1 /cards/b.mcd"});
    EXPECT_EQ(launcher_model_host_card_blocking_slot(&m), -1);
    // Without the table nothing counts.
    game.host_cards = nullptr;
    LauncherModel &n = with_profile(3, 0);
    EXPECT_EQ(launcher_model_host_card_slot_count(&n), 0);
    // Without the table the first slots still count as on, while an index outside the two slots
    // counts as off.
    EXPECT_TRUE(launcher_model_host_card_enabled(&n, 0));
    EXPECT_FALSE(launcher_model_host_card_enabled(&n, 2));
}

TEST_F(PeripheralFixture, MemoryCardImageSlots) {
    // With the game's probe: the mask of the used blocks.
    game.memcard_probe = memcard_probe;
    g_probe.formatted = 1;
    // Each used block sets the bit of its number: 1 for block 0, 4 for block 2 and 0x4000 for
    // block 14, together 0x4005.
    g_probe.blocks[0] = g_probe.blocks[2] = g_probe.blocks[14] = 1;
    LauncherModel &m = with_profile(2, 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0);  // probe offered, nothing probed
    launcher_model_set_memcard_path(&m, 0, "/cards/a.mcr");
    EXPECT_EQ(m.card_probed[0], 1);
    EXPECT_EQ(m.card_formatted[0], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0x4005);
    // An unreadable card must also remove the result of the card before it, or the old blocks
    // would be shown for the new file.
    g_probe_answer = 0;
    launcher_model_set_memcard_path(&m, 0, "/cards/unreadable.mcr");
    EXPECT_EQ(m.card_probed[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0);

    // New cards through the formatter: success stores, probes and marks it new.
    g_probe_answer = 1;
    const std::string card = dir / "new.mcd";
    launcher_model_new_memcard(&m, 1, card.c_str());
    EXPECT_EQ(g_formatted, std::vector<std::string>{card});
    EXPECT_EQ(slurp(card).size(), 131072u);
    EXPECT_EQ(std::string(m.settings.memcard_path[1]), card);
    EXPECT_EQ(m.card_new[1], 1);
    EXPECT_EQ(m.card_probed[1], 1);
    // When formatting fails, the slot keeps its earlier card along with that card's mark as new.
    g_format_answer = -1;
    launcher_model_new_memcard(&m, 1, (dir / "other.mcd").c_str());
    EXPECT_EQ(std::string(m.settings.memcard_path[1]), card);
    EXPECT_EQ(m.card_new[1], 1);
    launcher_model_new_memcard(&m, 1, "");
    // Still two calls, one for each named file: an empty path is turned away before the formatter
    // is reached.
    EXPECT_EQ(g_formatted.size(), 2u);

    // Without any probe: the preview masks, 0 for a new card.
    game.memcard_probe = nullptr;
    g_format_answer = 0;
    LauncherModel &n = with_profile(2, 0);
    // The masks are made-up pictures of a used card: 37 has bits 0, 2 and 5, and 9 has bits 0 and
    // 3. An index beyond the two slots gives 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&n, 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&n, 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&n, 2), 0);
    launcher_model_new_memcard(&n, 1, (dir / "fresh.mcd").c_str());
    EXPECT_EQ(launcher_model_memcard_blocks_used(&n, 1), 0);
    launcher_model_set_memcard_path(&n, 1, "/cards/other.mcd");
    // Choosing an existing file ends the state of a new card, so the slot goes back to its preview
    // mask.
    EXPECT_EQ(n.card_new[1], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&n, 1), 9);
    // The switch flips between 0 and 1.
    launcher_model_toggle_memcard(&n, 0);
    EXPECT_EQ(n.settings.card_enabled[0], 0);
    launcher_model_toggle_memcard(&n, 0);
    EXPECT_EQ(n.settings.card_enabled[0], 1);
    // The second argument is the number of slots asked for. The game can lower it, as the next
    // lines show.
    EXPECT_EQ(launcher_model_memcard_slot_count(&n, 2), 2);
    game.memcard_slot_count = 1;
    EXPECT_EQ(launcher_model_memcard_slot_count(&init(), 2), 1);
}

TEST_F(PeripheralFixture, CardTabs) {
    game.host_cards = &host;
    // Kind 3 takes the number of tabs from the host table and kind 2 from the image slots, where a
    // limit of 0 means none; kind 1 has no tabs. Without the profile flag there are none either,
    // and a host table with five slots is not used at all.
    struct Case {
        int card_kind;
        uint32_t flags;
        int slot_count, slot_limit;
        int tabs;
    } cases[] = {
        {3, LAUNCHER_PROFILE_CARDS_AS_TABS, 2, 0, 2},
        {3, LAUNCHER_PROFILE_CARDS_AS_TABS, 1, 0, 1},
        {3, LAUNCHER_PROFILE_CARDS_AS_TABS, 5, 0, 0},
        {3, 0, 2, 0, 0},
        {2, LAUNCHER_PROFILE_CARDS_AS_TABS, 2, 0, 2},
        {2, LAUNCHER_PROFILE_CARDS_AS_TABS, 2, 1, 1},
        {1, LAUNCHER_PROFILE_CARDS_AS_TABS, 2, 0, 0},
    };
    for (const Case &c : cases) {
        host.slot_count = c.slot_count;
        game.memcard_slot_count = c.slot_limit;
        LauncherModel &m = with_profile(c.card_kind, c.flags);
        EXPECT_EQ(launcher_model_card_tabs(&m), c.tabs) << c.card_kind << " " << c.flags << " " << c.slot_count;
        // The stored tab is kept within 0 and 1, so 5 becomes 1 and -4 becomes 0.
        launcher_model_set_card_tab(&m, 5);
        EXPECT_EQ(m.card_tab, 1);
        // Reading is stricter than storing. With fewer than two tabs it answers 0 although 1 is
        // stored, so a view cannot show a tab that does not exist.
        EXPECT_EQ(launcher_model_card_tab(&m), c.tabs == 2 ? 1 : 0);
        launcher_model_set_card_tab(&m, -4);
        EXPECT_EQ(m.card_tab, 0);
    }
}

TEST_F(PeripheralFixture, MultitapAndAnalog) {
    game.players = 4;
    LauncherModel &m = init();
    ASSERT_TRUE(launcher_model_multitap_available(&m));
    EXPECT_FALSE(launcher_model_multitap_enabled(&m));
    launcher_model_toggle_multitap(&m);
    EXPECT_TRUE(launcher_model_multitap_enabled(&m));
    // Players are counted from 0 here.
    m.config_player = 3;  // configuring player 4
    launcher_model_toggle_multitap(&m);
    EXPECT_FALSE(launcher_model_multitap_enabled(&m));
    // Players 3 and 4 go away with the multitap, so the player being configured falls back to the
    // second one.
    EXPECT_EQ(m.config_player, 1);
    // Whether the analog switch is offered does not depend on the multitap being switched on.
    EXPECT_TRUE(launcher_model_multitap_analog_available(&m));
    launcher_model_toggle_multitap_analog(&m);
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(&m));

    // The multitap needs four players and the right console. The analog switch needs the multitap
    // to be available, and in addition either pad modes per player or a default mode of 1.
    struct Case {
        int players, per_player, default_mode;
        const char *console;
        bool multitap, analog;
    } cases[] = {
        {4, 0, 2, "PLAYSTATION", true, false},
        {4, 1, 2, "PLAYSTATION", true, true},
        {4, 0, 1, "PLAYSTATION", true, true},
        {2, 1, 1, "PLAYSTATION", false, false},
        {4, 1, 1, "SEGA SATURN", false, false},
    };
    for (const Case &c : cases) {
        game.players = c.players;
        game.per_player_pad_modes = c.per_player;
        game.default_pad_mode = c.default_mode;
        game.console_name = c.console;
        LauncherModel &n = init();
        EXPECT_EQ(launcher_model_multitap_available(&n), c.multitap) << c.console << c.players;
        EXPECT_EQ(launcher_model_multitap_analog_available(&n), c.analog) << c.per_player << c.default_mode;
        // Both start at 0, so a toggle that is ignored leaves 0 and one that works leaves 1.
        n.settings.multitap = n.settings.multitap_analog = 0;
        launcher_model_toggle_multitap(&n);
        launcher_model_toggle_multitap_analog(&n);
        EXPECT_EQ(n.settings.multitap, c.multitap ? 1 : 0);
        EXPECT_EQ(n.settings.multitap_analog, c.analog ? 1 : 0);
    }
}

TEST_F(PeripheralFixture, PakPorts) {
    game.console_name = "NINTENDO 64";
    game.players = 4;
    // The array belongs to the game's side, and the launcher is given a pointer to it. The test
    // runs with it and without it.
    uint32_t choices[4] = {1, 2, 0, 0};
    // Without flag and choices the setting is the number of ports, capped by the players: 2 gives
    // 2, and 9 gives 4. With the flag and no choices, a setting of 1 opens the four ports. With
    // choices the options decide and the setting does not matter: 3 opens four ports, 0 none.
    struct Case {
        bool paks_flag, with_choices;
        uint32_t options;
        int pak_setting;
        int ports;
    } cases[] = {
        {false, false, 0, 2, 2},  {false, false, 0, 9, 4},  {false, false, 0, 0, 0}, {true, false, 0, 0, 0},
        {true, false, 0, 1, 4},   {true, true, 0, 0, 0},    {true, true, 3, 0, 4},
    };
    for (const Case &c : cases) {
        game.pak_setting = c.pak_setting;
        qarn_launcher_set_n64_pak_options(c.options, c.with_choices ? choices : nullptr);
        LauncherModel &m = init();
        profile = kSystemProfileN64;
        // Replaces the whole set of flags of the copied profile, so nothing but the one under test
        // can play a part.
        profile.flags = c.paks_flag ? uint32_t(LAUNCHER_PROFILE_PAKS) : 0u;
        m.system_profile = &profile;
        EXPECT_EQ(launcher_model_pak_ports(&m), c.ports)
            << c.paks_flag << c.with_choices << " options " << c.options << " setting " << c.pak_setting;
        // Options count only together with an array of choices. Without one the launcher reports
        // 1.
        EXPECT_EQ(launcher_model_n64_pak_options(&m), c.with_choices ? c.options : 1u);
    }
    // A two-player game has two ports.
    game.players = 2;
    game.pak_setting = 4;
    qarn_launcher_set_n64_pak_options(0, nullptr);
    EXPECT_EQ(launcher_model_pak_ports(&init()), 2);
}

// The pak kind of a port without choices: every override state against
// every kind asked for.
TEST_F(PeripheralFixture, PakKindStateMachine) {
    game.console_name = "NINTENDO 64";
    game.players = 4;
    game.pak_setting = 2;
    game.tpak_flag = 1;
    const std::string cart = touch("cart.gb");
    // An override of 1 means on, -1 off, and 0 follows the cartridge path. Asking for what is
    // already in effect while following keeps 0, so the port goes on following. Kind 2 cannot be
    // stored without choices: it turns the port on and reads back as kind 1. On port 3 the
    // override is stored, but the kind stays 0.
    struct Case {
        int port;
        int override_before;
        bool rom_set;
        int kind;
        int override_after, kind_after;
    } cases[] = {
        // on by override
        {0, 1, false, 0, -1, 0}, {0, 1, false, 1, 1, 1}, {0, 1, false, 2, 1, 1},
        // off by override
        {0, -1, true, 0, -1, 0}, {0, -1, true, 1, 1, 1}, {0, -1, true, 2, 1, 1},
        // following the path: with a cartridge (kind 1)
        {0, 0, true, 0, -1, 0},  {0, 0, true, 1, 0, 1},  {0, 0, true, 2, 1, 1},
        // following the path: without one (kind 0)
        {0, 0, false, 0, 0, 0},  {0, 0, false, 1, 1, 1}, {0, 0, false, 2, 1, 1},
        // beyond the game's pak ports: any non-zero kind turns it on
        {3, 0, false, 0, 0, 0},  {3, 0, false, 2, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " override " << c.override_before << " rom "
                                        << c.rom_set << " kind " << c.kind);
        LauncherModel &m = init();
        profile = kSystemProfileN64;
        profile.flags = LAUNCHER_PROFILE_PAKS;
        m.system_profile = &profile;
        m.settings.pak_override[c.port] = c.override_before;
        safe_copy(m.settings.tpak_rom[c.port], c.rom_set ? cart.c_str() : "");
        // Cleared so that a 1 after the call can only come from a refresh.
        m.tpak_rom_readable[c.port] = 0;
        launcher_model_set_n64_pak_kind(&m, c.port, c.kind);
        EXPECT_EQ(m.settings.pak_override[c.port], c.override_after);
        EXPECT_EQ(launcher_model_n64_pak_kind(&m, c.port), c.kind_after);
        EXPECT_EQ(launcher_model_tpak_enabled(&m, c.port), c.kind_after == 1);
        // Readability is refreshed after a change to kind 1.
        const bool changed_to_1 = c.kind == 1 && c.override_after != c.override_before;
        EXPECT_EQ(m.tpak_rom_readable[c.port], changed_to_1 && c.rom_set ? 1 : 0);
    }
    // Toggling flips the Transfer Pak by override.
    LauncherModel &m = init();
    // The toggle writes the opposite of what is in effect as a fixed choice. It goes from 0 to 1
    // and then to -1, and not back to 0.
    launcher_model_toggle_tpak(&m, 0);
    EXPECT_EQ(m.settings.pak_override[0], 1);
    launcher_model_toggle_tpak(&m, 0);
    EXPECT_EQ(m.settings.pak_override[0], -1);
    launcher_model_toggle_tpak(&m, 7);  // out of range
}

TEST_F(PeripheralFixture, PakKindsWithChoices) {
    game.console_name = "NINTENDO 64";
    game.players = 4;
    // The kind of each port, so port 1 starts with kind 2 and port 3 with the Transfer Pak.
    uint32_t choices[4] = {0, 2, 0, 1};
    qarn_launcher_set_n64_pak_options(6, choices);
    LauncherModel &m = init();
    profile = kSystemProfileN64;
    profile.flags = LAUNCHER_PROFILE_PAKS;
    m.system_profile = &profile;
    EXPECT_EQ(launcher_model_n64_pak_kind(&m, 1), 2);
    EXPECT_TRUE(launcher_model_tpak_enabled(&m, 3));
    launcher_model_set_n64_pak_kind(&m, 0, 1);
    // The choice goes straight into the game's array, and the override stays untouched.
    EXPECT_EQ(choices[0], 1u);
    EXPECT_EQ(m.settings.pak_override[0], 0);
    // The array has four entries, so index 4 must not be written.
    launcher_model_set_n64_pak_kind(&m, 4, 1);  // out of range
    // The toggle moves the override; the choice keeps the kind.
    launcher_model_toggle_tpak(&m, 1);
    EXPECT_EQ(m.settings.pak_override[1], 1);
    EXPECT_EQ(launcher_model_n64_pak_kind(&m, 1), 2);
}

TEST_F(PeripheralFixture, TransferPakFiles) {
    game.console_name = "NINTENDO 64";
    game.players = 2;
    game.pak_setting = 2;
    game.tpak_flag = 1;
    game.tpak_check = tpak_check;
    const std::string cart = touch("cart.gb");
    const std::string cart2 = touch("cart2.gb");
    const std::string bad = touch("bad.gb");
    const std::string save = touch("cart.sav");
    const std::string bad_save = touch("bad.sav");
    const std::string empty = dir / "empty.sav";
    // A file that exists but holds nothing, for the readability checks at the end.
    spit(empty, "");
    LauncherModel &m = init();
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), -1);

    launcher_model_set_tpak_rom(&m, 0, cart.c_str());
    EXPECT_EQ(std::string(m.settings.tpak_rom[0]), cart);
    // Choosing a cartridge also switches the port on, with no separate step.
    EXPECT_EQ(m.settings.pak_override[0], 1);
    EXPECT_EQ(m.tpak_inspected[0], 1);
    EXPECT_STREQ(m.tpak_info[0].title, "GB GAME");
    EXPECT_EQ(m.tpak_rom_readable[0], 1);
    // The port is on and the cartridge is good, yet PLAY has to wait.
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), 0);  // no battery save yet

    launcher_model_set_tpak_rom(&m, 0, bad.c_str());
    EXPECT_STREQ(m.tpak_refusal[0], "This file cannot be used here.");
    // A refused cartridge leaves the accepted one in place.
    EXPECT_EQ(std::string(m.settings.tpak_rom[0]), cart);

    launcher_model_set_tpak_save(&m, 0, bad_save.c_str());
    // The text comes from the check here, since it gave one; for the cartridge above it was empty.
    EXPECT_STREQ(m.tpak_refusal[0], "The save belongs to another game.");
    EXPECT_STREQ(m.settings.tpak_save[0], "");
    launcher_model_set_tpak_save(&m, 0, save.c_str());
    // An accepted file clears the earlier refusal.
    EXPECT_STREQ(m.tpak_refusal[0], "");
    EXPECT_EQ(std::string(m.settings.tpak_save[0]), save);
    EXPECT_EQ(m.tpak_save_readable[0], 1);
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), -1);

    // Readability is re-checked on refresh; a locked model keeps its flags.
    std::remove(save.c_str());
    m.cards_locked = 1;
    launcher_model_refresh_tpak_files(&m);
    EXPECT_EQ(m.tpak_save_readable[0], 1);
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), -1);
    m.cards_locked = 0;
    launcher_model_refresh_tpak_files(&m);
    EXPECT_EQ(m.tpak_save_readable[0], 0);
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), 0);
    // The new file needs some content, because an empty one counts as unreadable.
    spit(save, "battery");
    launcher_model_refresh_tpak_files(&m);
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), -1);

    // Another cartridge drops the save; the same one keeps it.
    launcher_model_set_tpak_rom(&m, 0, cart.c_str());
    EXPECT_EQ(std::string(m.settings.tpak_save[0]), save);
    launcher_model_set_tpak_rom(&m, 0, cart2.c_str());
    EXPECT_STREQ(m.settings.tpak_save[0], "");

    // An inspection refusing the files blocks the port.
    safe_copy(m.settings.tpak_save[0], bad_save.c_str());
    launcher_model_set_tpak_save(&m, 0, save.c_str());
    // Set by hand because the setters do not let such a pair of files through. It stands for an
    // inspection that turned bad afterwards.
    m.tpak_info[0].warning = 1;
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), 0);

    launcher_model_clear_tpak(&m, 0);
    EXPECT_STREQ(m.settings.tpak_rom[0], "");
    EXPECT_STREQ(m.settings.tpak_save[0], "");
    // Clearing returns to 0, where the port follows the path, and not to -1, which would keep it
    // off when a path is set later.
    EXPECT_EQ(m.settings.pak_override[0], 0);
    EXPECT_EQ(m.tpak_inspected[0], 0);
    EXPECT_EQ(launcher_model_tpak_blocking_port(&m), -1);

    EXPECT_TRUE(launcher_model_tpak_file_readable(cart.c_str()));
    // An empty file, a missing one, an empty path and a null path are all unreadable.
    EXPECT_FALSE(launcher_model_tpak_file_readable(empty.c_str()));
    EXPECT_FALSE(launcher_model_tpak_file_readable((dir / "missing.gb").c_str()));
    EXPECT_FALSE(launcher_model_tpak_file_readable(""));
    EXPECT_FALSE(launcher_model_tpak_file_readable(nullptr));
}

// A game that offers neither feature must not have its settings changed by the setters. After that
// come the switch, the limits and the text fields of a game that offers both.
TEST_F(PeripheralFixture, StylusAndSolar) {
    LauncherModel &off = init();
    launcher_model_toggle_virtual_stylus(&off);
    launcher_model_set_solar_manual_step(&off, 5);
    EXPECT_EQ(off.settings.virtual_stylus, 0);
    EXPECT_EQ(off.settings.solar_manual_step, 0);
    EXPECT_FALSE(launcher_model_virtual_stylus_available(&off));

    game.stylus_offered = 1;
    game.solar_offered = 1;
    LauncherModel &m = init();
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(&m));  // 0 counts as on
    launcher_model_toggle_virtual_stylus(&m);
    // The first toggle leaves the default and writes -1 for off; the next writes 1. The 0 does not
    // come back by toggling.
    EXPECT_EQ(m.settings.virtual_stylus, -1);
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(&m));
    launcher_model_toggle_virtual_stylus(&m);
    EXPECT_EQ(m.settings.virtual_stylus, 1);

    // One value goes through both setters. The step is kept between 0 and 8 and the full sun
    // between 300 and 1200, so 750 gives step 8 and full sun 750.
    struct Clamp {
        int value, step, full_sun;
    } clamps[] = {{-3, 0, 300}, {4, 4, 300}, {9, 8, 300}, {299, 8, 300}, {750, 8, 750}, {5000, 8, 1200}};
    for (const Clamp &c : clamps) {
        launcher_model_set_solar_manual_step(&m, c.value);
        launcher_model_set_solar_full_sun(&m, c.value);
        EXPECT_EQ(m.settings.solar_manual_step, c.step) << c.value;
        EXPECT_EQ(m.settings.solar_full_sun, c.full_sun) << c.value;
    }
    // Blanks and tabs at both ends are removed and the rest is cut to 15 characters, which here
    // ends just before the last "-9".
    launcher_model_set_solar_zip(&m, " \t 98101-1234-5678-9 \t");
    EXPECT_STREQ(m.settings.solar_zip, "98101-1234-5678");
    launcher_model_set_solar_country(&m, "\tUnited States ");
    // The text is trimmed first and cut to seven characters afterwards, so the blank inside the
    // name remains as the last one.
    EXPECT_STREQ(m.settings.solar_country, "United ");
    // Null empties the field.
    launcher_model_set_solar_zip(&m, nullptr);
    EXPECT_STREQ(m.settings.solar_zip, "");
    launcher_model_set_solar_source(&m, 7);
    // Any source other than 0 is stored as 1 here.
    EXPECT_EQ(m.settings.solar_source, 1);
    launcher_model_set_solar_source(&m, 0);
    EXPECT_EQ(m.settings.solar_source, 0);
}

// The netplay table's double for the lobby question.
int g_in_lobby = 0;
int32_t in_lobby(void *) { return g_in_lobby; }
int g_slot_check = 1;
// 1 lets the game start and 0 refuses. The user pointer shows that the record's own pointer is
// passed on.
int32_t slot_launch_check(void *user) {
    EXPECT_STREQ(static_cast<const char *>(user), "slot");
    return g_slot_check;
}

// In a lobby, a game with a media-slot record skips the Transfer Pak test but still asks the
// record's launch check. Without the record the lobby changes nothing and the port blocks. The
// host-card step applies in the lobby as well.
TEST_F(PeripheralFixture, PlayGateMediaSlotPaksAndHostCards) {
    const std::string image = touch("game.cue");
    game.tpak_flag = 1;
    game.pak_setting = 1;
    game.host_cards = &host;
    QarnLauncherCNetplayCallbacks table{};
    table.in_lobby = in_lobby;
    game.netplay = &table;
    game.netplay_enabled = 1;
    QarnLauncherCGameServices media_slot{};
    media_slot.user = const_cast<char *>("slot");
    media_slot.launch_check = slot_launch_check;
    struct Case {
        const char *what;
        bool slot_record, in_lobby, check_passes, tpak_blocks, card_blocks;
        bool can;
    } cases[] = {
        {"nothing blocks", true, false, true, false, false, true},
        {"in a lobby, the check refuses", true, true, false, false, false, false},
        {"in a lobby, the Transfer Pak test skipped", true, true, true, true, false, true},
        {"not in a lobby, a Transfer Pak port blocks", true, false, false, true, false, false},
        {"no media-slot record, a port blocks", false, true, true, true, false, false},
        {"a host card blocks", true, true, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        game.game_services = c.slot_record ? &media_slot : nullptr;
        g_in_lobby = c.in_lobby;
        g_slot_check = c.check_passes;
        LauncherModel &m = with_profile(3, 0, image.c_str());
        // The disc itself must have passed, or PLAY would be refused for a reason that is not
        // under test.
        ASSERT_EQ(m.verify_state, 1);
        if (c.tpak_blocks) {
            // No check function is set in this test, so the path is stored without questions. The
            // file does not exist, which makes the port block.
            launcher_model_set_tpak_rom(&m, 0, "/nowhere/cart.gb");
            ASSERT_EQ(launcher_model_tpak_blocking_port(&m), 0);
        }
        if (c.card_blocks) {
            // Has to be set before the path, because the card is inspected while the path is being
            // stored.
            g_host.info.ok = 0;
            launcher_model_set_memcard_path(&m, 0, "/cards/broken.mcd");
            ASSERT_EQ(launcher_model_host_card_blocking_slot(&m), 0);
        }
        EXPECT_EQ(launcher_model_can_launch(&m), c.can);
        // The next row must start with usable cards again.
        g_host.info.ok = 1;
    }
}

}  // namespace

// Boot barrier and rollback host, in one process without a peer: the
// capabilities check, seat settlement, the bootstrap blob's checks in turn
// (the settings registry untouched by the early ones), the seats-line
// reference rule, the "mods" key, the rollback host's environment knobs,
// rows, publishing and grading, and the SRAM blob on a battery cartridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/nes_session_config.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_boot.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/nes_netplay_state.h"
#include "nes/hw_cart_load.h"

namespace {

// Counts probe_apply calls so that a test can tell how far bootstrap_apply got: 0 means a blob was
// refused before the settings registry was applied.
int g_probe_applies = 0;
void probe_get(char *buffer, size_t size) { std::snprintf(buffer, size, "p"); }
// Counts before it looks at the value, so a refused or null value also shows as a touch of the
// registry.
int probe_apply(const char *value) {
    ++g_probe_applies;
    return value && std::strcmp(value, "p") == 0;
}

// A two-seat session state as the start leaves it, with this process's
// identity and a fixed ROM.
void session_state(uint32_t slot, bool bundled) {
    // Host and joiner share this one global, so it is reset first; otherwise seat caps, session
    // text or an expected reference from an earlier row would reach the next one.
    g_np = nes_netplay_state{};
    g_np.active = 1;
    g_np.slots = 2;
    g_np.local_slot = slot;
    g_np.local_players = 1;
    g_np.input_player = int32_t(slot);
    nes_netplay_enable_local_seats(bundled);
    static const char rom[] = "a rom";
    // sizeof counts the terminating zero, so the ROM identity is taken over 6 bytes, not 5.
    nes_netplay_identity_set_rom(rom, sizeof rom);
    nes_netplay_register_input_contract();
    // Runs again for each table row. The tests that expect exactly one apply rely on repeated
    // registration under the same name not applying it twice.
    nes_netplay_session_register("probe", probe_get, probe_apply, nullptr);
    // Cleared last, so that counting starts only once the setup is complete.
    g_probe_applies = 0;
}

// Byte 25 is overwritten after the build, so the player count comes from the argument and not from
// g_np.local_players.
std::vector<uint8_t> own_caps(int players = 1) {
    std::vector<uint8_t> caps(NES_CAPS_SIZE);
    nes_netplay_caps_build(caps.data());
    caps[25] = uint8_t(players);
    return caps;
}

// A host's bootstrap blob over both seats' caps and the described text.
std::vector<uint8_t> host_blob(std::string *text_out = nullptr, const std::vector<uint8_t> &sram = {}) {
    // With no peer, both seats get this process's own caps, so their build and ROM digests match
    // by construction. Needs session_state first, and leaves seat_caps, seats_known and the
    // settled player counts behind in g_np.
    const std::vector<uint8_t> caps = own_caps();
    for (int s = 0; s < 2; ++s) std::memcpy(g_np.seat_caps[s], caps.data(), NES_CAPS_SIZE);
    // A mask with one bit per seat: 3 is seats 0 and 1.
    g_np.seats_known = 3;
    EXPECT_TRUE(settle_seats(&g_np.seat_caps[0][0], 3));
    // Set only while the text is described and the blob is built, then cleared below, so that
    // bootstrap_apply starts from unsettled seats as a joiner would.
    g_np.seats_settled = 1;
    char text[512];
    nes_netplay_session_describe(text, sizeof text);
    if (text_out) *text_out = text;
    // Both seats carry the same caps, so this peer's own qualified mask also serves as the mask
    // common to both.
    const uint32_t sealed = nes_netplay_profile_choose(nes_netplay_own_cycle_profile(), nes_netplay_own_qualified());
    std::vector<uint8_t> blob;
    EXPECT_TRUE(nes_netplay_bootstrap_build(text, sealed, sram.data(), sram.size(), &blob));
    g_np.seats_settled = 0;
    return blob;
}

// Stores the low byte first, whatever the machine's byte order: 640 (0x280) becomes 80 02 00 00.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(BootCaps, AcceptTable) {
    session_state(0, false);
    struct Row {
        const char *name;
        size_t size;
        void (*edit)(std::vector<uint8_t> &);
        bool accepted;
    };
    // The offsets are those of the 96-byte caps record: magic at 0, qualified profiles at 20, caps
    // version at 24, local players at 25, build digest at 32 to 63, ROM digest at 64 to 95. Three
    // local players pass here, because this check looks at one record alone; agreement with the
    // session is left to settle_seats.
    const Row rows[] = {
        {"own blob", 96, [](auto &) {}, true},
        {"95 bytes", 95, [](auto &) {}, false},
        {"97 bytes", 97, [](auto &) {}, false},
        {"magic", 96, [](auto &b) { b[3] = 'X'; }, false},
        {"caps version 2", 96, [](auto &b) { b[24] = 2; }, false},
        {"local players 0", 96, [](auto &b) { b[25] = 0; }, false},
        {"local players 3", 96, [](auto &b) { b[25] = 3; }, true},
        {"local players 4", 96, [](auto &b) { b[25] = 4; }, false},
        {"zero build digest", 96, [](auto &b) { std::memset(b.data() + 32, 0, 32); }, false},
        {"other build digest", 96, [](auto &b) { b[40] ^= 1; }, false},
        {"other ROM digest", 96, [](auto &b) { b[70] ^= 1; }, false},
        {"no qualified profiles", 96, [](auto &b) { put32(b.data() + 20, 0); }, false},
        {"waits only", 96, [](auto &b) { put32(b.data() + 20, NES_PROFILE_WAITS); }, false},
        {"cycle profile only", 96, [](auto &b) { put32(b.data() + 20, nes_netplay_own_cycle_profile()); }, true},
        {"features and cores only reported", 96, [](auto &b) { put32(b.data() + 12, 0x7F), put32(b.data() + 28, 0); },
         true},
    };
    for (const Row &r : rows) {
        std::vector<uint8_t> blob = own_caps();
        r.edit(blob);
        // Resizing follows the edit, so each edit works on a full record. Size 95 then cuts the
        // last ROM digest byte, and 97 appends a zero.
        blob.resize(r.size);
        EXPECT_EQ(accept_caps(blob.data(), blob.size()), r.accepted) << r.name;
    }
    // The blob this peer builds: architecture 2, caps version 1, its digests.
    const std::vector<uint8_t> caps = own_caps();
    // Eight bytes are compared, so the zero after the seven letters is part of the magic.
    EXPECT_EQ(std::memcmp(caps.data(), "NESCAP3", 8), 0);
    EXPECT_EQ(caps[8], 2);
    EXPECT_EQ(caps[24], 1);
    EXPECT_EQ(std::memcmp(caps.data() + 32, nes_netplay_identity_build_sha256(), 32), 0);
    EXPECT_EQ(caps[16] & 1, 1);
}

TEST(BootCaps, SettleSeats) {
    // seat0 and seat1 are compared only in rows that settle; in refused rows their values have no
    // effect.
    struct Row {
        const char *name;
        uint8_t players0, players1;
        uint32_t mask;
        int local_players;
        bool settled;
        uint8_t seat0, seat1;
    };
    // This process sits in slot 0, so seat 0's count has to equal local_players. Each refused row
    // breaks that: 3 against 1, 2 against 1, 1 against 2. With mask 1, seat 1's record is skipped
    // although it says 1 player, and its count ends as 0.
    const Row rows[] = {
        {"1+1", 1, 1, 3, 1, true, 1, 1},
        {"3 in one seat", 3, 1, 3, 1, false, 0, 0},
        {"2+1", 2, 1, 3, 1, false, 2, 0},
        {"2 alone in the mask", 2, 1, 1, 2, true, 2, 0},
        {"local count differs", 1, 1, 3, 2, false, 1, 1},
    };
    for (const Row &r : rows) {
        session_state(0, true);
        g_np.local_players = r.local_players;
        // Four records of 96 bytes, seat s starting at 96 * s. Only version and player count are
        // filled in: settling does not repeat the magic and digest checks of accept_caps.
        uint8_t table[4 * 96] = {};
        table[24] = table[96 + 24] = 1;
        table[25] = r.players0;
        table[96 + 25] = r.players1;
        EXPECT_EQ(settle_seats(table, r.mask), r.settled) << r.name;
        if (r.settled) {
            EXPECT_EQ(g_np.seat_players[0], r.seat0) << r.name;
            EXPECT_EQ(g_np.seat_players[1], r.seat1) << r.name;
        }
    }
    session_state(0, false);
    // One more seat than the four records the table can hold.
    g_np.slots = 5;
    uint8_t table[4 * 96] = {};
    EXPECT_FALSE(settle_seats(table, 1)) << "five slots";
}

TEST(BootBlob, ChecksFailInTurn) {
    struct Row {
        const char *name;
        void (*edit)(std::vector<uint8_t> &);
        bool registry_touched;
    };
    // The fixed part is 448 bytes: a 64-byte header and four 96-byte seat records. The text with
    // its terminator follows, then any SRAM. So 64 + 96 + 33 is the second build digest byte of
    // seat 1, 64 + 25 is seat 0's player count, 448 + 3 is the text's fourth character, and 447
    // bytes cannot hold even the fixed part. Without SRAM the blob's last byte is the text's
    // terminator.
    const Row rows[] = {
        {"one byte over", [](auto &b) { b.push_back(0); }, false},
        {"one byte short", [](auto &b) { b.pop_back(); }, false},
        {"447 bytes", [](auto &b) { b.resize(447); }, false},
        {"magic", [](auto &b) { b[7] = '3'; }, false},
        {"input layout 4", [](auto &b) { b[8] = 4; }, false},
        {"three slots", [](auto &b) { put32(b.data() + 12, 3); }, false},
        {"sealed profile 3", [](auto &b) { put32(b.data() + 20, 3); }, false},
        {"seat mask", [](auto &b) { put32(b.data() + 16, 1); }, false},
        {"text size 1", [](auto &b) { b[24] = 1, b[25] = 0; }, false},
        {"unterminated text", [](auto &b) { b.back() = 'x'; }, false},
        {"early zero in the text", [](auto &b) { b[448 + 3] = 0; }, false},
        {"profile identity", [](auto &b) { b[40] ^= 1; }, false},
        {"a seat's build digest", [](auto &b) { b[64 + 96 + 33] ^= 1; }, false},
        {"a seat of 3 players", [](auto &b) { b[64 + 25] = 3; }, false},
        {"SRAM size without its bytes", [](auto &b) { put32(b.data() + 28, 8); }, false},
    };
    for (const Row &r : rows) {
        session_state(1, false);
        // Built anew for each row, so that exactly one thing is wrong with it and the refusal can
        // be put down to that edit.
        std::vector<uint8_t> blob = host_blob();
        r.edit(blob);
        nes_netplay_set_error("");
        EXPECT_EQ(bootstrap_apply(blob.data(), blob.size()), 0) << r.name;
        EXPECT_EQ(g_probe_applies > 0, r.registry_touched) << r.name;
        // A refused blob must not leave its text behind as the session's text.
        EXPECT_EQ(g_np.session_text[0], 0) << r.name;
    }
    // SRAM sizes that do not fit this cartridge are refused after the apply.
    session_state(1, false);
    // Two 32-bit sizes, 4 and 0, then 4 data bytes. The blob agrees with itself, so only the
    // comparison with the cartridge can refuse it.
    std::vector<uint8_t> sram(8 + 4, 0);
    sram[0] = 4;
    std::vector<uint8_t> blob = host_blob(nullptr, sram);
    EXPECT_EQ(bootstrap_apply(blob.data(), blob.size()), 0);
    // The SRAM is looked at after the settings, so by the time of this refusal the registry has
    // been applied once.
    EXPECT_EQ(g_probe_applies, 1);
}

TEST(BootBlob, AppliesAndPrintsTheSealedProfile) {
    session_state(1, false);
    std::string text;
    const std::vector<uint8_t> blob = host_blob(&text);
    // Pins the layout that the edits in ChecksFailInTurn count on: fixed part, text, one
    // terminating zero, and nothing more when there is no SRAM.
    ASSERT_EQ(blob.size(), 448 + text.size() + 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(bootstrap_apply(blob.data(), blob.size()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The trailing space ends the number, so a value such as 20 would not match.
    EXPECT_NE(err.find("NET_HOST_CAPS seat=0 compiled_arch=2 "), std::string::npos) << err;
    EXPECT_NE(err.find("NET_HOST_CAPS seat=1 "), std::string::npos) << err;
    char reference[64];
    nes_netplay_session_reference(text.c_str(), reference);
    // The profile is read from g_np after the apply, so the line is held against what was really
    // sealed, while the reference is computed afresh from the host's text.
    EXPECT_NE(err.find(std::string("NET_PROFILE_SEALED profile=") +
                       nes_netplay_profile_contract(g_np.sealed_profile) + " revision=1 input=2 reference=" +
                       reference + " exact_build=1 identity="),
              std::string::npos)
        << err;
    EXPECT_EQ(text, g_np.session_text);
    // The newlines on both sides make this match a whole line, not the tail of another key or the
    // start of a longer value.
    EXPECT_NE(text.find("\nseats=single\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmods=none\n"), std::string::npos) << text;
    EXPECT_EQ(g_probe_applies, 1);
}

TEST(BootBlob, SeatsLineReferenceRule) {
    struct Row {
        const char *name;
        bool bundled;
        const char *expected_seats;  // the seats value the lobby's reference was taken over
        bool applied;
    };
    // A lobby takes its reference before the seats are known, with "auto" in the line, while the
    // host's text already says "1,1". The apply therefore puts "auto" back before comparing, which
    // is why a reference taken over the literal "1,1" is refused. "single" is not replaced.
    const Row rows[] = {
        {"1,1 matches auto", true, "auto", true},
        {"1,1 against 1,1", true, "1,1", false},
        {"single compared unchanged", false, "single", true},
        {"single against auto", false, "auto", false},
    };
    for (const Row &r : rows) {
        session_state(1, r.bundled);
        std::string text;
        const std::vector<uint8_t> blob = host_blob(&text);
        // 7 is the length of "\nseats=", so at points to the first character of the value.
        const size_t at = text.find("\nseats=") + 7;
        std::string lobby = text;
        // Replaces only up to the next newline; the other lines must stay byte for byte the same,
        // or the reference would differ for another reason.
        lobby.replace(at, text.find('\n', at) - at, r.expected_seats);
        // Must come after session_state, which wipes the field. The tests that leave it empty show
        // that no comparison is made then.
        nes_netplay_session_reference(lobby.c_str(), g_np.expected_reference);
        testing::internal::CaptureStderr();
        EXPECT_EQ(bootstrap_apply(blob.data(), blob.size()) != 0, r.applied) << r.name << "\n" << text;
        testing::internal::GetCapturedStderr();
    }
    nes_netplay_enable_local_seats(false);
}

TEST(BootBlob, PlayerCountAndBindings) {
    struct Row {
        const char *name;
        int input_player;
        int required_players;
        const char *tag;
    };
    // Two seats of one player give logical players 0 and 1, so input player 2 is out of range. A
    // requirement of 2 is met exactly, and 3 is more than are seated. An empty tag stands for
    // success.
    const Row rows[] = {
        {"input player 2 leaves no room", 2, 0, "local_bindings_unsupported"},
        {"two players required and seated", 1, 2, ""},
        {"three players required", 1, 3, "profile_player_count"},
    };
    for (const Row &r : rows) {
        session_state(1, false);
        const std::vector<uint8_t> blob = host_blob();
        // Changed only after the blob is built, so that it affects the joining side alone.
        g_np.input_player = r.input_player;
        nes_netplay_require_player_count(r.required_players);
        nes_netplay_set_error("");
        testing::internal::CaptureStderr();
        const int applied = bootstrap_apply(blob.data(), blob.size());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(applied != 0, r.tag[0] == 0) << r.name;
        EXPECT_STREQ(nes_netplay_last_error(), r.tag) << r.name;
        // 0 demands nothing, as the first row shows; this keeps the last row's 3 from reaching
        // later tests.
        nes_netplay_require_player_count(0);
    }
}

TEST(BootKeys, ModsMismatchAndHooks) {
    session_state(1, false);
    std::string text;
    host_blob(&text);
    const size_t at = text.find("\nmods=") + 6;
    // The value has 20 digits, but the message below quotes only the first 16 of them.
    text.replace(at, text.find('\n', at) - at, "0123456789abcdef0123");
    char reason[160] = "";
    nes_netplay_set_error("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nes_netplay_session_apply(text.c_str(), reason, sizeof reason), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nes_netplay: this peer's mods differ from the host's (host 0123456789abcdef, here none); "
                       "match the host's mods in the lobby\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(nes_netplay_last_error(), "mod_set_mismatch");

    char local[512], message[96];
    nes_netplay_session_describe(local, sizeof local);
    // 0 means the text matches this peer's configuration, 1 that it differs. The altered text
    // differs only in its mods value.
    EXPECT_EQ(np_modset_check(local, message, sizeof message), 0);
    EXPECT_EQ(np_modset_check(text.c_str(), message, sizeof message), 1);
    EXPECT_STREQ(message, "session configuration differs from the host's");
    // Refused even for this peer's own text: adopting is never carried out here, whatever the
    // configuration says.
    EXPECT_EQ(np_modset_adopt(local, message, sizeof message), 1);
    EXPECT_STREQ(message, "session configurations are applied at launch, not adopted");
}

TEST(RbHost, EnvironmentKnobs) {
    struct Row {
        const char *nes, *qnet;
        uint32_t depth;
    };
    // Values from 16 to 240 count; anything outside or with trailing characters gives 40.
    // QNET_RB_SNAP_DEPTH is used only when the NES variable is unset: an empty NES value still
    // hides the "100" and yields 40.
    const Row depth_rows[] = {
        {"15", nullptr, 40}, {"241", nullptr, 40}, {"30x", nullptr, 40}, {"16", nullptr, 16},
        {"240", nullptr, 240}, {nullptr, "100", 100}, {"", "100", 40}, {nullptr, nullptr, 40},
    };
    for (const Row &r : depth_rows) {
        // A null entry unsets the variable, so neither the previous row nor the outer environment
        // can leak in.
        r.nes ? setenv("NES_RB_SNAP_DEPTH", r.nes, 1) : unsetenv("NES_RB_SNAP_DEPTH");
        r.qnet ? setenv("QNET_RB_SNAP_DEPTH", r.qnet, 1) : unsetenv("QNET_RB_SNAP_DEPTH");
        EXPECT_EQ(nes_netplay_rb_snap_depth_env(), r.depth) << (r.nes ? r.nes : "unset") << " " << (r.qnet ? r.qnet : "");
    }
    unsetenv("NES_RB_SNAP_DEPTH");
    unsetenv("QNET_RB_SNAP_DEPTH");
    // 1 to 1023 are taken as given, which is any nonzero ten-bit value; 0, 1024 and the empty
    // string fall back to 144.
    const std::pair<const char *, uint16_t> inject_rows[] = {{"0", 144}, {"1024", 144}, {"1", 1}, {"1023", 1023},
                                                             {"7", 7},   {"", 144}};
    for (const auto &[value, bits] : inject_rows) {
        setenv("NES_RB_INJECT_BITS", value, 1);
        EXPECT_EQ(nes_netplay_rb_inject_bits_env(), bits) << value;
    }
    unsetenv("NES_RB_INJECT_BITS");
}

TEST(RbHost, RowsAndPublishing) {
    const qnet_rb_host *h = nes_netplay_rb_host_table();
    ASSERT_NE(h->sanitize, nullptr);
    EXPECT_EQ(h->run_tick, nullptr);
    session_state(0, false);
    struct Row {
        bool bundled;
        uint8_t players;
        uint32_t in, out;
    };
    // Each player has ten bits. Bundled, two players keep 20 bits (0xFFFFF), three keep 30, none
    // keep 0. Unbundled, only the low ten bits can survive and the sticks are dropped. This is
    // more than a mask: 0x0500 merely loses bit 10, but 0xFFFF comes out as 0, not 0x3FF.
    const Row rows[] = {
        {false, 1, 0xFFFF, 0},           {false, 1, 0x0500, 0x0100},      {false, 1, 0x123403FF, 0x3FF},
        {true, 2, 0xFFFFFFFF, 0xFFFFF},  {true, 0, 0x3FF, 0},             {true, 3, 0xFFFFFFFF, 0x3FFFFFFF},
    };
    for (const Row &r : rows) {
        nes_netplay_enable_local_seats(r.bundled);
        g_np.seat_players[0] = r.players;
        qnet_input_row row = {};
        row.buttons = uint16_t(r.in);
        row.stick_x = int8_t(uint8_t(r.in >> 16));
        row.stick_y = int8_t(uint8_t(r.in >> 24));
        row.aux1 = 9;
        h->sanitize(nullptr, 0, &row);
        // The casts to uint8_t stop sign extension: a stick of -1 would otherwise set all the bits
        // above its own byte as well.
        const uint32_t got = row.buttons | uint32_t(uint8_t(row.stick_x)) << 16 | uint32_t(uint8_t(row.stick_y)) << 24;
        EXPECT_EQ(got, r.out) << std::hex << r.in;
        EXPECT_EQ(row.aux1, 0);
    }
    // Decoding: two bytes without bundled inputs, four with them.
    nes_netplay_enable_local_seats(false);
    qnet_input_frame f = {};
    f.length = 2;
    f.bytes[0] = 0x34, f.bytes[1] = 0x01;
    qnet_input_row row = {};
    h->decode_sample(nullptr, 0, &f, &row);
    EXPECT_EQ(row.buttons, 0x0134);
    // Three bytes fit neither layout. The row still holds 0x0134 from the call before, so reading
    // 0 shows that a bad length clears it.
    f.length = 3;
    h->decode_sample(nullptr, 0, &f, &row);
    EXPECT_EQ(row.buttons, 0);

    // Two seats of one player each publish logical inputs 1 and 2.
    static uint16_t seen[4];
    static int seen_count;
    nes_netplay_rb_binding b = {};
    b.publish = [](uint32_t, const uint16_t *inputs, int count, int) {
        // Copies four entries whatever count says, so publish has to hand over at least four, with
        // the unused ones zero, as the check on seen[2] expects.
        std::memcpy(seen, inputs, sizeof seen);
        seen_count = count;
    };
    nes_netplay_rb_bind(&b);
    qnet_input_row two[2] = {};
    // Bits 10 to 14 are noise that must be gone when published. seat_players[0] is still 3 from
    // the last row above; without bundled inputs each seat counts as one player all the same.
    two[0].buttons = 0x7C01;
    two[1].buttons = 0x0402;
    h->publish(nullptr, 77, two, 2, 0);
    EXPECT_EQ(seen_count, 2);
    EXPECT_EQ(seen[0], 0x001);
    EXPECT_EQ(seen[1], 0x002);
    EXPECT_EQ(seen[2], 0);
    // With bundled inputs a seat of two players fills two logical players.
    nes_netplay_enable_local_seats(true);
    g_np.seat_players[0] = 2;
    g_np.seat_players[1] = 1;
    // The second player's ten bits start at bit 10, so the value is 0x1805. That player's top four
    // bits would lie in stick_x, which stays 0 because 6 needs only three bits.
    two[0].buttons = uint16_t(0x005 | (0x006 << 10));
    two[0].stick_x = int8_t(0);
    two[1].buttons = 0x007;
    h->publish(nullptr, 78, two, 2, 1);
    EXPECT_EQ(seen_count, 3);
    EXPECT_EQ(seen[0], 0x005);
    EXPECT_EQ(seen[1], 0x006);
    // Seat 1's only player comes after both players of seat 0, so it is logical input index 2.
    EXPECT_EQ(seen[2], 0x007);
    nes_netplay_enable_local_seats(false);
    // b is a local of this test, so the binding is taken off before it goes out of scope.
    nes_netplay_rb_bind(nullptr);
}

TEST(RbHost, Grading) {
    nes_netplay_rb_clear();
    // The live run stores the tick's hash; later calls with true are replays, compared with it and
    // counted as same or changed.
    nes_netplay_rb_grade(5, 0xAA, false);
    nes_netplay_rb_grade(5, 0xAA, true);
    EXPECT_EQ(nes_netplay_rb_replays_same(), 1u);
    nes_netplay_rb_grade(5, 0xBB, true);
    EXPECT_EQ(nes_netplay_rb_replays_changed(), 1u);
    // Tick 517 shares slot 5 but is another tick: not graded.
    nes_netplay_rb_grade(517, 0xCC, true);
    EXPECT_EQ(nes_netplay_rb_replays_same() + nes_netplay_rb_replays_changed(), 2u);
    // A replay of a tick never run live is not graded.
    nes_netplay_rb_grade(6, 0xCC, true);
    EXPECT_EQ(nes_netplay_rb_replays_same() + nes_netplay_rb_replays_changed(), 2u);
    nes_netplay_rb_clear();
    EXPECT_EQ(nes_netplay_rb_replays_same() + nes_netplay_rb_replays_changed(), 0u);
}

TEST(RbHost, StartWithoutBinding) {
    // An earlier test may have left a binding, and the refusal can be seen only without one.
    nes_netplay_rb_bind(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nes_netplay_rb_start(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "nes_netplay: RB start with no session binding — call nes_netplay_rb_bind() first\n"),
              std::string::npos);
}

// An NROM cartridge (NES 2.0 header) with 8 KiB of battery-backed work RAM.
TEST(SramBlob, BatteryCartridge) {
    // Header, one 16 KiB program unit and one 8 KiB character unit, matching bytes 4 and 5. Bit 1
    // of byte 6 marks the battery and 0x08 in byte 7 marks NES 2.0. The high nibble of byte 10 is
    // a shift for the battery-backed size: 64 << 7 is 8192.
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    std::memcpy(image.data(), "NES\x1a", 4);
    image[4] = 1;
    image[5] = 1;
    image[6] = 0x02;
    image[7] = 0x08;
    image[10] = 0x70;
    ASSERT_TRUE(cyc_load_ines(image.data(), image.size()));
    ASSERT_EQ(cyc_nvram_size(0), 8192u);
    std::vector<uint8_t> ram(8192);
    // 7 is odd, so 256 bytes in a row are all different, and a copy shifted by less than 256 bytes
    // would be noticed.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7);
    ASSERT_TRUE(cyc_nvram_import(0, ram.data(), ram.size()));
    size_t size = 0;
    const uint8_t *blob = cyc_net_sram(&size);
    ASSERT_NE(blob, nullptr);
    // 8 bytes of sizes plus 8192 of data; the second size is 0 and adds nothing.
    ASSERT_EQ(size, 8200u);
    EXPECT_EQ(blob[0] | blob[1] << 8, 8192);
    EXPECT_EQ(blob[4] | blob[5] << 8 | blob[6] << 16 | blob[7] << 24, 0);
    EXPECT_EQ(std::memcmp(blob + 8, ram.data(), ram.size()), 0);

    // Copied before the RAM is overwritten, so the restore does not depend on how long the
    // returned buffer keeps its content.
    std::vector<uint8_t> copy(blob, blob + size);
    std::vector<uint8_t> zero(8192, 0);
    // Zeroed first, so that the pattern read back can only have come from the load.
    ASSERT_TRUE(cyc_nvram_import(0, zero.data(), zero.size()));
    EXPECT_TRUE(cyc_net_sram_load(copy.data(), copy.size()));
    std::vector<uint8_t> back(8192);
    ASSERT_TRUE(cyc_nvram_export(0, back.data(), back.size()));
    EXPECT_EQ(back, ram);

    struct Row {
        const char *name;
        void (*edit)(std::vector<uint8_t> &);
    };
    // In the first two rows the length is made to agree with the edited size (16 more bytes, or 8
    // + 4096), so they fail only against the cartridge's own sizes. Seven bytes cannot hold the
    // two size fields.
    const Row refused[] = {
        {"second size differs", [](auto &b) { b[4] = 16, b.resize(b.size() + 16); }},
        {"first size differs", [](auto &b) { b[0] = 0, b[1] = 0x10, b.resize(8 + 4096); }},
        {"one byte over", [](auto &b) { b.push_back(0); }},
        {"7 bytes", [](auto &b) { b.resize(7); }},
    };
    for (const Row &r : refused) {
        std::vector<uint8_t> b = copy;
        r.edit(b);
        EXPECT_FALSE(cyc_net_sram_load(b.data(), b.size())) << r.name;
    }
}

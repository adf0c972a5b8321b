// Boot barrier and start-up agreement: capabilities blobs, seat settlement,
// the bootstrap blob and its apply, the barrier loop, the session keys
// "input", "seats" and "mods", and the mod-set hooks.
//
// Invariants: bootstrap_apply changes nothing until its checks 1 to 8 pass;
// operation 2 is only taken from slot 0 (the host), operation 5 only by the
// host from a seat of the mask.
#include "net/game/nes_netplay_boot.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cyc/cyc_native_tables.h"
#include "cyc/nes_session_config.h"
#include "mods/runtime/nes_mod.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "net/core/qnet_platform.h"
#include "net/core/qnet_proto.h"
#include "net/core/qnet_session.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/nes_netplay_state.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_ppu.h"
#include "nes/hw_wait.h"

namespace {

constexpr char CAPS_MAGIC[8] = {'N', 'E', 'S', 'C', 'A', 'P', '3', 0};
constexpr char BOOT_MAGIC[8] = {'N', 'E', 'S', 'B', 'O', 'O', 'T', '2'};
// The operation byte travels with each state transfer and take_blob dispatches on it: 5 carries
// one seat's capabilities to the host, 2 carries the host's bootstrap blob. Both sides have to
// agree on these values.
constexpr uint8_t OP_BOOTSTRAP = 2, OP_CAPS = 5;
constexpr int MODSET_ID_MAX = 79;

// Static storage keeps the bytes handed to qnet_session_state_begin valid after
// host_send_bootstrap returns. The next build reassigns the vector, so pointers into it do not
// outlive that call.
std::vector<uint8_t> s_bootstrap;  // the host's last built blob
// Set in take_blob, read in barrier_pass, which also clears it before each step.
uint8_t s_refusal = 0;             // the BYE reason of the barrier step that refused, 0 when generic

// These helpers fix the blob fields as little-endian and work byte by byte, so neither the
// machine's byte order nor an unaligned offset matters: bytes 78 56 34 12 read as 0x12345678.
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void wr16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The ROM digest as 32 bytes (zero before a ROM was set).
void rom_digest(uint8_t out[32]) {
    // Clearing first makes the early return yield 32 zero bytes. The length test keeps the loop in
    // bounds, since the last pair is read at offset 62; each pair becomes one byte, "a0" giving
    // 160.
    std::memset(out, 0, 32);
    const char *hex = nes_netplay_identity_rom_sha256();
    if (std::strlen(hex) != 64) return;
    for (int i = 0; i < 32; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        out[i] = uint8_t(v);
    }
}

// The word at offset 24 holds a constant 1 in its low byte and the player count from bit 8 up, so
// 0x00000201 means two players.
uint32_t caps_players(const uint8_t *caps) { return rd32(caps + 24) >> 8; }
uint32_t caps_qualified(const uint8_t *caps) { return rd32(caps + 20); }

// Goes into the capabilities blob at offset 12. The acceptance check does not compare it, so peers
// with different processors can still match; seats_qualify prints it in the log.
uint32_t cpu_features() {
    uint32_t f = 0;
    if (SDL_HasSSE2()) f |= 1u << 0;
    if (SDL_HasSSE3()) f |= 1u << 1;
    if (SDL_HasSSE41()) f |= 1u << 2;
    if (SDL_HasSSE42()) f |= 1u << 3;
    if (SDL_HasAVX()) f |= 1u << 4;
    if (SDL_HasAVX2()) f |= 1u << 5;
    if (SDL_HasNEON()) f |= 1u << 6;
    return f;
}

bool has_battery() { return cyc_nvram_size(0) != 0 || cyc_nvram_size(1) != 0; }

// Returns -1 so that a barrier step can record its tag and fail in one statement.
int fail(const char *tag) {
    nes_netplay_set_error(tag);
    return -1;
}

// Why a capabilities blob is not acceptable here, as the BYE reason that
// tells its sender (QNET_BYE_LEAVING when it is acceptable).
uint8_t caps_difference(const uint8_t *blob, size_t size) {
    // The size test comes before any field is read, so the fixed offsets below stay inside the
    // blob. The checks run from format to build to ROM, and the first difference decides the
    // reason the sender is given.
    if (!blob || size != NES_CAPS_SIZE || std::memcmp(blob, CAPS_MAGIC, 8) != 0) return QNET_BYE_REFUSED;
    static const uint8_t zero[32] = {};
    // The first comparison has already shown both hashes equal, so the zero test catches the case
    // where neither side has a build hash: two unknown builds do not count as the same build.
    if (std::memcmp(blob + 32, nes_netplay_identity_build_sha256(), 32) != 0 || std::memcmp(blob + 32, zero, 32) == 0)
        return QNET_BYE_OTHER_BUILD;
    uint8_t rom[32];
    rom_digest(rom);
    if (std::memcmp(blob + 64, rom, 32) != 0) return QNET_BYE_OTHER_CONTENT;
    // The count occupies the upper 24 bits of its word, so the range test also rejects large
    // values there and not just 0 or 4.
    if (blob[24] != 1 || caps_players(blob) < 1 || caps_players(blob) > 3) return QNET_BYE_REFUSED;
    if (!nes_netplay_profile_compatible(nes_netplay_own_cycle_profile(), nes_netplay_own_qualified(),
                                        caps_qualified(blob)))
        return QNET_BYE_REFUSED;
    return QNET_BYE_LEAVING;
}

// A peer seat that left during the barrier: its BYE (with the reason it
// gave) or a new process on its address. Prints what happened and fails
// with the tag the launcher explains.
int peer_left(int seat) {
    // Checked before the BYE reasons, because a replaced peer is a new process that has to be told
    // the match is over. The barrier returns straight after this function, so barrier_pass does
    // not overwrite the reason set here.
    if (qnet_session_peer_replaced_mask(g_np.session) & (1u << seat)) {
        std::fprintf(stderr, "nes_netplay: the peer at seat %d restarted before the match began\n", seat);
        qnet_session_set_bye_reason(g_np.session, QNET_BYE_MATCH_OVER);
        return fail("peer_disconnected");
    }
    struct Said {
        int reason;
        const char *what, *tag;
    };
    // Each tag is what the launcher receives as the last error. A reason without a row here falls
    // through to the plain "peer_left" below.
    static const Said said[] = {
        {QNET_BYE_OTHER_BUILD, "refused this peer: it runs another build of the program", "peer_other_build"},
        {QNET_BYE_OTHER_CONTENT, "refused this peer: its game file is another dump of the game",
         "peer_other_game_file"},
        {QNET_BYE_REFUSED, "refused the match (its log says why)", "peer_refused"},
        {QNET_BYE_MATCH_OVER, "says the match this peer reached is over (it was played by an earlier process here)",
         "match_over"},
    };
    const int reason = qnet_session_peer_bye_reason(g_np.session, seat);
    for (const Said &s : said)
        if (s.reason == reason) {
            std::fprintf(stderr, "nes_netplay: the peer at seat %d %s\n", seat, s.what);
            return fail(s.tag);
        }
    std::fprintf(stderr, "nes_netplay: the peer at seat %d left before the match began\n", seat);
    return fail("peer_left");
}

// --- session keys --------------------------------------------------------------

void input_get(char *buffer, size_t size) {
    // The leading number is the same input layout that the bootstrap blob carries in byte 8, 3 for
    // bundled inputs and 2 otherwise. Peers whose cycle contracts differ produce different text
    // and are refused by equal_apply.
    std::snprintf(buffer, size, "%u:03ff:%s", nes_netplay_bundled_inputs() ? 3u : 2u,
                  nes_netplay_cycle_contract(cyc_ppu_implementation()));
}

// The value has three forms: "single" without bundled inputs, "auto" while the seats are not
// settled, then the player counts. Because the text depends on seats_settled, both sides must set
// that flag before they describe or apply a session.
void seats_get(char *buffer, size_t size) {
    if (!nes_netplay_bundled_inputs()) {
        std::snprintf(buffer, size, "single");
        return;
    }
    if (!g_np.seats_settled) {
        std::snprintf(buffer, size, "auto");
        return;
    }
    std::string v;
    for (int s = 0; s < g_np.slots && s < 4; ++s) {
        // Seats outside the mask are skipped without a placeholder: with three slots, mask 5 and
        // one player on each occupied seat, the text is "1,1".
        if (!(nes_netplay_seat_mask() & (1u << s))) continue;
        if (!v.empty()) v += ',';
        v += std::to_string(g_np.seat_players[s]);
    }
    std::snprintf(buffer, size, "%s", v.c_str());
}

// The identity cut to 79 characters, or "none".
void mods_identity(char *buffer, size_t size, bool offer) {
    char id[128] = "";
    if (offer)
        nes_mod_runtime_offer_identity_c(id, sizeof id);
    else
        nes_mod_runtime_committed_identity_c(id, sizeof id);
    id[MODSET_ID_MAX] = 0;
    std::snprintf(buffer, size, "%s", id[0] ? id : "none");
}

void mods_get(char *buffer, size_t size) { mods_identity(buffer, size, false); }
void mods_offer(char *buffer, size_t size) { mods_identity(buffer, size, true); }

// For settings that must already agree: it changes nothing and accepts only a value identical to
// the local one, refusing null. The getter is a template argument, so each instance fits the plain
// function pointer that registration takes.
template <void (*GET)(char *, size_t)>
int equal_apply(const char *value) {
    char local[NES_NETPLAY_SESSION_VALUE];
    GET(local, sizeof local);
    return value && std::strcmp(value, local) == 0;
}

// Compares like equal_apply but leaves its own error tag. take_blob keeps a tag that is already
// set, so the launcher sees "mod_set_mismatch" instead of the general bootstrap tag.
int mods_apply(const char *value) {
    char local[NES_NETPLAY_SESSION_VALUE];
    mods_get(local, sizeof local);
    if (value && std::strcmp(value, local) == 0) return 1;
    std::fprintf(stderr,
                 "nes_netplay: this peer's mods differ from the host's (host %.16s, here %.16s); match the host's "
                 "mods in the lobby\n",
                 value ? value : "", local);
    nes_netplay_set_error("mod_set_mismatch");
    return 0;
}

void mods_restore() { nes_mod_runtime_end_temporary_c(); }

// --- bootstrap checks ------------------------------------------------------------

// Check 8: the reference of the text with its seats value read as "auto"
// (unless "single") must equal the expected one, when there is one.
bool reference_matches(const char *text) {
    // Without an expected reference any text passes this check.
    if (!g_np.expected_reference[0]) return true;
    std::string copy = text;
    // Searching with the leading newline finds the key only at the start of a line, and the value
    // begins 7 characters later. "seats=1,1" becomes "seats=auto", the form seats_get gives before
    // settlement, so the reference does not depend on how the players were later divided.
    const size_t at = copy.find("\nseats=");
    if (at != std::string::npos) {
        const size_t value = at + 7;
        size_t end = copy.find('\n', value);
        if (end == std::string::npos) end = copy.size();
        if (copy.compare(value, end - value, "single") != 0) copy.replace(value, end - value, "auto");
    }
    char reference[64];
    nes_netplay_session_reference(copy.c_str(), reference);
    return std::strcmp(reference, g_np.expected_reference) == 0;
}

// Checks 1 to 7 (nothing changed): the header, the text and the seats.
bool bootstrap_header_ok(const uint8_t *blob, size_t size, uint32_t own_q) {
    // The fixed-size header must be complete before its fields are read, so this test has to stay
    // first.
    if (!blob || size < NES_BOOT_HEADER_SIZE || std::memcmp(blob, BOOT_MAGIC, 8) != 0) return false;
    const uint8_t layout = blob[8];
    if ((layout != 2 && layout != 3) || rd32(blob + 12) != uint32_t(g_np.slots)) return false;
    const uint32_t sealed = rd32(blob + 20);
    if (!nes_netplay_profile_compatible(sealed, own_q, own_q)) return false;
    if (rd32(blob + 16) != nes_netplay_seat_mask()) return false;
    // The lengths must add up to the exact blob size: a text of 100 characters has text_size 101,
    // and the SRAM image starts right after it. The minimum of 2 means one character and its
    // terminator.
    const size_t text_size = rd16(blob + 24), sram_size = rd32(blob + 28);
    if (text_size < 2 || text_size > NES_BOOT_TEXT_MAX || size != NES_BOOT_HEADER_SIZE + text_size + sram_size)
        return false;
    const char *text = reinterpret_cast<const char *>(blob + NES_BOOT_HEADER_SIZE);
    // The last byte is tested first so that strlen cannot run past the text. Equal lengths then
    // rule out an earlier zero byte, which would hide part of the text from the string functions
    // used later.
    if (text[text_size - 1] != 0 || std::strlen(text) != text_size - 1) return false;
    uint8_t identity[32];
    // The identity is recomputed from the received text and profile, so a blob whose text, profile
    // and stored identity do not belong together is refused.
    nes_netplay_profile_identity(text, sealed, identity);
    return std::memcmp(identity, blob + 32, 32) == 0;
}

// Every occupied seat is checked, not only the local one, so a guest also refuses a match in which
// another guest's build, ROM or profiles do not fit. The mask has already been compared with the
// local one by bootstrap_header_ok.
bool seats_qualify(const uint8_t *blob, uint32_t own_q) {
    const uint32_t sealed = rd32(blob + 20), mask = rd32(blob + 16);
    for (int s = 0; s < 4; ++s) {
        if (!(mask & (1u << s))) continue;
        const uint8_t *caps = blob + 64 + NES_CAPS_SIZE * size_t(s);
        if (!accept_caps(caps, NES_CAPS_SIZE) || !nes_netplay_profile_compatible(sealed, own_q, caps_qualified(caps)))
            return false;
        std::fprintf(stderr,
                     "NET_HOST_CAPS seat=%d compiled_arch=%u cpu_features=%08x backends=%x qualified_profiles=%x "
                     "cores=%u local_players=%u\n",
                     s, rd32(caps + 8), rd32(caps + 12), rd32(caps + 16), rd32(caps + 20), rd32(caps + 28),
                     caps_players(caps));
    }
    return true;
}

// Checks 10 to 12, after the settings apply.
bool seats_fit_players(uint8_t layout) {
    // This has to follow the settings apply because it compares the blob's layout and seats with
    // the bundled-input state and player requirements then in force.
    const bool bundled = nes_netplay_bundled_inputs();
    const uint32_t mask = nes_netplay_seat_mask();
    if (bundled ? layout != 3 : layout != 2) return false;
    int sum = 0;
    for (int s = 0; s < g_np.slots && s < 4; ++s) {
        if (!(mask & (1u << s))) continue;
        if (!bundled && g_np.seat_players[s] > 1) return false;
        sum += bundled ? g_np.seat_players[s] : 1;
    }
    if (!g_np.spectator) {
        // The local players must fit into logical players 0 and 1. Starting at 0 with two players
        // passes; starting at 1 with two gives 3 and is refused. Spectators feed no input and skip
        // the test.
        const int count = bundled ? g_np.local_players : 1;
        if (g_np.input_player < 0 || g_np.input_player + count > 2) {
            nes_netplay_set_error("local_bindings_unsupported");
            return false;
        }
    }
    // A requirement of 0 means none. Otherwise the player sum must match exactly and no seat may
    // be empty: with two slots the mask must be 3.
    const int need = nes_netplay_required_players();
    if (need && (sum != need || mask != (1u << g_np.slots) - 1u)) {
        nes_netplay_set_error("profile_player_count");
        return false;
    }
    if (g_np.spectator && nes_netplay_required_capabilities()) {
        nes_netplay_set_error("capabilities_spectator_unqualified");
        return false;
    }
    return true;
}

// Turns the sealed profile into provider choices. The wait bit is masked off first because it is
// selected separately; what remains decides whether the APU operation is on. False means that one
// of the two selections was refused.
bool switch_providers(uint32_t sealed) {
    const bool apu = (sealed & ~NES_PROFILE_WAITS) == nes_netplay_apu_profile(nes_netplay_own_cycle_profile());
    if (!cyc_apu_operation_select(apu)) return false;
    return cyc_native_wait_select((sealed & NES_PROFILE_WAITS) != 0) != 0;
}

// --- barrier steps ----------------------------------------------------------------

void store_caps(int slot, const uint8_t *caps) {
    // The slot is not checked here; callers must pass 0 to 3. The bit in seats_known is what the
    // host waits for, so it is set only once the copy is in place.
    std::memcpy(g_np.seat_caps[slot], caps, NES_CAPS_SIZE);
    g_np.seats_known |= 1u << slot;
}

// Step 3.5: one ready blob. 1 booted, 0 go on, -1 failed.
int take_blob(int seat, uint8_t op, const uint8_t *data, uint32_t size) {
    const uint32_t own = g_np.local_slot;
    if (op == OP_CAPS) {
        // The host's or guest's own capabilities were stored by barrier_step before any blob is
        // taken, so a transfer from the local seat only needs finishing.
        if (seat == int(own)) {
            qnet_session_state_finish_from(g_np.session, seat, 0);
            return 0;
        }
        // Only a playing host takes capabilities, and only from an occupied seat. The seat range
        // is tested before the shift and before store_caps uses it as an index.
        const bool ok = own == 0 && !g_np.spectator && seat >= 0 && seat < 4 &&
                        (nes_netplay_seat_mask() & (1u << seat)) && accept_caps(data, size);
        if (!ok) {
            // The BYE at the shut-down tells the guest which difference it was.
            const uint8_t why = caps_difference(data, size);
            s_refusal = why ? why : uint8_t(QNET_BYE_REFUSED);
            if (why == QNET_BYE_OTHER_BUILD || why == QNET_BYE_OTHER_CONTENT)
                std::fprintf(stderr, "nes_netplay: the peer at seat %d %s\n", seat,
                             why == QNET_BYE_OTHER_BUILD ? "runs another build of the program"
                                                         : "has another game file (another dump of the game)");
            return fail("peer_capability_mismatch");
        }
        // The bytes are copied out before the transfer is finished; nothing here reads data after
        // that.
        store_caps(seat, data);
        qnet_session_state_finish_from(g_np.session, seat, 0);
        return 0;
    }
    // This is the only path that ends the barrier with success, for the host as well:
    // host_send_bootstrap returns 0, so the host boots when its own blob comes back ready from
    // seat 0. bootstrap_apply therefore runs twice there and must accept the same blob again.
    if (op == OP_BOOTSTRAP && seat == 0) {
        if (!bootstrap_apply(data, size)) {
            // A more precise tag left by one of the apply checks is kept.
            if (!nes_netplay_last_error()[0]) nes_netplay_set_error("bootstrap_profile_mismatch");
            return -1;
        }
        qnet_session_state_finish_from(g_np.session, seat, 0);
        return 1;
    }
    return fail("unexpected_bootstrap_blob");
}

// Step 3.6: the host seals the profile and sends the bootstrap blob.
int host_send_bootstrap() {
    // Seats are settled and flagged before the text is described, otherwise the seats value would
    // still read "auto" and the guests would compare the wrong text.
    if (!settle_seats(&g_np.seat_caps[0][0], nes_netplay_seat_mask())) return fail("logical_seats_unsupported");
    g_np.seats_settled = 1;
    char text[NES_BOOT_TEXT_MAX];
    const size_t n = nes_netplay_session_describe(text, sizeof text);
    if (n < 1 || n > NES_BOOT_TEXT_MAX - 1) return fail("session_config_size");
    // Intersects the qualified profiles of all occupied seats, so the chosen profile is one they
    // share: 0b0111 and 0b0101 leave 0b0101. No suitable choice gives 0 and ends the match.
    uint32_t common = nes_netplay_own_qualified();
    for (int s = 0; s < g_np.slots && s < 4; ++s)
        if (nes_netplay_seat_mask() & (1u << s)) common &= caps_qualified(g_np.seat_caps[s]);
    const uint32_t sealed = nes_netplay_profile_choose(nes_netplay_own_cycle_profile(), common);
    if (!sealed) return fail("common_profile_unavailable");
    const uint8_t *sram = nullptr;
    size_t sram_size = 0;
    if (g_np.sram_sync == 1 && !(sram = cyc_net_sram(&sram_size))) return fail("bootstrap_storage");
    if (!nes_netplay_bootstrap_build(text, sealed, sram, sram_size, &s_bootstrap)) return fail("bootstrap_storage");
    // The host puts its own blob through the same checks as the guests before sending it, so a
    // profile or setting it cannot run itself is not sent out.
    if (!bootstrap_apply(s_bootstrap.data(), s_bootstrap.size())) return fail("host_profile_refused");
    // If the transfer cannot begin yet, bootstrap_sent stays 0 and the next pass settles, builds
    // and applies again before retrying.
    if (qnet_session_state_begin(g_np.session, OP_BOOTSTRAP, 0, s_bootstrap.data(), uint32_t(s_bootstrap.size())) ==
        0)
        g_np.bootstrap_sent = 1;
    return 0;
}

// Step 3.7: a quit or Escape leaves; other events are dropped.
bool left_before_boot() {
    // Polling needs SDL's event subsystem; without it there is no way to leave by key and the
    // barrier runs on to its other exits.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    SDL_Event e;
    bool left = false;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) left = true;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) left = true;
    }
    return left;
}

// Unset, empty or non-numeric text gives 30 seconds. Base 0 also accepts hex, so "0x10" is 16 ms,
// and a negative number becomes 0, which nes_netplay_boot_barrier treats as no timeout.
uint32_t connect_timeout_ms() {
    const char *v = std::getenv("NES_NET_CONNECT_TIMEOUT_MS");
    if (!v || !*v) return 30000;
    char *end = nullptr;
    const long long n = std::strtoll(v, &end, 0);
    return end == v ? 30000 : uint32_t(std::max(0LL, n));
}

// One pass of the running session: 1 booted, 0 go on, -1 failed (with the
// BYE reason set for the peers: this peer refused the match).
int barrier_step() {
    // Built once, on the first pass of the running session, and tested against this peer's own
    // acceptance rules: a blob it would refuse from others ends the match here. A spectator's blob
    // is checked but not stored or sent.
    if (!g_np.caps_built) {
        uint8_t caps[NES_CAPS_SIZE];
        nes_netplay_caps_build(caps);
        if (!nes_netplay_own_cycle_profile() || !accept_caps(caps, sizeof caps))
            return fail("host_capability_unqualified");
        g_np.caps_built = 1;
        if (!g_np.spectator && g_np.local_slot < 4) store_caps(int(g_np.local_slot), caps);
    }
    // caps_sent is set only when the transfer began, so a busy session is tried again on the next
    // pass.
    if (g_np.local_slot != 0 && !g_np.spectator && !g_np.caps_sent &&
        qnet_session_state_begin(g_np.session, OP_CAPS, 0, g_np.seat_caps[g_np.local_slot], NES_CAPS_SIZE) == 0)
        g_np.caps_sent = 1;
    int seat = -1;
    uint8_t op = 0, sub = 0;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    // Takes every ready transfer before looking at the seats, so capabilities that arrive together
    // are all counted below. A boot or a failure stops at once.
    while (qnet_session_state_take_ready_from(g_np.session, &seat, &op, &sub, &data, &size)) {
        const int r = take_blob(seat, op, data, size);
        if (r) return r;
    }
    const uint32_t mask = nes_netplay_seat_mask();
    // The host waits for every occupied seat; its own bit came from store_caps above.
    if (g_np.local_slot == 0 && !g_np.spectator && !g_np.bootstrap_sent && (g_np.seats_known & mask) == mask)
        return host_send_bootstrap();
    return 0;
}

int barrier_pass() {
    // Cleared so that the reason from an earlier refusal is not sent as the BYE of this one.
    s_refusal = 0;
    const int r = barrier_step();
    if (r < 0) qnet_session_set_bye_reason(g_np.session, s_refusal ? s_refusal : uint8_t(QNET_BYE_REFUSED));
    return r;
}

}  // namespace

uint32_t nes_netplay_own_cycle_profile() { return nes_netplay_cycle_profile(cyc_ppu_implementation()); }

// The cycle profile plus each optional provider available here. It is both what this peer
// advertises and the limit against which a sealed profile is checked.
uint32_t nes_netplay_own_qualified() {
    const uint32_t cycle = nes_netplay_own_cycle_profile();
    uint32_t q = cycle;
    if (cyc_apu_operation_available()) q |= nes_netplay_apu_profile(cycle);
    if (cyc_native_wait_available()) q |= NES_PROFILE_WAITS;
    return q;
}

void nes_netplay_caps_build(uint8_t out[NES_CAPS_SIZE]) {
    // The blob is 96 bytes: eight header words including the magic, the build hash at 32 and the
    // ROM digest at 64. caps_difference and the caps_ readers rely on these offsets, so a change
    // here must be made there too.
    std::memset(out, 0, NES_CAPS_SIZE);
    std::memcpy(out, CAPS_MAGIC, 8);
    wr32(out + 8, 2);
    wr32(out + 12, cpu_features());
    const uint32_t cycle = nes_netplay_own_cycle_profile();
    uint32_t backends = 1;
    if (cyc_native_prg_hash != 0) backends |= 1u << 1;
    if (cyc_apu_operation_available() && nes_netplay_apu_profile(cycle)) backends |= 1u << 3;
    if (cyc_native_wait_available()) backends |= 1u << 4;
    wr32(out + 16, backends);
    wr32(out + 20, nes_netplay_own_qualified());
    // An active session's own player count wins over the runner's setting. settle_seats later
    // compares the advertised number with g_np.local_players.
    const int players = g_np.active ? g_np.local_players : nes_netplay_local_player_count();
    wr32(out + 24, 1u | uint32_t(players) << 8);
    wr32(out + 28, uint32_t(SDL_GetCPUCount()));
    std::memcpy(out + 32, nes_netplay_identity_build_sha256(), 32);
    rom_digest(out + 64);
}

bool accept_caps(const uint8_t *blob, size_t size) { return caps_difference(blob, size) == QNET_BYE_LEAVING; }

// Reads the players per seat from a table of capabilities blobs and allows two in total: 1 + 1
// passes, 2 + 1 does not. seat_players is overwritten even when the result is false, so a caller
// that must keep the old values has to save them.
bool settle_seats(const uint8_t *table, uint32_t seat_mask) {
    if (g_np.slots < 2 || g_np.slots > 4) return false;
    if (!g_np.spectator && g_np.local_slot >= uint32_t(g_np.slots)) return false;
    std::memset(g_np.seat_players, 0, sizeof g_np.seat_players);
    uint32_t total = 0;
    for (int s = 0; s < g_np.slots; ++s) {
        if (!(seat_mask & (1u << s))) continue;
        const uint32_t players = caps_players(table + NES_CAPS_SIZE * size_t(s));
        if (players < 1 || players > 3 || (total += players) > 2) return false;
        g_np.seat_players[s] = uint8_t(players);
    }
    // The local seat must be listed with exactly the players that are here. A seat missing from
    // the mask counts 0 and fails; a spectator has no seat to compare.
    return g_np.spectator || g_np.seat_players[g_np.local_slot] == uint32_t(g_np.local_players);
}

bool nes_netplay_bootstrap_build(const char *text, uint32_t sealed_profile, const uint8_t *sram, size_t sram_size,
                                 std::vector<uint8_t> *out) {
    const size_t len = text ? std::strlen(text) : 0;
    if (!out || len < 1 || len > NES_BOOT_TEXT_MAX - 1) return false;
    // Layout: header, text with its terminator, SRAM. A text of 200 characters stores 201 as its
    // size and puts the SRAM at header size plus 201. Zero filling leaves the entries of unknown
    // seats empty.
    out->assign(NES_BOOT_HEADER_SIZE + len + 1 + sram_size, 0);
    uint8_t *b = out->data();
    std::memcpy(b, BOOT_MAGIC, 8);
    b[8] = nes_netplay_bundled_inputs() ? 3 : 2;
    wr32(b + 12, uint32_t(g_np.slots));
    wr32(b + 16, nes_netplay_seat_mask());
    wr32(b + 20, sealed_profile);
    wr16(b + 24, uint16_t(len + 1));
    wr32(b + 28, uint32_t(sram_size));
    nes_netplay_profile_identity(text, sealed_profile, b + 32);
    for (int s = 0; s < 4; ++s)
        if (g_np.seats_known & (1u << s)) std::memcpy(b + 64 + NES_CAPS_SIZE * size_t(s), g_np.seat_caps[s], 96);
    std::memcpy(b + NES_BOOT_HEADER_SIZE, text, len + 1);
    if (sram_size) std::memcpy(b + NES_BOOT_HEADER_SIZE + len + 1, sram, sram_size);
    return true;
}

int bootstrap_apply(const uint8_t *blob, size_t size) {
    const uint32_t own_q = nes_netplay_own_qualified();
    if (!bootstrap_header_ok(blob, size, own_q) || !seats_qualify(blob, own_q)) return 0;
    const uint8_t saved_players[4] = {g_np.seat_players[0], g_np.seat_players[1], g_np.seat_players[2],
                                      g_np.seat_players[3]};
    const int32_t saved_settled = g_np.seats_settled;
    // settle_seats writes seat_players before it can fail, so both early exits below put the saved
    // values back; this is how a refused blob leaves the state as it was.
    const auto keep_seats = [&] {
        std::memcpy(g_np.seat_players, saved_players, sizeof saved_players);
        g_np.seats_settled = saved_settled;
    };
    if (!settle_seats(blob + 64, rd32(blob + 16))) {
        keep_seats();
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(blob + NES_BOOT_HEADER_SIZE);
    if (!reference_matches(text)) {
        keep_seats();
        return 0;
    }
    // Must precede the apply: the "seats" key compares the host's list with the local one, which
    // reads "auto" until this flag is set.
    g_np.seats_settled = 1;
    char reason[160] = "";
    if (!nes_netplay_session_apply(text, reason, sizeof reason)) {
        std::fprintf(stderr, "nes_netplay: host configuration unavailable: %s\n", reason);
        return 0;
    }
    if (!seats_fit_players(blob[8])) return 0;
    // Describing the session again must give the host's text byte for byte, which catches a
    // setting that was accepted but did not take the host's value.
    char described[NES_BOOT_TEXT_MAX];
    const size_t n = nes_netplay_session_describe(described, sizeof described);
    if (n < 1 || n > NES_BOOT_TEXT_MAX - 1 || std::strcmp(described, text) != 0) return 0;
    if (const char *local_only = nes_mod_local_only_reason())
        std::fprintf(stderr,
                     "nes_netplay: '%s' asked for local play while activating; it stays on in this session (its "
                     "plugin should call nes_mod_register_local_only_plugin to be left out online)\n",
                     local_only);
    const size_t text_size = rd16(blob + 24), sram_size = rd32(blob + 28);
    // The save data is loaded only after the text comparison, so a blob refused up to that point
    // does not replace the local SRAM.
    if (sram_size && !cyc_net_sram_load(blob + NES_BOOT_HEADER_SIZE + text_size, sram_size)) return 0;
    const uint32_t sealed = rd32(blob + 20);
    if (!switch_providers(sealed)) return 0;
    // The session's record of the sealed match is written last, once every step that can refuse
    // has passed.
    std::snprintf(g_np.session_text, sizeof g_np.session_text, "%s", text);
    g_np.sealed_profile = sealed;
    g_np.input_layout = blob[8];
    char reference[64];
    nes_netplay_session_reference(text, reference);
    uint8_t identity[32];
    std::memcpy(identity, blob + 32, 32);
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands at index 64, hence 65 bytes.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", identity[i]);
    std::fprintf(stderr, "NET_PROFILE_SEALED profile=%s revision=1 input=%u reference=%s exact_build=1 identity=%s\n",
                 nes_netplay_profile_contract(sealed), unsigned(blob[8]), reference, hex);
    return 1;
}

int nes_netplay_boot_barrier() {
    if (!nes_netplay_has_session()) return 0;
    const uint32_t timeout = connect_timeout_ms();
    const uint64_t began = rbe_mono_ms();
    // A negative value means undecided: a cartridge with battery memory then gets the host's save
    // data. An explicit 0 or 1 is kept.
    if (g_np.sram_sync < 0) g_np.sram_sync = has_battery() ? 1 : 0;
    bool booted = false;
    while (!booted) {
        qnet_session_pump(g_np.session);
        // A peer that said BYE (or restarted) ends the barrier at once.
        if (const uint32_t gone = qnet_session_disconnected_peers(g_np.session, 0))
            return peer_left(__builtin_ctz(gone));
        if (qnet_session_is_running(g_np.session)) {
            const int r = barrier_pass();
            if (r < 0) return -1;
            booted = r > 0;
            if (booted) break;
        }
        if (left_before_boot()) return fail("left_before_boot");
        const uint64_t elapsed = rbe_mono_ms() - began;
        if (timeout && elapsed > timeout) {
            std::fprintf(stderr, "nes_netplay: peers not connected after %u ms — returning to the lobby\n",
                         unsigned(elapsed));
            return fail("connect_timeout");
        }
        // Sleeps one millisecond per round so that waiting does not occupy a whole core, while the
        // session is still pumped often.
        qnet_os_sleep_micros(1000);
    }
    // Needs the session_text that bootstrap_apply filled in, and comes before the rollback driver
    // starts so that its mod-set hooks are already in place.
    nes_netplay_rb_set_modset(g_np.session_text, np_modset_check, np_modset_adopt);
    if (!nes_netplay_rb_start()) return fail("driver_start");
    g_np.booted = 1;
    // From now on a BYE means this match is over: a peer that restarts and
    // reaches this one as it leaves learns that instead of "left".
    qnet_session_set_bye_reason(g_np.session, QNET_BYE_MATCH_OVER);
    std::fprintf(stderr, "nes_netplay: boot barrier passed after %u ms (sram=%s)\n",
                 unsigned(rbe_mono_ms() - began), g_np.sram_sync == 1 ? "host-authoritative" : "none");
    return 0;
}

// "input" and "seats" have no restore function because their apply only compares. "mods" has one,
// and also a separate offer that reports the offered identity instead of the committed one.
void nes_netplay_register_input_contract() {
    nes_netplay_session_register("input", input_get, equal_apply<input_get>, nullptr);
    nes_netplay_session_register("seats", seats_get, equal_apply<seats_get>, nullptr);
    nes_netplay_session_register("mods", mods_get, mods_apply, mods_restore);
    nes_netplay_session_set_offer("mods", mods_offer);
}

// Returns 0 when the peer's text equals the local description and 1 otherwise, including for null.
// The message is optional and is emptied on a match.
int np_modset_check(const char *peer_text, char *message, size_t size) {
    char local[NES_BOOT_TEXT_MAX];
    nes_netplay_session_describe(local, sizeof local);
    if (peer_text && std::strcmp(peer_text, local) == 0) {
        if (message && size) message[0] = 0;
        return 0;
    }
    if (message && size) std::snprintf(message, size, "session configuration differs from the host's");
    return 1;
}

// Refuses every request, so a difference found by np_modset_check cannot be settled by switching
// configuration during the match.
int np_modset_adopt(const char *, char *message, size_t size) {
    if (message && size) std::snprintf(message, size, "session configurations are applied at launch, not adopted");
    return 1;
}

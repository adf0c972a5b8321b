// The game's lobby descriptor: fills the glue's game description (identity,
// files beside the program, the player name, the "nes_session" codec,
// fill_caps, the mod operations over the mod runtime's C interface and the
// rollback driver's last fork), converts launch records into start records
// and brings the players back to their room after a match.
//
// Invariants: the description and the game name live for the process; the
// glue is initialised once until shut down; a session offer that cannot be
// described poisons the caps' reference field so nothing is published.
#include "net/game/nes_host_lobby.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "cyc/cyc_session.h"
#include "cyc/nes_session_config.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_host_lobby_internal.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_rb.h"
#include "net/game/qarn_netplay_host.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// The description keeps a pointer to this buffer, so it has to outlive every use of s_desc. Titles
// are cut to 95 bytes.
char s_game_name[96];
qarn_netplay_host_config s_desc;

// Bounded copy that always terminates (size 0 writes nothing).
void copy_cut(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    // strnlen stops at size - 1, so a longer text is cut and one without a terminator is not read
    // past that point. Null text gives an empty string.
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

// ---- description callbacks -------------------------------------------------

int exe_dir_path(void*, const char* file, char* out, size_t size) {
    // The current directory serves as the base when SDL cannot tell where the program lies.
    char base[1024] = "./";
    if (char* sdl = SDL_GetBasePath()) {
        std::snprintf(base, sizeof base, "%.1023s", sdl);
        SDL_free(sdl);
    }
    const int n = std::snprintf(out, size, "%s%s", base, file ? file : "");
    // A path that does not fit counts as failure, although out then holds the cut text.
    return n >= 0 && size_t(n) < size;
}

void name_store(void*, const char* name) {
    if (g_nhl.name_store) g_nhl.name_store(name);
}

int name_load(void*, char* out, size_t size) { return g_nhl.name_load && g_nhl.name_load(out, size) ? 1 : 0; }

// Works on locals first, so a return of 0 leaves the caller's values untouched. Each output
// pointer may be null.
int last_fork(void*, uint32_t* tick, const char** part, uint32_t* local, uint32_t* peer) {
    uint32_t t = 0;
    const char* p = nullptr;
    if (!nes_netplay_rb_last_fork(&t, &p)) return 0;
    uint32_t l = 0, r = 0;
    nes_netplay_rb_fork_digests(&l, &r);
    if (tick) *tick = t;
    if (part) *part = p;
    if (local) *local = l;
    if (peer) *peer = r;
    return 1;
}

// Publishes only the short reference to the session offer. The wire text is made for the log line,
// which lets a reader match a reference to its settings.
void fill_caps(void*, const void*, qnet_lobby_match_caps* caps) {
    caps->relay_host = 1;
    std::memset(caps->session, 0, sizeof caps->session);
    char offer[512];
    const size_t n = nes_netplay_session_describe_offer(offer, sizeof offer);
    // 511 is the longest text that leaves room for the terminator in offer.
    if (n < 1 || n > 511) {
        // Fills the last byte as well, so the field has no terminator and session_field_usable
        // rejects it.
        std::memset(caps->session, 'x', sizeof caps->session);
        return;
    }
    char reference[64];
    nes_netplay_session_reference(offer, reference);
    char wire[512];
    nes_netplay_session_to_wire(offer, wire, sizeof wire);
    std::printf("nes_lobby: session offer=\"%s\" reference=%s\n", wire, reference);
    copy_cut(caps->session, sizeof caps->session, reference);
}

// ---- mod operations --------------------------------------------------------

int copy_rows(int (*source)(nes_mod_row*, int), qnet_lobby_mod_pkg* rows, int max) {
    // Shared by the plan and the installed list, which differ only in the runtime call that
    // supplies the rows. At most 16 rows are passed on.
    if (!rows || max <= 0) return 0;
    nes_mod_row found[16];
    int n = source(found, 16);
    // The clamps keep the loop inside both arrays: a source answering 20 with max at 8 goes to 16
    // and then to 8, and a negative answer becomes an empty list.
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    if (n > max) n = max;
    for (int i = 0; i < n; ++i) {
        // Cleared first so that fields not copied below read as zero, whatever the caller's array
        // held.
        std::memset(&rows[i], 0, sizeof rows[i]);
        copy_cut(rows[i].id, sizeof rows[i].id, found[i].id);
        copy_cut(rows[i].ver, sizeof rows[i].ver, found[i].version);
        copy_cut(rows[i].n, sizeof rows[i].n, found[i].name);
        copy_cut(rows[i].f, sizeof rows[i].f, found[i].features);
    }
    return n;
}

// The mod runtime's C interface takes 32-bit sizes. A plain cast would turn 0x100000000 into 0;
// the clamp passes 0xFFFFFFFF, which still does not exceed the real buffer.
uint32_t cap32(size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size); }

int mods_plan_rows(void*, qnet_lobby_mod_pkg* rows, int max) {
    return copy_rows(nes_mod_runtime_plan_rows_c, rows, max);
}

int mods_installed_rows(void*, qnet_lobby_mod_pkg* rows, int max) {
    return copy_rows(nes_mod_runtime_installed_rows_c, rows, max);
}

int mods_effective_set(void*, char* out, size_t size) {
    return int(nes_mod_runtime_effective_set_c(out, cap32(size)));
}

int mods_check_set(void*, const char* set, char* reason, size_t size) {
    return nes_mod_runtime_check_set_c(set, reason, cap32(size));
}

int mods_adopt_set(void*, const char* set, char* reason, size_t size) {
    return nes_mod_runtime_adopt_set_c(set, reason, cap32(size));
}

int mods_have_package(void*, const char* id, const char* version, char* name, size_t size) {
    return nes_mod_runtime_have_package_c(id, version, name, cap32(size));
}

// The blob handed out here is released through nes_mod_runtime_free_blob_c, the entry that follows
// this one in s_mod_ops. Export and install take their unused context argument last, unlike the
// other operations.
int mods_export(const char* id, const char* ver, void** blob, uint32_t* len, char* digest, size_t digest_size,
                char* err, size_t err_size, void*) {
    return nes_mod_runtime_export_package_c(id, ver, blob, len, digest, cap32(digest_size), err, cap32(err_size));
}

int mods_install(const void* blob, uint32_t len, const char* digest, char* id, size_t id_size, char* ver,
                 size_t ver_size, char* err, size_t err_size, void*) {
    return nes_mod_runtime_install_blob_c(blob, len, digest, id, cap32(id_size), ver, cap32(ver_size), err,
                                          cap32(err_size));
}

void mods_missing_files(void*, const qnet_lobby_mod_pkg* row, char* out, size_t size) {
    // Cleared up front so that a null row yields an empty text instead of old bytes.
    if (out && size) out[0] = 0;
    if (row) nes_mod_runtime_missing_files_c(row->id, out, cap32(size));
}

// Filled by position, so the order must follow the struct. The two row functions share a
// signature, as do check and adopt, and swapping either pair would still compile. A null entry is
// an operation this game does not supply.
const qarn_netplay_host_mod_ops s_mod_ops = {
    mods_plan_rows, mods_installed_rows, mods_effective_set, nullptr, mods_check_set, mods_adopt_set,
    mods_have_package, nullptr, nullptr, mods_export, nes_mod_runtime_free_blob_c, mods_install, nullptr,
    mods_missing_files, nullptr, nullptr};

const qnet_lobby_caps_codec s_codec = {nes_host_lobby_caps_write, nes_host_lobby_caps_parse, nullptr};

// Clears the whole record first, so a field not set here is zero or null. Strings and tables are
// stored as pointers, not copied; that includes rom_sha256, which must stay valid as long as the
// description is used.
void describe(const char* rom_sha256) {
    std::memset(&s_desc, 0, sizeof s_desc);
    s_desc.game_name = s_game_name;
    s_desc.game_version = nes_netplay_identity_game_version();
    // An unknown hash arrives as an empty string and is passed on as null.
    s_desc.rom_sha256 = rom_sha256 && rom_sha256[0] ? rom_sha256 : nullptr;
    s_desc.title = "NES Netplay";
    s_desc.lan_lobby_file = "netplay_lan_lobby.txt";
    s_desc.platform_id = "nes";
    s_desc.env_prefix = "NES_NET_";
    s_desc.max_players = 2;
    s_desc.maps_slots_to_seats = nes_netplay_bundled_inputs() ? 0 : 1;
    s_desc.input_player = 0;
    s_desc.path_resolve = exe_dir_path;
    s_desc.name_store = name_store;
    s_desc.name_load = name_load;
    s_desc.caps_codec = &s_codec;
    s_desc.fill_caps = fill_caps;
    s_desc.mod_ops = &s_mod_ops;
    s_desc.last_fork = last_fork;
}

// A session field that is non-empty and terminated within its 64 bytes.
bool session_field_usable(const qnet_lobby_match_caps* caps) {
    return caps && caps->valid && caps->session[0] && std::memchr(caps->session, 0, sizeof caps->session);
}

}  // namespace

// Tests the flag and not the record, because s_desc is already filled when the glue's own start
// fails.
const qarn_netplay_host_config* nes_host_lobby_description(void) { return g_nhl.inited ? &s_desc : nullptr; }

// Can be called again. The options check, the ROM file and the session keys are handled on every
// call, while the title and the description are taken only until the glue has started. Null means
// the options were refused or the glue did not start.
const QarnLauncherCNetplayCallbacks* nes_host_lobby_init(const char* title, const char* rom_path) {
    if (!cyc_session_prepare_options()) return nullptr;
    if (rom_path && rom_path[0]) nes_netplay_identity_set_rom_file(rom_path);
    nes_runner_register_session_keys();
    if (g_nhl.inited) return qarn_netplay_host_callbacks();
    copy_cut(s_game_name, sizeof s_game_name, title && title[0] ? title : "NES Game");
    qnet_lobby_set_caps_codec(&s_codec);
    qnet_lobby_set_relay_via_ice(1);
    // Read after the ROM file has been set above, so that the identity can reflect that file.
    const char* rom = nes_netplay_identity_rom_sha256();
    describe(rom);
    // On failure inited stays 0, so a later call goes through the whole setup again.
    if (qarn_netplay_host_init(&s_desc) != 0) return nullptr;
    g_nhl.inited = 1;
    std::printf("nes_lobby: identity game=\"%s\" version=%s rom_sha256=%s max_players=%d\n", s_game_name,
                s_desc.game_version, rom[0] ? rom : "(unknown)", s_desc.max_players);
    return qarn_netplay_host_callbacks();
}

// Returns 0 and leaves config untouched when there is no valid launch. Otherwise the record is
// rebuilt from the defaults, so nothing the caller had set in it should be relied on.
int nes_host_lobby_config_from_launch(const QarnLauncherCNetplayLaunch* launch, nes_netplay_config* config) {
    if (!launch || !launch->valid || !config) return 0;
    nes_netplay_config& c = *config;
    nes_netplay_config_defaults(&c);
    c.enabled = 1;
    c.slot = launch->local_slot;
    // The first positive value wins: slots 0 with seats 4 gives 4, and with neither set the match
    // has 2.
    c.slots = launch->slots > 0 ? launch->slots : launch->seats > 0 ? launch->seats : 2;
    c.occupied_mask = launch->occupied_mask;
    c.spectator = launch->spectator;
    c.spectator_slot = launch->spectator_wire_slot;
    c.input_player = launch->input_player < 0 ? 0 : launch->input_player;
    c.delay = launch->input_delay;
    c.prediction = launch->input_prediction;
    c.mode = 1;
    c.session_id = launch->session_id;
    c.force_turn = launch->force_turn;
    c.relay = launch->relay;
    c.transport = 2;
    const qnet_lobby_launch* join = qnet_lobby_join_info();
    // Transport 3 needs a room outside the LAN and a join record that asks for direct ICE or the
    // host's ICE relay. Every other launch stays on 2.
    if (!qarn_netplay_host_in_lan() && join && (join->ice_direct || join->host_ice_relay)) {
        c.transport = 3;
        // Without a seat table each index routes to itself, 0 to 0 up to 3 to 3.
        for (int i = 0; i < 4; ++i) c.ice_route[i] = launch->seat_table_valid ? launch->seat_table[i] : i;
    }
    // Copies a fixed 63 bytes whatever the text's length, so source and target must both be at
    // least that long; the next line guarantees the terminator.
    std::memcpy(c.bind, launch->bind, 63);
    c.bind[63] = 0;
    std::memcpy(c.peer, launch->peer, 63);
    c.peer[63] = 0;
    const qnet_lobby_match_caps* caps = qnet_lobby_match_caps_get();
    // With an unusable field session_text keeps what the defaults gave it.
    if (session_field_usable(caps)) {
        // The field holds either a hash reference, kept as it is, or session settings without
        // their prefix. The prefix is put back before parsing: 14 characters plus at most 63 and
        // the terminator make 78, which fits wire.
        if (std::strncmp(caps->session, "sha256:", 7) == 0) {
            copy_cut(c.session_text, sizeof c.session_text, caps->session);
        } else {
            char wire[96];
            std::snprintf(wire, sizeof wire, "nes-session/1;%s", caps->session);
            nes_netplay_session_from_wire(wire, c.session_text, sizeof c.session_text);
        }
    }
    return 1;
}

void nes_host_lobby_returned(QarnLauncherCGameConfig* game, const char* error) {
    if (!g_nhl.inited) return;
    // Recorded before either return path starts, so the error is already in place when the glue
    // brings the room back. An empty text counts as no error.
    if (error && error[0]) qarn_netplay_host_set_runtime_error(error);
    if (game)
        qarn_netplay_host_begin_soft_return(game, 1);
    else
        qarn_netplay_host_prepare_rematch();
}

// ROM identification: payload rules (iNES and copier headers), the three
// digests, the expected-digest and known-dump verdicts, the archive test and
// the player's texts. Only the game description and the model are read; the
// caller empties the results before each identification.
#include "launcher/core/identification.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/core/crc32.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/sha1.h"
#include "launcher/core/sha256.h"

namespace {

// Hashes a chosen ROM file, compares it with the game's digests and known dumps, and words the
// result. lm_identify_rom drives it: payload_of drops a header, the digests of the remaining bytes
// are written to the model as text, choose_row compares those texts with the known-dump table, and
// the agreement of both sources selects the state and message. The hashes must therefore be stored
// before choose_row runs. The headline, report and requirement functions read the stored results
// and do no hashing themselves. Messages are built by appending, so a buffer has to hold a
// terminated string before its first append.
const char *noun(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

const char *title_or_this_game(const LauncherModel *m) {
    return m->game_title && m->game_title[0] ? m->game_title : "This game";
}

const char *game_note(const LauncherModel *m) { return m->game ? m->game->identify_note : nullptr; }

bool nonempty(const char *s) { return s && s[0]; }

// A separate flag says whether a CRC was given, so 0 remains usable as an expected value.
bool has_expected_crc(const LauncherModel *m) { return m->game && m->game->crc32_given; }
// True also proves that m->game is set and that entry 0 exists; the code below indexes the list on
// the strength of this test.
bool has_sha256_list(const LauncherModel *m) { return m->game && m->game->sha256_list && m->game->sha256_count > 0; }
// The list is usable, but its single entries may still be null or empty, so users test them one by
// one.
bool has_sha1_list(const LauncherModel *m) { return m->game && m->game->sha1_list && m->game->sha1_count > 0; }

// Decides how an unmatched file is judged when no expected digest is given: with a supported row
// it is unknown, without one merely not verified.
bool any_supported_row(const LauncherModel *m) {
    for (int i = 0; i < m->known_dump_count; ++i)
        if (m->known_dumps[i].supported) return true;
    return false;
}

// out needs 2 * n + 1 characters, so 65 for a SHA-256. The byte 0xA5 becomes "a5".
void hex_lower(const uint8_t *bytes, int n, char *out) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// Step 1: the bytes that are hashed.
void payload_of(const LauncherModel *m, const uint8_t *data, uint64_t size, const uint8_t **p, uint64_t *n) {
    *p = data;
    *n = size;
    // A 3DS image is hashed whole, so neither header rule below may touch it.
    const bool is_3ds = m->system_profile && m->system_profile->profile_id &&
                        std::strcmp(m->system_profile->profile_id, "3ds") == 0;
    // Also guards the four-byte compare below and leaves at least one byte after a 16-byte header
    // is dropped.
    if (is_3ds || size <= 16) return;
    // The iNES magic is tested first, then the size rule for a copier header. A file of 524800
    // bytes leaves 512 when divided by 1024, so its first 512 bytes are dropped and 524288 are
    // hashed.
    uint64_t skip = 0;
    if (std::memcmp(data, "NES\x1a", 4) == 0)
        skip = 16;
    else if (size % 1024 == 512)
        skip = 512;
    *p = data + skip;
    *n = size - skip;
}

// A known-dump row that has a digest and whose every digest agrees.
bool row_matches(const QarnLauncherCKnownDump &row, const LauncherModel *m) {
    // Without this a row with no digest would pass the three tests below and match every file.
    if (!nonempty(row.sha256) && !nonempty(row.sha1) && !nonempty(row.crc32)) return false;
    // A digest the row lacks is skipped, but one that disagrees rejects the row. Case is ignored
    // because the model holds its SHA-256 in lower case and its CRC in upper case.
    if (nonempty(row.sha256) && !lps_streq_ci(row.sha256, m->rom_sha256)) return false;
    if (nonempty(row.sha1) && !lps_streq_ci(row.sha1, m->rom_sha1)) return false;
    if (nonempty(row.crc32) && !lps_streq_ci(row.crc32, m->rom_crc32)) return false;
    return true;
}

// Step 4: the first matching row, unless a later supported one replaces an
// unsupported choice. Null when none matches.
const QarnLauncherCKnownDump *choose_row(const LauncherModel *m) {
    // Points into the model's table, so the result lives no longer than that table.
    const QarnLauncherCKnownDump *chosen = nullptr;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const QarnLauncherCKnownDump &row = m->known_dumps[i];
        if (!row_matches(row, m)) continue;
        // If an unsupported row and then two supported ones match, the choice moves from the first
        // to the second and stays there.
        if (!chosen || (row.supported && !chosen->supported)) chosen = &row;
    }
    return chosen;
}

// Step 6: the archive kind of the whole file, or null.
const char *archive_kind(const uint8_t *d, uint64_t n) {
    // The three ZIP signatures: a local file header, the end record of an empty archive, and a
    // spanned archive. The length is tested before any byte is read, here and below, so a short or
    // empty file is never read past its end.
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
    if (n >= 6 && std::memcmp(d, "Rar!\x1a\x07", 6) == 0) return "RAR";
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

// Names the dump that was found, then what the game needs, then the row's note and the game's note
// where they exist.
void wrong_message(LauncherModel *m, const QarnLauncherCKnownDump &row) {
    char req[640];
    lm_rom_requirement(m, req);
    // lm_appendf adds to existing text, so the old message has to be emptied first.
    m->rom_details[0] = '\0';
    lm_appendf(m->rom_details, sizeof m->rom_details, "This is %s. %s needs %s.",
               nonempty(row.name) ? row.name : "a different ROM", title_or_this_game(m), req);
    if (nonempty(row.note)) lm_appendf(m->rom_details, sizeof m->rom_details, " %s", row.note);
    if (nonempty(game_note(m))) lm_appendf(m->rom_details, sizeof m->rom_details, " %s", game_note(m));
}

// Prefers the game's own description of the file and falls back to a general explanation.
void unknown_message(LauncherModel *m, const uint8_t *payload, uint64_t n) {
    char req[640];
    lm_rom_requirement(m, req);
    m->rom_details[0] = '\0';
    char said[256] = {0};
    const QarnLauncherCGameConfig *g = m->game;
    // The callback receives the bytes without their header, the same ones that were hashed. Its
    // text counts only when it returns non-zero and wrote something.
    if (g && g->identify && g->identify(g->identify_user, payload, n, said, 256) && said[0]) {
        // The callback may have filled all 256 bytes; "%s" below needs a terminator.
        said[255] = '\0';
        lm_appendf(m->rom_details, sizeof m->rom_details, "This file matches no known dump. %s %s needs %s.", said,
                   title_or_this_game(m), req);
    } else {
        lm_appendf(m->rom_details, sizeof m->rom_details,
                   "This file matches no known dump: it may be another revision or region, a hack, a translation or "
                   "a bad dump. %s needs %s.",
                   title_or_this_game(m), req);
    }
    if (nonempty(game_note(m))) lm_appendf(m->rom_details, sizeof m->rom_details, " %s", game_note(m));
}

// unknown_applies tells whether there is something to compare against; an archive is reported
// either way.
void archive_or_unknown(LauncherModel *m, const uint8_t *data, uint64_t size, const uint8_t *payload, uint64_t n,
                        bool unknown_applies) {
    // Tests the whole file, not the payload: a ZIP whose size leaves 512 when divided by 1024
    // would have lost its signature with the first 512 bytes.
    if (const char *kind = archive_kind(data, size)) {
        m->rom_state = ROM_STATE_ARCHIVE;
        m->rom_details[0] = '\0';
        lm_appendf(m->rom_details, sizeof m->rom_details,
                   "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                   noun(m), noun(m));
    } else if (unknown_applies) {
        m->rom_state = ROM_STATE_UNKNOWN;
        unknown_message(m, payload, n);
    } else {
        // No message is written here; lm_identify_rom has already emptied the details.
        m->rom_state = ROM_STATE_NOT_VERIFIED;
    }
}

// buf must already be terminated, because its length is where the new text starts.
int vappend(char *buf, size_t size, const char *fmt, va_list ap) {
    const size_t len = std::strlen(buf);
    // One character and the terminator must fit. With size 640, a length of 638 still takes one
    // character and 639 takes none. Testing size < 2 first keeps size - 2 from wrapping.
    if (size < 2 || len > size - 2) return int(len);
    // Cuts the text to the free space, yet returns the uncut length of this piece alone, not the
    // new total.
    return std::vsnprintf(buf + len, size - len, fmt, ap);
}

}  // namespace

int lm_appendf(char *buf, size_t size, const char *fmt, ...) {
    if (!buf || size == 0) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int r = vappend(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

// Serves functions that take char out[640]: such a parameter is a pointer, so sizeof would not
// give 640.
int lm_appendf640(char *buf, const char *fmt, ...) {
    if (!buf) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int r = vappend(buf, 640, fmt, ap);
    va_end(ap);
    return r;
}

// Leaves the chosen file alone: rom_path and media_chosen stay as they were.
void lm_clear_identification(LauncherModel *m) {
    m->rom_sha1[0] = m->rom_sha256[0] = m->rom_crc32[0] = '\0';
    m->rom_crc_matched = m->rom_sha256_matched = m->rom_sha1_matched = 0;
    m->rom_identified_as[0] = '\0';
    m->rom_details[0] = '\0';
    m->rom_state = ROM_STATE_NONE;
}

void lm_identify_rom(LauncherModel *m, const uint8_t *data, uint64_t size) {
    // A null buffer is accepted only with size 0; otherwise earlier results stay untouched.
    if (!m || (!data && size)) return;
    const uint8_t *payload;
    uint64_t n;
    payload_of(m, data, size, &payload, &n);

    uint8_t sha256[32], sha1[20];
    qarnui_sha256_compute(payload, n, sha256);
    qarnui_sha1_compute(payload, n, sha1);
    hex_lower(sha256, 32, m->rom_sha256);
    qarnui_sha1_hex(sha1, m->rom_sha1);
    const uint32_t crc = qarnui_crc32_compute(payload, n);
    // Eight digits with leading zeros, so 0x1A2B becomes "00001A2B"; a known-dump CRC must be
    // written at that width to match.
    std::snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);

    const QarnLauncherCGameConfig *g = m->game;
    // The flag test comes first because g may be null.
    m->rom_crc_matched = has_expected_crc(m) && g->expected_crc32 == crc;
    m->rom_sha256_matched = 0;
    // The list test sits in the loop condition, so a missing game or list ends the loop before g
    // is read. One matching entry is enough.
    for (uint64_t i = 0; has_sha256_list(m) && i < g->sha256_count; ++i)
        if (std::memcmp(g->sha256_list[i], sha256, 32) == 0) {
            m->rom_sha256_matched = 1;
            break;
        }
    m->rom_sha1_matched = 0;
    for (uint64_t i = 0; has_sha1_list(m) && i < g->sha1_count; ++i)
        if (nonempty(g->sha1_list[i]) && lps_streq_ci(g->sha1_list[i], m->rom_sha1)) {
            m->rom_sha1_matched = 1;
            break;
        }

    // Looked up even when expected digests exist, so the dump's name can be shown whatever the
    // verdict is.
    const QarnLauncherCKnownDump *row = choose_row(m);
    if (row && nonempty(row->name)) safe_copy(m->rom_identified_as, row->name, 127);

    m->rom_details[0] = '\0';
    // Expected digests decide first; the table is consulted for the verdict only when they are
    // absent or disagree.
    const bool expected = has_expected_crc(m) || has_sha256_list(m) || has_sha1_list(m);
    if (expected) {
        // Each kind of digest that was given must agree, while a kind not given does not count. A
        // matching CRC with a SHA-256 list that lacks the file is no agreement.
        const bool agree = (!has_expected_crc(m) || m->rom_crc_matched) &&
                           (!has_sha256_list(m) || m->rom_sha256_matched) && (!has_sha1_list(m) || m->rom_sha1_matched);
        if (agree) {
            m->rom_state = ROM_STATE_VERIFIED;
        } else if (row) {
            // A supported row still verifies a file that the expected digests do not cover.
            m->rom_state = row->supported ? ROM_STATE_VERIFIED : ROM_STATE_WRONG;
            if (!row->supported) wrong_message(m, *row);
        } else {
            // Expected digests exist, so a file that matches nothing is unknown rather than not
            // verified.
            archive_or_unknown(m, data, size, payload, n, true);
        }
    } else if (row) {
        if (row->supported) {
            m->rom_state = ROM_STATE_VERIFIED;
        } else if (any_supported_row(m)) {
            // An unsupported dump is called wrong only if the table also names one that would be
            // right.
            m->rom_state = ROM_STATE_WRONG;
            wrong_message(m, *row);
        } else {
            // Nothing says which dump is needed, so the file is only named, not judged.
            m->rom_state = ROM_STATE_NOT_VERIFIED;
        }
    } else {
        archive_or_unknown(m, data, size, payload, n, any_supported_row(m));
    }
}

void lm_rom_requirement(const LauncherModel *m, char out[640]) {
    // Emptied before the null check, so the caller can print the buffer in either case.
    out[0] = '\0';
    if (!m) return;
    int written = 0;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const QarnLauncherCKnownDump &row = m->known_dumps[i];
        if (!row.supported) continue;
        // Counts the row and tests the old count at once: the first supported row gets no " or ",
        // later ones do.
        if (written++) lm_appendf640(out, " or ");
        lm_appendf640(out, "%s", nonempty(row.name) ? row.name : "the supported ROM");
        // Only one digest is shown, in the order SHA-256, SHA-1, CRC32.
        if (nonempty(row.sha256))
            lm_appendf640(out, " (SHA-256 %s)", row.sha256);
        else if (nonempty(row.sha1))
            lm_appendf640(out, " (SHA-1 %s)", row.sha1);
        else if (nonempty(row.crc32))
            lm_appendf640(out, " (CRC32 %s)", row.crc32);
    }
    // Supported rows carry names, so the expected digests are worded only when there are none.
    if (written) return;
    const QarnLauncherCGameConfig *g = m->game;
    if (has_sha256_list(m)) {
        char hex[65];
        // Only the first entry is shown, even when the list accepts several.
        hex_lower(g->sha256_list[0], 32, hex);
        lm_appendf640(out, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (has_sha1_list(m) && g->sha1_list[0]) {
        lm_appendf640(out, "the ROM it was built from (SHA-1 %s)", g->sha1_list[0]);
    } else if (has_expected_crc(m)) {
        lm_appendf640(out, "the ROM it was built from (CRC32 %08X)", unsigned(g->expected_crc32));
    }
}

// The same condition under which lm_identify_rom calls an unmatched file unknown instead of not
// verified.
int launcher_model_rom_has_fingerprint(const LauncherModel *m) {
    if (!m) return 0;
    return has_expected_crc(m) || has_sha256_list(m) || has_sha1_list(m) || any_supported_row(m);
}

int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    const char *fmt;
    // A null model takes the default branch, which tests m again before reading it.
    switch (m ? m->rom_state : 0) {
        // Each format must hold exactly one "%s", since the call at the end passes a single
        // argument.
        case ROM_STATE_VERIFIED: fmt = "%s verified"; break;
        case ROM_STATE_NOT_VERIFIED: fmt = "%s not verified"; break;
        case ROM_STATE_WRONG: fmt = "Wrong %s"; break;
        case ROM_STATE_UNKNOWN: fmt = "%s not recognized"; break;
        case ROM_STATE_ARCHIVE: fmt = "Archive, not a %s"; break;
        case ROM_STATE_UNREADABLE: fmt = "%s unreadable"; break;
        default: fmt = m && m->media_chosen ? "%s not recognized" : "No %s loaded"; break;
    }
    // Returns the uncut length, which may be larger than what buf holds.
    return std::snprintf(buf, size, fmt, m ? noun(m) : "ROM");
}

int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (!m) return 0;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    lm_appendf(buf, size, "%s: %s\n", m->game_title ? m->game_title : "", headline);
    lm_appendf(buf, size, "File: %s\n", m->media_chosen ? m->rom_path : "(none)");
    // lm_identify_rom fills the three digests together, so one test stands for all of them.
    if (m->rom_sha256[0]) {
        lm_appendf(buf, size, "SHA-256: %s\n", m->rom_sha256);
        lm_appendf(buf, size, "SHA-1: %s\n", m->rom_sha1);
        lm_appendf(buf, size, "CRC32: %s\n", m->rom_crc32);
    }
    if (m->rom_identified_as[0]) lm_appendf(buf, size, "Identified as: %s\n", m->rom_identified_as);
    char req[640];
    lm_rom_requirement(m, req);
    if (req[0]) lm_appendf(buf, size, "Required: %s\n", req);
    if (m->rom_details[0]) lm_appendf(buf, size, "%s\n", m->rom_details);
    // Measures the text after cutting; adding up the results of lm_appendf would count characters
    // that did not fit.
    return int(std::strlen(buf));
}

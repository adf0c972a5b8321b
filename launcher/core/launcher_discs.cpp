// Disc sets and disc verification (launcher_discs.h), and the hooks media
// selection calls around every choice. The disc count is fixed at
// initialisation (at most kLauncherMaxDiscs rows with a suggested path);
// disc_index stays inside the set, or -1 without discs.
#include "launcher/core/launcher_discs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_media_internal.h"
#include "launcher/core/launcher_text.h"

namespace {

// Serial of the default verdict when the game cannot check its disc.
const char kDefaultSerial[] = "QRNL-00001";

// Guards every indexed access below: a null model, a negative index and an empty set all give
// false.
bool in_set(const LauncherModel *m, int index) { return m && index >= 0 && index < m->disc_count; }

// May be null for an index inside the set, when the game has no disc table or a shorter one, so
// callers test the result. Just the upper bound is checked here; callers rule out negative indexes
// with in_set first.
const QarnLauncherCDisc *row(const LauncherModel *m, int index) {
    const QarnLauncherCGameConfig *g = m->game;
    return (g && g->discs && index < g->disc_count) ? &g->discs[index] : nullptr;
}

// Start of the extension of path's last component (its end when none).
const char *extension_of(const char *path, const char **last_component) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Searching from the last component ignores dots in directory names: "a.b/game" has no
    // extension. A dot that starts the name does not count either, so ".cue" alone is all stem.
    const char *dot = std::strrchr(name, '.');
    if (last_component) *last_component = name;
    return (dot && dot != name) ? dot : name + std::strlen(name);
}

bool ends_in_sbi(const char *path) {
    const size_t n = std::strlen(path);
    // The length test comes first because the indexes count back from the end. "Game.SBI" matches
    // as well as "game.sbi".
    return n >= 4 && path[n - 4] == '.' && lps_streq_ci(path + n - 3, "sbi");
}

bool is_disc_profile(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// The disc a chosen path belongs to: the first with the same key, else the
// only one with the same stem; -1 when none.
int disc_of(const LauncherModel *m, const char *path) {
    char key[512], other[512];
    // Keys leave out the extension, so choosing "Disc 1.bin" finds the disc stored as "Disc 1.cue"
    // in the same directory. Discs without a path give length 0 and are skipped.
    if (lm_path_key(path, key) > 0)
        for (int i = 0; i < m->disc_count; ++i)
            if (lm_path_key(launcher_model_disc_path(m, i), other) > 0 && std::strcmp(key, other) == 0) return i;
    char stem[128], stem_other[128];
    if (lm_path_stem(path, stem) == 0) return -1;
    int found = -1;
    for (int i = 0; i < m->disc_count; ++i) {
        if (lm_path_stem(launcher_model_disc_path(m, i), stem_other) == 0 || std::strcmp(stem, stem_other) != 0)
            continue;
        // Two discs with the same stem, such as "a/game.cue" and "b/game.cue", leave the choice
        // open, so none is reported rather than the first.
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// Brings the index into range, then lets the chosen file decide the selected disc. Runs after each
// choice through lm_disc_after_choice.
void sync_disc_set(LauncherModel *m) {
    if (m->disc_count <= 0) {
        m->disc_index = -1;
        return;
    }
    if (m->disc_index < 0 || m->disc_index >= m->disc_count) m->disc_index = 0;
    if (m->media_chosen) {
        // A file that belongs to a known disc moves the selection there; an unknown file becomes
        // the path of the disc selected now. The path is written directly, because
        // launcher_model_set_disc_path would choose the file again.
        const int found = disc_of(m, m->rom_path);
        if (found >= 0)
            m->disc_index = found;
        else
            safe_copy(m->disc_paths[m->disc_index], m->rom_path);
    }
    // Stores the disc's number rather than its index, and does so last, once the index is settled.
    m->settings.selected_disc = launcher_model_disc_number(m, m->disc_index);
}

// Resets the results of a check only. disc_refused_after_prepare and the reveal state belong to
// the choice hooks and are left as they are.
void clear_verification(LauncherModel *m) {
    m->disc_serial[0] = m->disc_region[0] = m->disc_detail[0] = m->disc_track_note[0] = '\0';
    m->disc_expected_serial[0] = '\0';
    m->disc_header_ok = 0;
    m->verify_state = m->disc_track_count = m->disc_tracks_ok = m->sbi_state = m->disc_match_kind = 0;
}

// Copies the game's answer into the model field by field. quit_request is not stored here;
// lm_verify_disc acts on it afterwards.
void keep_check(LauncherModel *m, const QarnLauncherCDiscCheck &r) {
    safe_copy(m->disc_serial, r.serial, 15);
    safe_copy(m->disc_region, r.region, 7);
    m->disc_header_ok = r.ok ? 1 : 0;
    m->verify_state = r.verdict;
    m->disc_track_count = r.tracks;
    m->disc_tracks_ok = r.tracks_ok;
    safe_copy(m->disc_detail, r.detail, 64);
    safe_copy(m->disc_track_note, r.note, 159);
    m->sbi_state = r.sbi_status;
    m->disc_match_kind = r.match_kind;
    // The field may be filled to its last byte without a terminator, so it is copied whole into a
    // buffer one byte longer and terminated there.
    char expected[sizeof r.expected_serial + 1];
    std::memcpy(expected, r.expected_serial, sizeof r.expected_serial);
    expected[sizeof r.expected_serial] = '\0';
    safe_copy(m->disc_expected_serial, expected);
}

// The serial warning; empty when there is none.
void serial_warning(const LauncherModel *m, char *buf, size_t size) {
    buf[0] = '\0';
    // Match kind 2 is the one that warns. If both serials are empty, none of the branches applies
    // and the buffer stays empty, which callers read as no warning.
    if (!m->media_chosen || m->disc_match_kind != 2) return;
    const char *serial = m->disc_serial, *expected = m->disc_expected_serial;
    if (serial[0] && expected[0])
        std::snprintf(buf, size, "This disc is %s. This build needs %s.", serial, expected);
    else if (serial[0])
        std::snprintf(buf, size, "This disc is %s. This build is made for another disc.", serial);
    else if (expected[0])
        std::snprintf(buf, size, "No serial was found on this disc. This build needs %s.", expected);
}

// Copies src into out with every "word sep from" (word in any case, not
// followed by a digit) numbered to instead; false when nothing was replaced
// or the result would exceed 511 characters.
bool replace_disc_number(const char *src, const char *word, const char *sep, int from, int to, char *out) {
    // Numbers are compared as decimal text. From 1 to 2 with "disc" and a space, "Disc 1/Game
    // (Disc 1).cue" becomes "Disc 2/Game (Disc 2).cue": every occurrence changes and the original
    // letter case stays.
    char number[16], target[16];
    std::snprintf(number, sizeof number, "%d", from);
    std::snprintf(target, sizeof target, "%d", to);
    const size_t wl = std::strlen(word), sl = std::strlen(sep), nl = std::strlen(number), tl = std::strlen(target);
    size_t o = 0;
    int replaced = 0;
    for (const char *p = src; *p;) {
        // The tests run left to right and stop at the first mismatch, so none reads past the end
        // of the string. The digit test keeps "disc 1" from matching inside "disc 10".
        const bool hit = strncasecmp(p, word, wl) == 0 && std::strncmp(p + wl, sep, sl) == 0 &&
                         std::strncmp(p + wl + sl, number, nl) == 0 &&
                         !std::isdigit(static_cast<unsigned char>(p[wl + sl + nl]));
        if (hit) {
            // 511 characters plus the terminator fill the caller's 512-byte buffer. On this return
            // out has no terminator and must not be read.
            if (o + wl + sl + tl > 511) return false;
            std::memcpy(out + o, p, wl + sl);
            std::memcpy(out + o + wl + sl, target, tl);
            o += wl + sl + tl;
            p += wl + sl + nl;
            ++replaced;
        } else {
            if (o + 1 > 511) return false;
            out[o++] = *p++;
        }
    }
    out[o] = '\0';
    return replaced > 0;
}

// Fills disc t from the source path with its number replaced, trying each
// needle in order; true when a replaced path opens.
bool fill_sibling(LauncherModel *m, int t, const char *source_path, int from, int to) {
    // The order tried is "disc 1", "disc1", "cd 1", "cd1"; the first replaced path that opens
    // wins.
    static const char *const kWords[] = {"disc", "cd"};
    static const char *const kSeps[] = {" ", ""};
    for (const char *word : kWords) {
        for (const char *sep : kSeps) {
            char candidate[512];
            if (!replace_disc_number(source_path, word, sep, from, to, candidate)) continue;
            if (!lm_opens_for_reading(candidate)) continue;
            // Goes through the public setter so that filling the selected disc also chooses its
            // file.
            launcher_model_set_disc_path(m, t, candidate);
            return true;
        }
    }
    return false;
}

}  // namespace

int lm_path_key(const char *path, char *out) {
    out[0] = '\0';
    // A path too long for the buffer gives no key at all, since a shortened key could equal that
    // of a different file.
    if (!path || !path[0] || std::strlen(path) > 511) return 0;
    const size_t n = size_t(extension_of(path, nullptr) - path);
    // "D:\Games\Disc 1.CUE" becomes "d:/games/disc 1" and returns 15, so separators, letter case
    // and extension do not affect the comparison.
    for (size_t i = 0; i < n; ++i) {
        const char c = path[i] == '\\' ? '/' : path[i];
        out[i] = char(std::tolower(static_cast<unsigned char>(c)));
    }
    out[n] = '\0';
    return int(n);
}

int lm_path_stem(const char *path, char *out) {
    out[0] = '\0';
    if (!path || !path[0]) return 0;
    const char *name = nullptr;
    const char *end = extension_of(path, &name);
    size_t n = size_t(end - name);
    // Unlike lm_path_key, a long name is cut rather than refused, so two stems that agree in their
    // first 127 characters compare equal.
    if (n > 127) n = 127;
    for (size_t i = 0; i < n; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    out[n] = '\0';
    return int(n);
}

// Clears the old results first, so nothing from an earlier file survives when no file is chosen or
// the check gives no answer.
void lm_verify_disc(LauncherModel *m) {
    clear_verification(m);
    const QarnLauncherCGameConfig *g = m->game;
    if (g && g->disc_check && m->media_chosen) {
        QarnLauncherCDiscCheck r;
        // Fields the game's check does not fill read as 0 or empty.
        std::memset(&r, 0, sizeof r);
        // A false answer means no verdict was given, and control falls through to the default
        // below.
        if (g->disc_check(m->rom_path, &r)) {
            keep_check(m, r);
            // The results are already kept at this point, so they can still be read while the
            // launcher closes.
            if (r.quit_request) {
                m->quit_requested = 1;
                m->action = LAUNCHER_ACTION_CLOSE;
            }
            return;
        }
    }
    // No profile of this program checks discs itself.
    if (!m->media_chosen) return;
    // The default passes: verify_state becomes 1 while disc_match_kind stays 0 from the clearing,
    // so launcher_model_disc_serial_ok answers true and no serial warning appears.
    safe_copy(m->disc_serial, kDefaultSerial);
    const char *region = g ? g->game_text1 : nullptr;
    safe_copy(m->disc_region, region && region[0] ? region : "NTSC-U", 7);
    m->disc_header_ok = 1;
    m->verify_state = 1;
}

// Must run while rom_path still holds the previous file, because it tells whether the refused disc
// is being chosen again. Clearing the reveal state makes a repeated warning count as new after
// each choice.
bool lm_disc_before_choice(LauncherModel *m, const char *path) {
    m->disc_reveal_text[0] = '\0';
    m->disc_reveal_count = 0;
    return m->disc_refused_after_prepare && m->media_chosen && path && std::strcmp(path, m->rom_path) == 0;
}

// Takes the answer of lm_disc_before_choice. The disc set is brought in line first, then the disc
// is verified, and the refusal flag reads the verdict last: it survives only if the same refused
// file was chosen and the verdict is 3 again.
void lm_disc_after_choice(LauncherModel *m, bool same_refused_disc) {
    sync_disc_set(m);
    if (is_disc_profile(m)) lm_verify_disc(m);
    m->disc_refused_after_prepare = same_refused_disc && m->verify_state == 3;
}

int lm_disc_verdict(const LauncherModel *m) { return m->verify_state; }

const char *lm_rebuilt_program_path(const LauncherModel *m) {
    return m->rebuilt_program[0] ? m->rebuilt_program : nullptr;
}

void launcher_model_select_disc(LauncherModel *m, int index) {
    // Selecting the current disc again does nothing, so its file is not chosen or verified a
    // second time.
    if (!in_set(m, index) || index == m->disc_index) return;
    m->disc_index = index;
    if (m->start_from_offered && m->start_selected >= 0 && m->start_selected < m->start_count) {
        const LauncherStartEntry &e = m->start_entries[m->start_selected];
        if (e.kind == 1 && e.disc > 0) {
            // Without a disc table launcher_model_disc_number gives 0 and cannot be compared with
            // the entry, so the start entry and the chosen file are both dropped.
            if (!m->game || !m->game->discs) {
                m->start_selected = -1;
                launcher_model_set_rom(m, "");
                return;
            }
            // Compares numbers, not indexes. An unnumbered row at index 1 counts as disc 2, so an
            // entry for disc 2 stays selected and one for disc 1 is dropped.
            if (e.disc != launcher_model_disc_number(m, index)) m->start_selected = -1;
        }
    }
    launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path) {
    if (!in_set(m, index)) return;
    if (path && ends_in_sbi(path)) {
        const char *disc = launcher_model_disc_path(m, index);
        const QarnLauncherCGameConfig *g = m->game;
        // An SBI file needs a disc path to go with and a game that can pair them. Otherwise an
        // error is shown and the stored path does not change.
        if (!disc[0] || !g || !g->sbi_pair) {
            safe_copy(m->error_text, "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        m->error_text[0] = '\0';
        char out[512] = {0};
        char current[512];
        // disc may point into the model's own path buffer, so the callback is given a separate
        // copy.
        safe_copy(current, disc);
        const int paired = g->sbi_pair(current, path, out, sizeof out, m->error_text, sizeof m->error_text);
        // The callback fills this buffer and out; both are terminated here whatever it wrote.
        m->error_text[sizeof m->error_text - 1] = '\0';
        // A failed pairing keeps the old path and leaves the callback's error text in the model.
        if (!paired) return;
        out[511] = '\0';
        safe_copy(m->disc_paths[index], out);
    } else {
        // An empty override makes launcher_model_disc_path fall back to the suggested path.
        safe_copy(m->disc_paths[index], path ? path : "", 511);
    }
    // Another disc's path is just stored; for the selected disc the file is chosen again, so that
    // rom_path follows the change.
    if (index == m->disc_index) launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

// The first disc whose path opens serves as the pattern. With "Game (Disc 1).cue" present and
// discs 2 and 3 missing, it tries "Game (Disc 2).cue" and "Game (Disc 3).cue" and counts those
// that open.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
    if (!m || m->disc_count < 2) return 0;
    int source = -1;
    for (int i = 0; i < m->disc_count && source < 0; ++i)
        if (lm_opens_for_reading(launcher_model_disc_path(m, i))) source = i;
    if (source < 0) return 0;
    char source_path[512];
    // Copied because filling a disc can choose a file and so change the stored paths during the
    // loop.
    safe_copy(source_path, launcher_model_disc_path(m, source));
    const int from = launcher_model_disc_number(m, source);
    int filled = 0;
    for (int t = 0; t < m->disc_count; ++t) {
        // A disc whose file already opens keeps its path.
        if (t == source || lm_opens_for_reading(launcher_model_disc_path(m, t))) continue;
        const int to = launcher_model_disc_number(m, t);
        // Equal numbers, including 0 for discs without a row, would only reproduce the source's
        // own name.
        if (to == from) continue;
        if (fill_sibling(m, t, source_path, from, to)) ++filled;
    }
    return filled;
}

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
    if (!m || m->disc_count <= 0) return -1;
    if (m->disc_index < 0) return 0;
    return m->disc_index >= m->disc_count ? m->disc_count - 1 : m->disc_index;
}

int launcher_model_disc_number(const LauncherModel *m, int index) {
    if (!in_set(m, index)) return 0;
    const QarnLauncherCDisc *r = row(m, index);
    // 0 stands for an index outside the set or without a row; a row always yields a number above
    // 0.
    if (!r) return 0;
    return r->number > 0 ? r->number : index + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int index) {
    if (!in_set(m, index)) return "";
    const QarnLauncherCDisc *r = row(m, index);
    if (r && r->label && r->label[0]) return r->label;
    // Each disc has its own scratch text, so labels of different discs can be held together; the
    // text is rewritten on each call for the same disc.
    std::snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_model_disc_number(m, index));
    return m->disc_labels[index];
}

// The player's override wins over the suggested path. The pointer refers to the model's or the
// description's storage, so copy it before anything that can change the paths.
const char *launcher_model_disc_path(const LauncherModel *m, int index) {
    if (!in_set(m, index)) return "";
    if (m->disc_paths[index][0]) return m->disc_paths[index];
    const QarnLauncherCDisc *r = row(m, index);
    return (r && r->default_path) ? r->default_path : "";
}

// Taken from the description even when the player has set another path, so it names the expected
// file and not the chosen one.
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int index) {
    if (!in_set(m, index)) return "";
    const QarnLauncherCDisc *r = row(m, index);
    if (!r || !r->default_path) return "";
    const char *name = r->default_path;
    for (const char *p = r->default_path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

bool launcher_model_disc_ready(const LauncherModel *m, int index) {
    return in_set(m, index) && lm_opens_for_reading(launcher_model_disc_path(m, index));
}

bool launcher_model_disc_serial_ok(const LauncherModel *m) {
    return m && m->disc_serial[0] && m->disc_match_kind != 2;
}

// Needs both the refusing verdict 3 and match kind 2, so a disc refused for another reason does
// not count as a wrong serial.
bool launcher_model_disc_serial_refused(const LauncherModel *m) {
    return m && m->media_chosen && m->verify_state == 3 && m->disc_match_kind == 2;
}

bool launcher_model_disc_refused_by_setup(const LauncherModel *m) {
    return m && m->media_chosen && m->disc_refused_after_prepare && m->verify_state == 3;
}

const char *launcher_model_disc_note(const LauncherModel *m, char *buf, size_t size, bool *warning) {
    // Written before the early returns, so the caller's flag is defined on every path.
    if (warning) *warning = false;
    if (!buf || size == 0) return "";
    buf[0] = '\0';
    if (!m || !m->media_chosen) return buf;
    serial_warning(m, buf, size);
    if (buf[0]) {
        if (warning) *warning = true;
        return buf;
    }
    // The track note is the second choice: it shows only without a serial warning, when netplay is
    // available and the tracks did not pass. It leaves *warning false.
    if (m->netplay_available && m->disc_track_note[0] && m->disc_tracks_ok == 0) safe_copy(buf, size, m->disc_track_note);
    return buf;
}

// Meant to be called once per frame, since each call uses up part of the count. A new text sets
// the count to 1 and gives true, the next call lowers it to 0 and gives true, and the third gives
// false.
bool launcher_model_disc_note_reveal(LauncherModel *m) {
    if (!m) return false;
    char text[256];
    serial_warning(m, text, sizeof text);
    // Forgetting the text when the warning goes away lets the same warning be revealed again
    // later.
    if (!text[0]) {
        m->disc_reveal_text[0] = '\0';
        m->disc_reveal_count = 0;
        return false;
    }
    if (std::strcmp(text, m->disc_reveal_text) != 0) {
        safe_copy(m->disc_reveal_text, text);
        m->disc_reveal_count = 1;
        return true;
    }
    if (m->disc_reveal_count >= 1) {
        --m->disc_reveal_count;
        return true;
    }
    return false;
}

float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin) {
    const float top = item_top - margin, bottom = item_bottom + margin;
    if (bottom > view_bottom) {
        // The item already reaches from the view's top or above to past its bottom, so scrolling
        // would gain nothing.
        if (!(top > view_top)) return 0.0f;
        const float below = bottom - view_bottom, top_below = top - view_top;
        // The smaller shift wins, so the item's top is not pushed out of the view. In a view of 0
        // to 100 with margin 10, an item at 90 to 120 scrolls by 30; one at 30 to 140 would need
        // 50 but scrolls by 20.
        return below < top_below ? below : top_below;
    }
    // A negative result scrolls up: with the view's top at 0 and margin 10, an item starting at -5
    // gives -15.
    if (top < view_top) return top - view_top;
    return 0.0f;
}

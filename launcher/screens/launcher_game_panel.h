// The dashboard's game panel (launcher_game_panel): the cover area
// (launcher_cover_area), the ROM headline or the disc verdict block
// (launcher_verdict), the Browse buttons and the rows the chosen file still
// needs. It reads every verdict and text from the model and hands every
// chosen path back to it. Main thread only, inside an ImGui frame unless
// said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

// --- Game panel (launcher_game_panel) ---
enum class GamePanelMode { Rom, Disc, Ps2 };
// Ps2 for the "ps2" profile, Disc for a profile whose disc is identified by
// its serial, Rom otherwise (also without a profile).
GamePanelMode game_panel_mode(const LauncherModel *m);
// The model's media noun when set and not empty, else "ROM".
const char *game_media_noun(const LauncherModel *m);
// The game keeps a battery save / a password file.
bool game_has_battery_save(const LauncherModel *m);
bool game_has_password(const LauncherModel *m);
// The height the rows below the cover need at content width `width` (needs
// an ImGui context for the wrapped texts).
float game_panel_reserved_height(const LauncherModel *m, float width);
// The cover height for the dashboard's visible height and the reserve:
// visible - 2 x the style's vertical window padding - reserved, at most 368.
// Below 96 the panel draws no cover.
float game_panel_cover_height(float visible_h, float reserved);
// The file patterns of the Browse buttons: the game's own list, else the
// profile's defaults, else none.
struct GamePickPatterns {
    const char *const *list;
    int count;
    const char *label;
};
GamePickPatterns game_pick_patterns(const LauncherModel *m);
// The Browse button's label (48 bytes) and its picker's title (64 bytes).
void game_browse_label(LauncherModel *m, char *out, size_t size);
void game_browse_title(const LauncherModel *m, char *out, size_t size);
// The note under the Browse button when the desktop picker is missing or
// failed; null when there is none.
const char *game_picker_note();
void draw_game_panel(LauncherModel *m, const LauncherTheme &th, bool fill);
// Picks the game file (rom_pick_request with these arguments, then ui_pick)
// and loads a chosen path through launcher_model_set_rom; a cancel does
// nothing. Returns at once; the path may arrive on a later frame.
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded);

// --- Cover area (launcher_cover_area) ---
namespace launcher_artwork {
// 0 "front", 1 "back", 2 "disc", 3 none of them, by the lower-cased name.
int rank(const std::filesystem::path &file);
// The pictures (.png .jpg .jpeg .tga, regular files, no links, at most
// 32 MiB) of root/key, best rank first, then by path bytes. Empty for a key
// that is not 1..64 of letters, digits, "_", "-", "." (not leading ".") and
// for a folder that cannot be read.
std::vector<std::filesystem::path> scan(const std::filesystem::path &root, const std::string &key);
}  // namespace launcher_artwork

constexpr uint64_t kArtworkPixelBudget = 33554432;
struct ArtworkCache {
    std::string cache_key;                           // the serial the cache was built for
    std::vector<std::filesystem::path> picture_paths;
    std::vector<LauncherTexture> pictures;           // those that loaded, in order
    uint64_t shown_index = 0;
    bool gallery_open = false;
};
extern ArtworkCache g_artwork;
extern std::string g_cover_path;
extern int32_t g_cover_tool;  // -1 not asked, 0 no curl, 1 curl
extern char g_cover_line[200];
extern double g_cover_line_until;
// Rebuilds the gallery when the model's serial differs from the cache key:
// frees the old pictures, scans the artwork root and loads the pictures
// within the pixel budget (needs a GL context for real textures).
void artwork_refresh(LauncherModel *m);
// The texture loader of the gallery and the downloaded cover
// (launcher_texture_load unless a test installs its own) and its release.
extern LauncherTexture (*g_artwork_load)(const char *path);
extern void (*g_artwork_free)(LauncherTexture *texture);
// Frees the gallery and the key so a later launcher run rescans.
void artwork_release();
// The gallery's arrows: the index after a step of -1 or +1, wrapping.
uint64_t artwork_step(uint64_t index, uint64_t count, int step);
// The cover area at the cursor, H high and U wide; ends below what it drew.
void draw_cover_area(LauncherModel *m, const LauncherTheme &th, float H, float U);
// Serial candidates of a cover download (up to two of 16 bytes); their count.
int cover_candidates(const LauncherModel *m, char out[2][16]);

// --- Disc verdict (launcher_verdict) ---
extern const VizColor kRefusalColor;
struct VerdictLook {
    const char *text;
    const LauncherTexture *icon;
    VizColor color;
};
VerdictLook verdict_look(const LauncherModel *m, const LauncherTheme &th);
// One row of the verdict checklist: label (translated when drawn), value,
// whether a mark shows, tick or cross, a cross in the refusal colour, and
// whether the value wraps.
struct VerdictRow {
    const char *label;
    std::string value;
    bool mark, ok, refusal, wrap;
};
std::vector<VerdictRow> verdict_rows(const LauncherModel *m);
void draw_verdict_block(LauncherModel *m, const LauncherTheme &th, float width, bool with_selector, bool reveal);
void draw_disc_selector(LauncherModel *m, const LauncherTheme &th, float width, bool framed);
// As request_rom_picker, storing the path as disc `slot`.
void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embedded);

}  // namespace qui

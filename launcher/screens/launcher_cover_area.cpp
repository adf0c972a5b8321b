// The top of the game panel: the box art or a drawn placeholder, for disc
// consoles a gallery of the pictures in the artwork folder named after the
// disc's serial (arrows, counter, an enlarged view), and for the "zad"
// profile the cover download through the cover job (launcher_cover) with a
// toast of its result.
//
// Invariants: the folder is scanned and decoded only when the serial
// changes; the loaded pictures stay within 33,554,432 pixels and files
// within 32 MiB; links are never followed; only the main thread touches
// these statics.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "launcher/core/launcher_cover.h"
#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_game_panel.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace fs = std::filesystem;

namespace qui {

// The textures in pictures are owned here and must go back through g_artwork_free. picture_paths
// can be longer than pictures, because files that fail to load or exceed the pixel budget are left
// out, so an index into one does not fit the other.
ArtworkCache g_artwork;
std::string g_cover_path;
// Minus one means not asked yet; download_button then stores 1 when the download tool is available
// and 0 when it is not, and does not ask again.
int32_t g_cover_tool = -1;
char g_cover_line[200] = {};
// In seconds on ImGui's clock, the same one toast compares against.
double g_cover_line_until = 0;
// Pictures and covers pass through this pair, so a replacement loader needs a replacement free
// that understands its textures.
LauncherTexture (*g_artwork_load)(const char *path) = launcher_texture_load;
void (*g_artwork_free)(LauncherTexture *texture) = launcher_texture_free;

namespace {

// A file of exactly this size is still accepted, since scan skips only larger ones.
constexpr uintmax_t kMaxPictureBytes = 33554432;

const char *tr(const char *text) { return launcher_i18n_text(text); }
// alpha_scale multiplies the alpha the theme colour already has, so 0.92 on a colour with alpha
// 0.5 gives 0.46.
ImU32 u32(const VizColor &c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}
// Besides the id, both sides must be above zero, because fitted divides by them.
bool usable(const LauncherTexture &t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// The key becomes one folder name below the artwork root, so it may hold 1 to 64 ASCII letters,
// digits, underscores, hyphens and dots. Separators are refused, and so is a leading dot, which
// rules out the names "." and "..". For example ABCD-123.45 passes and ../x fails at its first
// character.
bool key_ok(const std::string &key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The extension is lowered first, so COVER.PNG counts as well as cover.png; the file's contents
// are not looked at here.
bool picture_extension(const fs::path &p) {
    const std::string e = ascii_lower(p.extension().string());
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".tga";
}

// A missing profile or profile id counts as no match, but the model itself must not be null.
bool is_zad(const LauncherModel *m) {
    const LauncherSystemProfile *p = m->system_profile;
    return p && p->profile_id && std::strcmp(p->profile_id, "zad") == 0;
}

// The artwork root: the model's artwork_dir, else the assets folder's
// "artwork".
fs::path artwork_root(const LauncherModel *m) {
    if (m->artwork_dir && *m->artwork_dir) return fs::path(m->artwork_dir);
    fs::path assets = fs::path(asset("")).lexically_normal();
    // A path that ends in a separator has an empty filename; parent_path then turns assets/ into
    // assets before the folder name is joined on.
    if (!assets.has_filename()) assets = assets.parent_path();
    return assets / "artwork";
}

// Frees the textures but leaves the key, paths and index alone, so callers reset those themselves.
void free_pictures() {
    for (LauncherTexture &t : g_artwork.pictures) g_artwork_free(&t);
    g_artwork.pictures.clear();
}

// Everything scales from d, the side of the square the disc sits in. With U 300 and H 400, d is
// 240, the outer radius 115.2 and the hole's radius 16.8.
void disc_drawing(const LauncherTheme &th, float H, float U) {
    const float d = std::min(0.8f * U, H);
    const ImVec2 p = ImGui::GetCursorScreenPos(), c(p.x + U / 2, p.y + d / 2);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 0.48f * d, u32(th.panel_hovered), 80);
    dl->AddCircle(c, 0.48f * d, u32(th.border), 80, 2);
    dl->AddCircle(c, 0.4f * d, u32(th.accent_dim), 80, 1);
    dl->AddCircleFilled(c, 0.07f * d, u32(th.panel), 32);
    dl->AddCircle(c, 0.07f * d, u32(th.border), 32, 1);
    // Draw-list shapes take no layout space, so this reserves the area and moves the cursor below
    // the disc.
    ImGui::Dummy(ImVec2(U, d));
}

// Falls back to the box art when the gallery is empty, and clamps the index so a stale one lands
// on the last picture. The reference points into the cache, so it must not be kept across a
// refresh or release.
const LauncherTexture &shown_picture() {
    if (g_artwork.pictures.empty()) return g_boxart;
    return g_artwork.pictures[std::min<uint64_t>(g_artwork.shown_index, g_artwork.pictures.size() - 1)];
}

// The smaller of the two ratios keeps the whole picture inside the box with its proportions. A 600
// by 800 picture in a 300 by 300 box gets min(0.375, 0.5), so it is drawn 225 by 300 and starts
// 37.5 from the left. Small pictures are enlarged the same way, and both texture sides must be
// above zero.
void fitted(const LauncherTexture &t, float box_w, float box_h, float left) {
    const float s = std::min(box_h / static_cast<float>(t.height), box_w / static_cast<float>(t.width));
    const ImVec2 size(t.width * s, t.height * s);
    ImGui::SetCursorPosX(left + (box_w - size.x) / 2);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), size, ImVec2(0, 0), ImVec2(1, 1));
}

// gallery_open is the request and the ImGui popup follows it: a click in gallery sets the flag,
// and this function opens the popup when it finds the flag set without one. It has to run each
// frame while the view is up.
void enlarged_view() {
    if (!g_artwork.gallery_open) return;
    if (!ImGui::IsPopupOpen("Cover gallery")) {
        const ImVec2 ds = ImGui::GetIO().DisplaySize;
        // Applies to the next window begun, so it is set just before the opening and not repeated,
        // which leaves a size the user drags in place.
        ImGui::SetNextWindowSize(ImVec2(0.8f * ds.x, 0.85f * ds.y));
        ImGui::OpenPopup("Cover gallery");
    }
    // ImGui clears gallery_open through this pointer when the title bar's close box is used.
    // EndPopup may be called only when this returned true, hence the early return.
    if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.gallery_open, ImGuiWindowFlags_NoSavedSettings)) return;
    const LauncherTexture &t = shown_picture();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two rows of frame height are kept free below the picture for the Close button; the floor of
    // 1 keeps the scale positive in a tiny window.
    const float bw = std::max(1.0f, avail.x), bh = std::max(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing());
    const float left = ImGui::GetCursorPosX();
    if (usable(t)) {
        fitted(t, bw, bh, left);
        ImGui::SetCursorScreenPos(ImGui::GetItemRectMin());
        ImGui::InvisibleButton("##large_cover", ImGui::GetItemRectSize());
    }
    if (ImGui::Button(tr("Close"))) {
        // The flag has to be cleared along with the popup; if it stayed set, the next frame would
        // open the view again.
        g_artwork.gallery_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void gallery(const LauncherTheme &, float H, float U) {
    const uint64_t count = g_artwork.pictures.size();
    // The side lanes exist only when there is something to step through. With a frame height of 26
    // and U 400, s is 30 and the picture gets 340; a single picture gets the full 400.
    const float s = count > 1 ? ImGui::GetFrameHeight() + 4 : 0;
    const float m = std::max(1.0f, U - 2 * s);
    const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
    fitted(shown_picture(), m, H, x0 + s);
    // The cursor goes back to the picture's corner so the invisible button covers it exactly. This
    // relies on the picture still being the last item.
    ImGui::SetCursorScreenPos(ImGui::GetItemRectMin());
    if (ImGui::InvisibleButton("##enlarge_cover", ImGui::GetItemRectSize())) g_artwork.gallery_open = true;
    qarn_imgui_set_item_tooltip("%s", tr("Click to enlarge"));
    if (count > 1) {
        // Saved before the arrows move the cursor, so the counter can be placed below whichever
        // reaches lower, the picture or the H-high box.
        const float bottom = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(x0, y0 + H / 2));
        // The picture was drawn above, so a click changes the counter in this frame and the
        // picture in the next.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g_artwork.shown_index = artwork_step(g_artwork.shown_index, count, -1);
        ImGui::SetCursorPos(ImVec2(x0 + U - ImGui::GetFrameHeight(), y0 + H / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
            g_artwork.shown_index = artwork_step(g_artwork.shown_index, count, +1);
        ImGui::SetCursorPos(ImVec2(x0, std::max(bottom, y0 + H)));
        ImGui::TextDisabled("%u / %u", static_cast<unsigned>(g_artwork.shown_index + 1), static_cast<unsigned>(count));
    }
    enlarged_view();
}

// Paints over the bottom edge of the last submitted item, so it must be called right after the
// picture block, before another widget replaces that item. It adds no layout space of its own.
void toast(const LauncherTheme &th, float U, float x0) {
    if (!g_cover_line[0] || ImGui::GetTime() > g_cover_line_until) return;
    // Leaves 6 pixels of padding on both sides; the box is likewise 10 taller than the wrapped
    // text, so 20 of text gives a box of 30.
    const float wrap = U - 12;
    const ImVec2 ts = ImGui::CalcTextSize(g_cover_line, nullptr, false, wrap);
    const float bottom = ImGui::GetItemRectMax().y;
    const ImVec2 p0(x0, bottom - (ts.y + 10)), p1(x0 + U, bottom);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, u32(th.panel, 0.92f), 4);
    dl->AddRect(p0, p1, u32(th.border), 4, 0, 1);
    dl->AddText(nullptr, 0, ImVec2(p0.x + 6, p0.y + 5), u32(th.text), g_cover_line, nullptr, wrap);
}

// The message is translated when it is stored and stays up for 8 seconds; a new message replaces
// the old one and restarts the time.
void set_toast(int state) {
    safe_copy(g_cover_line, tr(launcher_cover_state_text(state)));
    g_cover_line_until = ImGui::GetTime() + 8.0;
}

// Runs each frame, not just on a click: it collects a finished job, settles the cover path, then
// draws the button in the top right corner and starts a job if it was pressed. top_local is the
// window-local cursor from before the picture was drawn.
void download_button(LauncherModel *m, const LauncherTheme &th, float U, ImVec2 top_local) {
    if (g_cover_tool < 0) g_cover_tool = launcher_cover_tool_available() ? 1 : 0;
    // The state is read before the finished mark is taken, and it decides both the toast and
    // whether the new cover is loaded. This stays ahead of the early return below, so a result is
    // handled even when the button is no longer offered.
    const int polled = launcher_cover_job_poll(nullptr);
    if (launcher_cover_job_take_finished()) {
        if (polled == 2) cover_show(m);
        set_toast(polled);
    }
    const char *user = launcher_model_user_dir(m);
    const bool have_user = user && *user;
    // The file name is appended without a separator, so the user folder must already end in one.
    if (have_user && g_cover_path.empty()) g_cover_path = std::string(user) + "launcher-cover.jpg";
    const bool have_cover = usable(g_boxart) || !g_artwork.pictures.empty();
    if (!launcher_cover_fetch_offered(m->cover_url_template, have_cover ? 1 : 0)) return;
    // State 1 is the one set when a job starts, so the button stays disabled while one is running.
    const bool enabled = g_cover_tool == 1 && have_user && polled != 1;
    // The button is drawn over the picture, and restoring this position afterwards lets the rest
    // of the panel flow as if it were not there.
    const ImVec2 back = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(top_local.x + U - 30, top_local.y));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("##cover_fetch", ImVec2(30, 30));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, u32(hovered && enabled ? th.control_hovered : th.control), th.radius);
    dl->AddRect(a, b, u32(th.border), th.radius, 0, 1);
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    const ImU32 g = enabled ? u32(hovered ? th.accent : th.text) : u32(th.text_muted, 0.45f);
    auto at = [&](float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); };
    dl->AddLine(at(0, -8), at(0, 3), g, 2);
    dl->AddLine(at(-5, -2), at(0, 3.5f), g, 2);
    dl->AddLine(at(5, -2), at(0, 3.5f), g, 2);
    dl->AddLine(at(-8, 4), at(-8, 8), g, 2);
    dl->AddLine(at(-8, 8), at(8, 8), g, 2);
    dl->AddLine(at(8, 8), at(8, 4), g, 2);
    if (qarn_imgui_item_hovered_for_tooltip()) {
        // The missing folder is explained first, then the missing tool; a running job still shows
        // the ordinary description.
        if (!have_user)
            ImGui::SetTooltip("%s", tr("The game folder is not known, so a cover cannot be saved."));
        else if (g_cover_tool == 1)
            ImGui::SetTooltip("%s", tr("Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg)."));
        else
            ImGui::SetTooltip("%s", tr(launcher_cover_state_text(7)));
    }
    ImGui::SetCursorPos(back);
    if (!clicked || !enabled) return;
    char serials[2][16];
    const int n = cover_candidates(m, serials);
    // Without a serial there is nothing to put in the address, so the user gets a message and no
    // job starts.
    if (n == 0) {
        set_toast(6);
        return;
    }
    // With one candidate the second buffer is never filled, so n has to travel with the list.
    const char *list[2] = {serials[0], serials[1]};
    // The toast changes only if the job really started.
    if (launcher_cover_job_start(m->cover_url_template, list, n, g_cover_path.c_str(), nullptr, nullptr))
        set_toast(1);
}

}  // namespace

namespace launcher_artwork {

// The tests run in order and the first match wins, so disc_front.png ranks 0 and not 2. The words
// may stand anywhere in the name.
int rank(const fs::path &file) {
    const std::string name = ascii_lower(file.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

// Lists one folder without descending into subfolders. A refused key or a folder that cannot be
// opened gives an empty list, not an error.
std::vector<fs::path> scan(const fs::path &root, const std::string &key) {
    std::vector<fs::path> out;
    if (!key_ok(key)) return out;
    try {
        std::error_code ec;
        fs::path folder = fs::absolute(root / key, ec);
        if (ec) return out;
        folder = folder.lexically_normal();
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return out;
        // If advancing fails, the iterator becomes the end iterator, so the loop stops and keeps
        // the files found so far.
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            std::error_code e2;
            // symlink_status describes the link itself and not its target, which is what lets the
            // next line leave links out.
            const fs::file_status st = it->symlink_status(e2);
            if (e2 || fs::is_symlink(st) || !fs::is_regular_file(st) || !picture_extension(it->path())) continue;
            const uintmax_t size = it->file_size(e2);
            if (e2 || size > kMaxPictureBytes) continue;
            out.push_back(it->path());
        }
        // Directory order is unspecified, so rank and then the path fix the order: z_front.png
        // comes before a_back.png.
        std::sort(out.begin(), out.end(), [](const fs::path &a, const fs::path &b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb) return ra < rb;
            return a.string() < b.string();
        });
    } catch (...) {
        // Path conversion and allocation can throw; a partly built list is dropped so callers see
        // either a full scan or none.
        out.clear();
    }
    return out;
}

}  // namespace launcher_artwork

// Wraps at both ends: with 3 pictures, back from 0 gives 2 and forward from 2 gives 0. Adding
// count before subtracting keeps the unsigned value from dropping below zero. Only the sign of
// step matters, and zero steps forward.
uint64_t artwork_step(uint64_t index, uint64_t count, int step) {
    if (count == 0) return 0;
    return step < 0 ? (index + count - 1) % count : (index + 1) % count;
}

// Cheap to call each frame, because an unchanged serial returns at once. For the same reason,
// files added to the folder later appear only after the serial changes or artwork_release clears
// the key.
void artwork_refresh(LauncherModel *m) {
    const std::string key = m->disc_serial;
    if (key == g_artwork.cache_key) return;
    free_pictures();
    g_artwork.picture_paths.clear();
    g_artwork.shown_index = 0;
    g_artwork.gallery_open = false;
    // Stored before the scan, so a folder with no pictures is not searched again on the next
    // frame.
    g_artwork.cache_key = key;
    g_artwork.picture_paths = launcher_artwork::scan(artwork_root(m), key);
    uint64_t pixels = 0;
    for (const fs::path &p : g_artwork.picture_paths) {
        LauncherTexture t = g_artwork_load(p.string().c_str());
        if (t.id == 0) continue;
        const uint64_t own = static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height);
        // Size is known only after decoding, so an oversized picture is loaded and freed again.
        // Skipping instead of stopping lets a later, smaller one still fit. With the 33,554,432
        // limit, two 4096 by 4096 pictures fit exactly and a third is dropped.
        if (pixels + own > kArtworkPixelBudget) {
            g_artwork_free(&t);
            continue;
        }
        pixels += own;
        g_artwork.pictures.push_back(t);
    }
}

// The textures go first, since overwriting the cache alone would lose their handles. The key is
// cleared too, so the next refresh with a serial loads again.
void artwork_release() {
    free_pictures();
    g_artwork = ArtworkCache{};
}

// Returns 0 to 2 serials in the order they should be tried: the current disc's, then the first
// disc's when a later one is selected. With index 1 of 3 selected, both can appear. If the current
// serial is empty, the first disc's takes slot 0.
int cover_candidates(const LauncherModel *m, char out[2][16]) {
    int n = 0;
    if (m->disc_serial[0]) safe_copy(out[n++], 16, m->disc_serial);
    const QarnLauncherCGameConfig *g = m->game;
    if (launcher_model_disc_count(m) > 1 && launcher_model_disc_selected(m) > 0 && g && g->disc_check) {
        const char *first = launcher_model_disc_path(m, 0);
        if (first && *first) {
            QarnLauncherCDiscCheck record{};
            if (g->disc_check(first, &record) && record.serial[0]) {
                // The record was filled by the game's own callback, so it is terminated here
                // before being read as a string.
                record.serial[sizeof record.serial - 1] = '\0';
                safe_copy(out[n++], 16, record.serial);
            }
        }
    }
    return n;
}

// The new file is checked and loaded before the old box art is freed, so a missing or unreadable
// cover leaves the present one showing.
void cover_show(LauncherModel *m) {
    const char *user = launcher_model_user_dir(m);
    g_cover_path = user && *user ? std::string(user) + "launcher-cover.jpg" : std::string();
    if (g_cover_path.empty() || !launcher_cover_check_file(g_cover_path.c_str(), nullptr, nullptr)) return;
    LauncherTexture t = g_artwork_load(g_cover_path.c_str());
    if (!t.id) return;
    g_artwork_free(&g_boxart);
    g_boxart = t;
}

// A PS2 host without box art gets the drawn disc, and panels outside disc mode get the box art;
// both return early. What follows is the gallery, and the download button comes last, for "zad"
// alone.
void draw_cover_area(LauncherModel *m, const LauncherTheme &th, float H, float U) {
    // Taken before anything is drawn: the download button needs the top corner in window
    // coordinates, while the toast needs x0 in screen coordinates.
    const ImVec2 top_local = ImGui::GetCursorPos();
    const float x0 = ImGui::GetCursorScreenPos().x;
    const bool ps2 = is_ps2_host(m);
    if (ps2 && !usable(g_boxart)) {
        disc_drawing(th, H, U);
        return;
    }
    if (game_panel_mode(m) != GamePanelMode::Disc) {
        hero_boxart_centered(g_boxart, H, U);
        return;
    }
    artwork_refresh(m);
    if (g_artwork.pictures.empty() && !usable(g_boxart)) {
        hero_boxart_centered(LauncherTexture{}, H, U);
        ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
    } else {
        gallery(th, H, U);
    }
    if (!is_zad(m)) return;
    // Must precede the button, which would otherwise become the last item the toast aligns to.
    toast(th, U, x0);
    download_button(m, th, U, top_local);
}

}  // namespace qui

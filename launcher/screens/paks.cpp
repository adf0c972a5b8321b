// Controller paks and the Transfer Pak panel (see launcher_paks.h). With
// the game's cartridge catalog the body offers its entries in a combo and
// matches the inspected cartridge by name prefix; a ROM that no longer
// matches (unreadable, refused, no longer listed) resets the port while the
// body is drawn. Without a catalog it browses for a cartridge file.
#include "launcher/screens/launcher_paks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_peripherals.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

// Ties a stored pak kind to its label and an optional body drawer. draw_pak_card runs the body of
// the row whose kind matches, so a null body leaves a card with only its heading. pak_kind_picker
// also tests the kind value as a bit of the allowed mask, so a new kind needs a value that is a
// free single bit.
struct PakKind {
    int32_t kind;
    const char *label;
    void (*body)(LauncherModel *, const LauncherTheme &, int);
};
const PakKind kPakKinds[3] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}, {2, "Rumble Pak", nullptr}};

// Mirrors the labels in kPakKinds, and a change to one needs the other. Unknown kinds read as
// "None" here, while the table lookup in draw_pak_card simply finds no row.
const char *kind_label(int kind) { return kind == 1 ? "Transfer Pak" : kind == 2 ? "Rumble Pak" : "None"; }

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void text_in(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void wrapped_in(const VizColor &c, const char *text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's x is added to make width count from where the text starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void elided_in(const VizColor &c, const char *text, float width) {
    char out[1024];
    elide_left(text, width, out, sizeof out);
    text_in(c, out);
}

// Both separators count, so "C:\roms/a.gb" gives "a.gb". The result points into path and lives
// only as long as it does; a path without a separator comes back whole.
const char *file_part(const char *path) {
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// Whether the game asks for the readable flags to be honoured. Without a game or its flag, a
// selected file counts as usable and no "unavailable" line is shown for the save.
bool checks(const LauncherModel *m) { return m->game && m->game->tpak_flag; }

const QarnLauncherCPakCatalog *catalog_of(const LauncherModel *m) { return m->game ? m->game->tpak_catalog : nullptr; }

// The files are dropped; the port keeps its Transfer Pak.
void reset_port(LauncherModel *m, int port) {
    launcher_model_clear_tpak(m, port);
    launcher_model_set_n64_pak_kind(m, port, 1);
}

// One catalog row copied out for the current frame. index is the catalog's own number, not the
// position in the vector, because rows that fail to list are skipped.
struct Entry {
    int index;
    std::string name, path;
    bool located;
};

std::vector<Entry> list_catalog(const QarnLauncherCPakCatalog *cat) {
    std::vector<Entry> out;
    if (!cat || !cat->list) return out;
    for (int32_t i = 0; i < cat->count; ++i) {
        char name[96] = {}, path[4096] = {};
        int32_t located = 0;
        // A refused row leaves a gap in the numbering: if row 1 of 3 fails, the result holds
        // indexes 0 and 2, and those are the numbers verify later receives.
        if (!cat->list(cat->user, i, name, sizeof name, path, sizeof path, &located)) continue;
        // Terminates both buffers in case the callback filled them to the last byte; the
        // std::string conversions below read up to the terminator.
        name[sizeof name - 1] = path[sizeof path - 1] = '\0';
        out.push_back({i, name, path, located != 0});
    }
    return out;
}

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

const std::vector<std::string> kCartPatterns = {"*.gb", "*.gbc"};
const char *kCartLabel = "Game Boy cartridge (.gb .gbc)";

void locate(LauncherModel *m, int port, const Entry &e) {
    // A listed name has at most 95 characters, so "Locate " plus the name needs at most 103 bytes
    // with its terminator and fits.
    char title[128];
    std::snprintf(title, sizeof title, "Locate %s", e.name.c_str());
    // The callback takes a copy of the index because the entry belongs to a vector rebuilt on each
    // draw; a reference could dangle if the picker answers after this frame.
    const int index = e.index;
    ui_pick_file(m, title, kCartPatterns, kCartLabel,
                 [m, port, index](const char *path) { pak_locate_chosen(m, port, index, path); });
}

// What pak_body_transfer works out once per draw and hands to the helpers. rom_ok implies has_rom.
// catalog_body takes it by mutable reference because resetting the port makes the flags stale
// midway through the frame.
struct Body {
    float w;
    bool has_rom, has_save, rom_ok;
    int art;
};

void title_line(const LauncherModel *m, const LauncherTheme &th, int port, const Body &b) {
    const QarnLauncherCPakCartridgeInfo &info = m->tpak_info[port];
    // The info record is used only once the port is inspected. The precisions in the formats below
    // cap title and id at 32 and 16 bytes, which keeps the line within its buffer.
    if (m->tpak_inspected[port] && info.title[0]) {
        char line[128];
        if (info.cartridge_id[0])
            std::snprintf(line, sizeof line, "%.32s  \xC2\xB7  ID %.16s", info.title, info.cartridge_id);
        else
            std::snprintf(line, sizeof line, "%.32s", info.title);
        elided_in(th.text_muted, line, b.w);
    }
    if (b.has_rom && !b.rom_ok) text_in(th.text_muted, "Cartridge file unavailable");
}

void battery_part(LauncherModel *m, const LauncherTheme &th, int port, const Body &b) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted("Battery save");
    const char *save = m->settings.tpak_save[port];
    if (b.has_save) {
        elided_in(th.text_muted, file_part(save), b.w);
        // The save's readable flag matters only when the game asks for checks; otherwise the
        // chosen file name stands alone.
        if (checks(m) && !m->tpak_save_readable[port]) text_in(th.text_muted, "Battery save file unavailable");
    } else {
        text_in(th.text_muted, "No save selected");
    }
    if (const char *msg = pak_battery_message(m, port)) wrapped_in(th.warn, msg, b.w);
    // Two equal buttons share the row with one gap: at width 340 and a gap of 8 each is (340 - 8)
    // / 2 = 166 wide.
    const ImVec2 size((b.w - th.space_sm) / 2, 32);
    // The cartridge row in plain_body has buttons with the same "Browse" and "Clear" labels; the
    // pushed id keeps the two pairs apart for ImGui.
    ImGui::PushID("battery-save");
    // A save can be chosen only for a usable cartridge, but Clear below depends on has_save alone,
    // so a leftover save can be dropped even when the cartridge file is gone.
    ImGui::BeginDisabled(!b.rom_ok);
    if (ImGui::Button("Browse", size))
        ui_pick_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                     [m, port](const char *path) {
                         // A null path means nothing was picked and leaves the current save as it
                         // was.
                         if (path) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::EndDisabled();
    ImGui::SameLine(0, th.space_sm);
    ImGui::BeginDisabled(!b.has_save);
    if (ImGui::Button("Clear", size)) launcher_model_set_tpak_save(m, port, "");
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Draws the combo form. It first checks the selected ROM against the fresh entry list and resets
// the port if nothing matches, then draws the combo, and finally either the empty cartridge or the
// art, title and battery part. A choice made in the combo changes the model at once, but the rest
// of this frame still uses the flags computed before it.
void catalog_body(LauncherModel *m, const LauncherTheme &th, int port, const QarnLauncherCPakCatalog *cat, Body &b) {
    const std::vector<Entry> entries = list_catalog(cat);
    const QarnLauncherCPakCartridgeInfo &info = m->tpak_info[port];
    std::string preview = "No Cartridge";
    bool matched = false;
    if (b.has_rom && m->tpak_inspected[port] && info.error == 0 && info.name[0] && b.rom_ok && cat->count > 0) {
        char name[97];
        std::snprintf(name, sizeof name, "%.96s", info.name);
        for (const Entry &e : entries)
            if (starts_with(e.name, name)) {
                preview = name;
                matched = true;
            }
    }
    if (b.has_rom && !matched) {
        reset_port(m, port);
        // Brings the local copy in line with the port just reset, so the code below draws an empty
        // slot in this same frame.
        b.has_rom = b.has_save = b.rom_ok = false;
        b.art = 0;
    }
    ImGui::SetNextItemWidth(b.w);
    if (ImGui::BeginCombo("##cartridge", preview.c_str())) {
        if (ImGui::Selectable("No Cartridge", !matched)) reset_port(m, port);
        for (const Entry &e : entries) {
            // The catalog index serves as the ImGui id, so two entries with the same name stay
            // separate items.
            ImGui::PushID(e.index);
            if (ImGui::Selectable(e.name.c_str(), matched && starts_with(e.name, preview.c_str()))) {
                // An entry with a known file is selected directly. Otherwise the player is asked
                // for the file, and pak_locate_chosen verifies it before it is used.
                if (e.located)
                    launcher_model_set_tpak_rom(m, port, e.path.c_str());
                else
                    locate(m, port, e);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (!matched) {
        image_fit_centered(g_cart[0], 120, 78, b.w);
        // The refusal is shown here because this path returns before battery_part, which would
        // otherwise show it through pak_battery_message.
        if (m->tpak_refusal[port][0]) wrapped_in(th.warn, m->tpak_refusal[port], b.w);
        return;
    }
    image_fit_centered(g_cart[b.art], 120, 78, b.w);
    title_line(m, th, port, b);
    battery_part(m, th, port, b);
}

void plain_body(LauncherModel *m, const LauncherTheme &th, int port, const Body &b) {
    image_fit_centered(g_cart[b.art], 120, 78, b.w);
    const QarnLauncherCPakCartridgeInfo &info = m->tpak_info[port];
    const char *name = "No cartridge";
    // Prefers the inspected name and falls back to the file name, so a cartridge that could not be
    // inspected is still identifiable.
    if (b.has_rom) name = m->tpak_inspected[port] && info.name[0] ? info.name : file_part(m->settings.tpak_rom[port]);
    char shown[97];
    std::snprintf(shown, sizeof shown, "%.96s", name);
    elided_in(b.rom_ok ? th.text : th.text_muted, shown, b.w);
    title_line(m, th, port, b);
    const ImVec2 size((b.w - th.space_sm) / 2, 32);
    ImGui::PushID("cartridge");
    if (ImGui::Button("Browse", size))
        ui_pick_file(m, "Select Game Boy cartridge", kCartPatterns, kCartLabel, [m, port](const char *path) {
            if (path) launcher_model_set_tpak_rom(m, port, path);
        });
    ImGui::SameLine(0, th.space_sm);
    // Clear stays available while either file is set, since reset_port drops both.
    ImGui::BeginDisabled(!b.has_rom && !b.has_save);
    if (ImGui::Button("Clear", size)) reset_port(m, port);
    ImGui::EndDisabled();
    ImGui::PopID();
    battery_part(m, th, port, b);
}

}  // namespace

// Picks the single warning line for the battery part. A refusal outranks the inspection message,
// which appears only with an error or warning flag and a non-empty text. The pointer refers to the
// model's own storage; null means there is nothing to show.
const char *pak_battery_message(const LauncherModel *m, int port) {
    if (!m || port < 0 || port > 3) return nullptr;
    const QarnLauncherCPakCartridgeInfo &info = m->tpak_info[port];
    if (m->tpak_refusal[port][0]) return m->tpak_refusal[port];
    if (m->tpak_inspected[port] && (info.error || info.warning) && info.message[0]) return info.message;
    return nullptr;
}

// Finishes a locate request. A cancelled pick resets the port, a verified file becomes the ROM,
// and a failed or missing verify callback resets the port and records why.
void pak_locate_chosen(LauncherModel *m, int port, int index, const char *path) {
    const QarnLauncherCPakCatalog *cat = m ? catalog_of(m) : nullptr;
    if (!cat || port < 0 || port > 3) return;
    if (!path) return reset_port(m, port);
    if (cat->verify && cat->verify(cat->user, index, path)) return launcher_model_set_tpak_rom(m, port, path);
    // The reset comes before the refusal text is written, so the message is the last thing stored
    // and remains for the next draw.
    reset_port(m, port);
    const char *why = cat->refusal_text ? cat->refusal_text(cat->user, cat) : nullptr;
    std::snprintf(m->tpak_refusal[port], sizeof m->tpak_refusal[port], "%s",
                  why && *why ? why : "That file is not this cartridge.");
}

// Fills ports with the Transfer Pak ports in ascending order and returns how many; entries past
// that count stay unwritten.
int tpak_card_ports(const LauncherModel *m, int ports[4]) {
    int n = 0;
    const int count = launcher_model_pak_ports(m);
    for (int p = 0; p < count && n < 4; ++p)
        if (launcher_model_n64_pak_kind(m, p) == 1) ports[n++] = p;
    return n;
}

// Fits as many columns of at least 300 as the width allows, but no more than there are cards, then
// stretches them to fill the row. With 940 available and a gap of 20, 960 / 320 gives 3 columns;
// four cards get (940 - 40) / 3 = 300 each, while two cards are clamped to 2 columns of 460.
PakCards pak_cards_layout(float avail_w, float gap_wide, int cards) {
    int columns = static_cast<int>((gap_wide + avail_w) / (300 + gap_wide));
    columns = std::clamp(columns, 1, std::max(1, cards));
    float width = (avail_w - (columns - 1) * gap_wide) / columns;
    // A gap total that eats the whole width would leave a zero or negative card width, which ImGui
    // child sizes treat as "fill" or "right-aligned"; the full width is used instead.
    if (width < 1) width = avail_w;
    return {columns, width};
}

int avail_tpak(const LauncherModel *m) {
    if (!m || !m->controllers_hidden) return 0;
    int ports[4];
    return tpak_card_ports(m, ports) > 0 ? 1 : 0;
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    int ports[4];
    const int n = tpak_card_ports(m, ports);
    if (n == 0) return;
    const PakCards layout = pak_cards_layout(ImGui::GetContentRegionAvail().x, th.space_md, n);
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            // With 2 columns, card 1 joins card 0 on its line, while card 2 starts a new row below
            // a vertical gap.
            if (k % layout.columns != 0)
                ImGui::SameLine(0, th.space_md);
            else
                ImGui::Dummy(ImVec2(0, th.space_md));
        }
        draw_pak_card(m, th, ports[k], layout.width);
    }
}

void draw_pak_card(LauncherModel *m, const LauncherTheme &th, int port, float width) {
    if (!m) return;
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", port);
    begin_container(id, ImVec2(width, 0), kQarnChildAutoResizeY, 0);
    std::snprintf(id, sizeof id, "pak%d", port);
    qarn_imgui_begin_child_auto_y(id, width, true, 0);
    ImGui::PushID(port);
    const int kind = launcher_model_n64_pak_kind(m, port);
    char heading[64];
    std::snprintf(heading, sizeof heading, "PLAYER %d - %s", port + 1, kind_label(kind));
    // The cast to unsigned char is required: toupper is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    for (char *c = heading; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    eyebrow_tracked(heading);
    for (const PakKind &k : kPakKinds)
        if (k.kind == kind && k.body) k.body(m, th, port);
    ImGui::PopID();
    qarn_imgui_end_child_auto_y();
    end_container(kQarnChildAutoResizeY);
}

void pak_kind_picker(LauncherModel *m, int port, float width) {
    if (!m) return;
    const int kind = launcher_model_n64_pak_kind(m, port);
    const uint32_t allowed = launcher_model_n64_pak_options(m);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", kind_label(kind))) {
        for (const PakKind &k : kPakKinds) {
            // "None" is offered whatever the mask says. A mask of 1 adds only the Transfer Pak, 2
            // only the Rumble Pak, 3 both.
            if (k.kind != 0 && !(allowed & static_cast<uint32_t>(k.kind))) continue;
            if (ImGui::Selectable(k.label, k.kind == kind)) launcher_model_set_n64_pak_kind(m, port, k.kind);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void pak_body_transfer(LauncherModel *m, const LauncherTheme &th, int port) {
    if (!m || port < 0 || port > 3) return;
    Body b;
    b.w = std::min(ImGui::GetContentRegionAvail().x, 340.0f);
    b.has_rom = m->settings.tpak_rom[port][0] != '\0';
    b.has_save = m->settings.tpak_save[port][0] != '\0';
    b.rom_ok = b.has_rom && (!checks(m) || m->tpak_rom_readable[port]);
    // The art number comes from the inspection record and indexes g_cart, so it is clamped to 0
    // through 4. A port not yet inspected uses picture 0, the one also drawn for an empty slot.
    b.art = m->tpak_inspected[port] ? std::clamp(m->tpak_info[port].art, 0, 4) : 0;
    if (const QarnLauncherCPakCatalog *cat = catalog_of(m))
        catalog_body(m, th, port, cat, b);
    else
        plain_body(m, th, port, b);
}

}  // namespace qui

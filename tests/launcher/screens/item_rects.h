// Layout checks over the rectangles the launcher's drawing code marks (the
// settings item log): while an ItemRects lives, every marked item of a
// frame is recorded; `overlap` names the first two of a set of items whose
// rectangles cross, `outside` an item that reaches past a bound. Both answer
// "" when the layout is sound, so a failing check says what went wrong.
// apply_launcher_fonts builds the launcher's own fonts (the system's font
// packages) for layouts measured as a person sees them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"

struct ItemRects {
    qui::SettingsItemLog log{};
    ItemRects() { qui::g_settings_item_log = &log; }
    ~ItemRects() { qui::g_settings_item_log = nullptr; }
    ItemRects(const ItemRects &) = delete;
    ItemRects &operator=(const ItemRects &) = delete;
    // The latest record of `name`, or null.
    const qui::SettingsItem *find(const char *name) const { return qui::settings_item_find(&log, name); }
    // Every record whose name begins with `prefix`.
    std::vector<const qui::SettingsItem *> with_prefix(const std::string &prefix) const {
        std::vector<const qui::SettingsItem *> out;
        for (int i = 0; i < log.count; ++i)
            if (std::string(log.items[i].name).rfind(prefix, 0) == 0) out.push_back(&log.items[i]);
        return out;
    }
};

inline std::string item_rect_text(const qui::SettingsItem &it) {
    char text[160];
    std::snprintf(text, sizeof text, "%s [%.1f,%.1f - %.1f,%.1f]", it.name, it.x0, it.y0, it.x1, it.y1);
    return text;
}

// The first pair of `items` whose rectangles share area, as text; "" none.
inline std::string overlap(const std::vector<const qui::SettingsItem *> &items) {
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j) {
            const qui::SettingsItem &a = *items[i], &b = *items[j];
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                return item_rect_text(a) + " overlaps " + item_rect_text(b);
        }
    return "";
}

// The first of `items` that reaches past the bound x0..x1 (and y0..y1), as
// text; "" none.
inline std::string outside(const std::vector<const qui::SettingsItem *> &items, float x0, float y0, float x1,
                           float y1) {
    for (const qui::SettingsItem *it : items)
        if (it->x0 < x0 || it->y0 < y0 || it->x1 > x1 || it->y1 > y1) {
            char bound[96];
            std::snprintf(bound, sizeof bound, " outside [%.1f,%.1f - %.1f,%.1f]", x0, y0, x1, y1);
            return item_rect_text(*it) + bound;
        }
    return "";
}

// Builds the atlas from the launcher's font files at scale 1; false (and
// nothing built) when the text font is not installed.
inline bool apply_launcher_fonts(const LauncherTheme &theme) {
    const qui::LauncherFontPaths fonts = qui::launcher_font_paths();
    if (fonts.text.empty()) return false;
    qui::apply_scale(theme, 1.0f, fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(), "",
                     fonts.extra_symbol.c_str());
    return true;
}

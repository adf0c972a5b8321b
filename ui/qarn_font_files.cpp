// Font files for the overlay and the launcher: an existing asset file wins,
// else fontconfig's best match for the family, accepted only when that
// match really carries the family (fontconfig otherwise answers with any
// fallback font, which would hide a missing package).
#include "ui/qarn_font_files.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

// A regular file that opens and holds bytes: an empty file (a copy cut short
// on a full disk) is no font, and ImGui would stop on it.
bool readable_file(const std::string &path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool has_family(FcPattern *font, const char *family) {
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char *>(name), family) == 0) return true;
    return false;
}

}  // namespace

namespace {

bool has_colour(FcPattern *font) {
    FcBool colour = FcFalse;
    return FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour;
}

// fontconfig's best match for the family, asking for its regular face or
// for colour glyphs; the file only when the match has the family (regular)
// or colour glyphs (colour).
std::string matched_file(const char *family, bool colour) {
    FcPattern *want = FcPatternCreate();
    if (!want) return "";
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    if (colour) {
        FcPatternAddBool(want, FC_COLOR, FcTrue);
    } else {
        FcPatternAddInteger(want, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
    }
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern *found = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    std::string path;
    FcChar8 *file = nullptr;
    if (found && (colour ? has_colour(found) : has_family(found, family)) &&
        FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char *>(file);
    if (found) FcPatternDestroy(found);
    return readable_file(path) ? path : "";
}

}  // namespace

std::string qarn_font_file_for_family(const char *family) {
    if (!family || !*family || !FcInit()) return "";
    return matched_file(family, false);
}

std::string qarn_colour_font_file_for_family(const char *family, const char *fallback) {
    if (!family || !*family) return "";
    if (!FcInit()) return fallback && readable_file(fallback) ? fallback : "";
    return matched_file(family, true);
}

std::string qarn_font_file(const std::string &asset_path, const char *family) {
    if (readable_file(asset_path)) return asset_path;
    return qarn_font_file_for_family(family);
}

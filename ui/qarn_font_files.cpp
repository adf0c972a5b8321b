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

bool readable_file(const std::string &path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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

std::string qarn_font_file_for_family(const char *family) {
    if (!family || !*family || !FcInit()) return "";
    FcPattern *want = FcPatternCreate();
    if (!want) return "";
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(want, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern *found = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    std::string path;
    FcChar8 *file = nullptr;
    if (found && has_family(found, family) && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char *>(file);
    if (found) FcPatternDestroy(found);
    return readable_file(path) ? path : "";
}

std::string qarn_font_file(const std::string &asset_path, const char *family) {
    if (readable_file(asset_path)) return asset_path;
    return qarn_font_file_for_family(family);
}

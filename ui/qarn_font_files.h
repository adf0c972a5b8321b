// Where the user interfaces find their font files: an asset file when the
// installation carries one, else the font of that family installed on the
// system (Debian's font packages), found through fontconfig. Font files are
// never copied into the project or its build.
#pragma once

#include <string>

// `asset_path` when it names a regular file that opens for reading; else
// the file of the system font whose family is `family` (case ignored; the
// regular face when there is one); "" when neither exists or `family` is
// null or empty.
std::string qarn_font_file(const std::string &asset_path, const char *family);

// The system font file of a family, as above without the asset step.
std::string qarn_font_file_for_family(const char *family);

// The file of the system font of a family that fontconfig matches with
// colour glyphs (emoji); `fallback` when fontconfig cannot start and it is a
// readable file; "" when the match has no colour glyphs or `family` is null
// or empty.
std::string qarn_colour_font_file_for_family(const char *family, const char *fallback);

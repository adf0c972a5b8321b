// Colour emoji for the launcher's texts: the scanner that cuts emoji
// sequences out of UTF-8 text, and their rendering into small straight-alpha
// RGBA images. Country flags come from the launcher's flag sheet
// ("assets/img/flags.png", 26 x 26 cells, row = first letter, column =
// second letter); every other emoji, and flags the sheet lacks, from the
// system's colour emoji font through FreeType, shaped by HarfBuzz so that a
// joined sequence draws as one glyph. All of it is main-thread only; every
// failure answers 0 (or "none") without a message and the screens then draw
// the emoji's text form.
#pragma once

#include <cstdint>

// One rendered emoji, owned by the caller and released with qarn_emoji_free:
// width x height pixels of R, G, B, A (straight alpha), rows top-down,
// allocated with malloc.
struct QarnEmojiImage {
    int32_t width;
    int32_t height;
    unsigned char *pixels;
};

// --- Scanner and rendering entry (qarn_emoji) ---

// 1 with the byte start and length of the first emoji sequence that starts
// at or after byte offset `from` (a joined sequence counts as one); 0 when
// there is none, for a null text or null outputs, or `from` outside 0..length.
int qarn_emoji_scan(const char *text, int length, int from, int *out_start, int *out_length);

// Renders one sequence `pixel_size` pixels high: from the flag sheet when the
// text is exactly a flag the sheet has, else through the font backend. 1 with
// a filled image; 0 (image zeroed) for a null text or image, a length or size
// of 0 or less, or when no backend draws it.
int qarn_emoji_render(const char *text, int length, int pixel_size, QarnEmojiImage *image);

// Frees the image's pixels and zeroes the record; null is allowed.
void qarn_emoji_free(QarnEmojiImage *image);

// "freetype" when the backend's probe (U+1F600 at 16 pixels) rendered, else
// "none". The probe runs once per process.
const char *qarn_emoji_backend_name();
// 1 when the probe rendered, else 0.
int qarn_emoji_backend_available();

// --- FreeType backend (qarn_emoji_freetype) ---

// Renders through the colour emoji font found by fontconfig: height =
// pixel_size, width = the shaped run's advance at that scale rounded up, both
// within 1..1024. 1 with a filled image; 0 (image zeroed) when the font is
// missing, a character has no glyph, or the size is out of range.
int qarn_emoji_render_freetype(const char *text, int length, int pixel_size, QarnEmojiImage *image);
// Renders through the outline emoji font at `font_path` (kept open until
// another path is asked for), as qarn_emoji_render_freetype does: white
// pixels whose alpha is the outline's coverage, for text drawing to tint.
// 1 with a filled image; 0 (image zeroed) for a null or empty path, a font
// that does not open, a character the font has no glyph for, or the sizes
// and arguments qarn_emoji_render_freetype refuses.
int qarn_emoji_render_outline(const char *font_path, const char *text, int length, int pixel_size,
                              QarnEmojiImage *image);
// The same text as qarn_emoji_backend_name.
const char *qarn_emoji_freetype_name();

// Converts `count` premultiplied B, G, R, A pixels into straight R, G, B, A
// in place: alpha 0 or 255 only swaps red and blue; otherwise each colour
// becomes value x 255 / alpha, truncated and capped at 255.
void qarn_emoji_bgra_premul_to_rgba(unsigned char *pixels, int64_t count);

// --- Flag sheet (qarn_emoji_flags) ---

// Loads the flag sheet from a PNG file: 1 on success (the previous sheet is
// replaced); 0 for a null or empty path, an unreadable file, anything but a
// decodable PNG, or a size that is not a multiple of 26 (at least 26) in both
// dimensions; on failure the previous sheet stays.
int qarn_emoji_flags_load(const char *path);
// 1 when a sheet is loaded.
int qarn_emoji_flags_available();
// 1 when the sheet's cell for the two letters (A-Z, either case) has any
// pixel with non-zero alpha; 0 for other characters or without a sheet.
int qarn_emoji_flags_has(char first, char second);
// 1 with the letters A-Z for a text of exactly 8 bytes holding two regional
// indicators; else 0.
int qarn_emoji_flags_code(const char *text, int length, char *out_first, char *out_second);
// Scales the flag's cell to `pixel_size` pixels high (width keeps the cell's
// aspect, rounded) with alpha-weighted box means. 1 with a filled image; 0
// (image zeroed) for letters outside A-Z, no sheet, no such flag, or a side
// outside 1..1024.
int qarn_emoji_flags_render(char first, char second, int pixel_size, QarnEmojiImage *image);

// Emoji text: the display form of a stored text replaces each emoji sequence
// that has a rendered sprite by the sprite's private-use character (U+E000 +
// index, three UTF-8 bytes: ImGui's characters are 16 bits here), and the
// stored form comes back by the reverse walk. The display form never leaves
// the process; sprites are made on first sight once an atlas exists. Output
// is cut only between characters, so it stays valid UTF-8.
#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Length of the character at s (n bytes left) judged by its lead byte alone.
size_t char_length(const unsigned char *s, size_t n) {
    if ((s[0] & 0xE0) == 0xC0 && n >= 2) return 2;
    if ((s[0] & 0xF0) == 0xE0 && n >= 3) return 3;
    if ((s[0] & 0xF8) == 0xF0 && n > 3) return 4;
    return 1;
}

struct Writer {
    char *out;
    size_t cap, o;
    // Appends whole characters of src[0..n) while they fit below cap - 1;
    // false once one did not.
    bool copy(const char *src, size_t n) {
        const auto *s = reinterpret_cast<const unsigned char *>(src);
        for (size_t i = 0; i < n;) {
            const size_t len = char_length(s + i, n - i);
            if (o + len > cap - 1) return false;
            std::memcpy(out + o, src + i, len);
            o += len;
            i += len;
        }
        return true;
    }
};

// The sprite character for sequence S, making (and rendering) the sprite on
// first sight; 0 when there is none to show.
uint32_t sprite_codepoint(const std::string &s) {
    if (g_emoji_px <= 0) return 0;
    const auto it = g_emoji_lookup.find(s);
    if (it != g_emoji_lookup.end()) {
        const EmojiSprite &sprite = g_emoji_sprites[static_cast<size_t>(it->second)];
        return sprite.rendered ? sprite.codepoint : 0;
    }
    if (static_cast<int>(g_emoji_sprites.size()) >= kEmojiSpriteCap || g_emoji_sprite_bytes > kEmojiByteBudget)
        return 0;
    const int index = emoji_sprite_add(s);
    if (index < 0) return 0;
    EmojiSprite &sprite = g_emoji_sprites[static_cast<size_t>(index)];
    if (emoji_sprite_render(sprite, g_emoji_px)) g_emoji_atlas_dirty = true;
    return sprite.rendered ? sprite.codepoint : 0;
}

}  // namespace

void emoji_display(const char *text, char *out, size_t cap) {
    if (!out || cap == 0) return;
    const char *t = text ? text : "";
    const int len = static_cast<int>(std::strlen(t));
    Writer w{out, cap, 0};
    int pos = 0;
    while (pos < len) {
        int start = 0, length = 0;
        if (!qarn_emoji_scan(t, len, pos, &start, &length) || length <= 0) {
            w.copy(t + pos, static_cast<size_t>(len - pos));
            break;
        }
        if (!w.copy(t + pos, static_cast<size_t>(start - pos))) break;
        const std::string seq(t + start, static_cast<size_t>(length));
        const uint32_t cp = sprite_codepoint(seq);
        if (cp) {
            if (w.o + 3 >= cap) break;
            out[w.o++] = static_cast<char>(0xE0 | (cp >> 12));
            out[w.o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[w.o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (!w.copy(seq.data(), seq.size())) {
            break;
        }
        pos = start + length;
        if (w.o + 1 >= cap) break;
    }
    out[w.o] = '\0';
}

void emoji_restore(const char *text, char *out) {
    if (!out) return;
    const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
    const size_t n = std::strlen(reinterpret_cast<const char *>(s));
    const size_t limit = kEmojiRestoreCap - 1;
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const size_t len = char_length(s + i, n - i);
        const char *piece = reinterpret_cast<const char *>(s + i);
        size_t piece_len = len;
        if (len == 3) {
            const uint32_t c = ((s[i] & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            if (c >= kQarnSpriteCodepointBase && c < kQarnSpriteCodepointBase + g_emoji_sprites.size()) {
                const std::string &key = g_emoji_sprites[c - kQarnSpriteCodepointBase].key;
                piece = key.data();
                piece_len = key.size();
            }
        }
        if (o + piece_len > limit) break;
        std::memcpy(out + o, piece, piece_len);
        o += piece_len;
        i += len;
    }
    out[o] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char stored[kEmojiRestoreCap], shown[kEmojiRestoreCap];
    emoji_restore(data->Buf, stored);
    emoji_display(stored, shown, sizeof shown);
    const int shown_len = static_cast<int>(std::strlen(shown));
    if (std::strcmp(shown, data->Buf) == 0 || shown_len >= data->BufSize) return 0;
    char prefix[kEmojiRestoreCap];
    const int take = std::min({data->BufTextLen, std::max(data->CursorPos, 0), static_cast<int>(kEmojiRestoreCap) - 1});
    std::memcpy(prefix, data->Buf, static_cast<size_t>(take));
    prefix[take] = '\0';
    emoji_restore(prefix, stored);
    char caret[kEmojiRestoreCap];
    emoji_display(stored, caret, sizeof caret);
    const int n = static_cast<int>(std::strlen(caret));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = n;
    return 0;
}

}  // namespace qui

// Chat report builder: appends escaped JSON pieces to a fixed buffer; any
// piece that does not fit makes the whole report 0.
#include "net/services/qnet_chat_report.h"

#include <cstdio>
#include <cstring>

namespace {

struct Out {
    char* buf;
    size_t size;
    size_t len;
    bool ok;
};

void put(Out* o, const char* s, size_t n) {
    if (!o->ok || o->len + n + 1 > o->size) {
        o->ok = false;
        return;
    }
    std::memcpy(o->buf + o->len, s, n);
    o->len += n;
    o->buf[o->len] = '\0';
}

void put_text(Out* o, const char* s) { put(o, s, std::strlen(s)); }

// Escapes src (at most src_max bytes read) into dst, stopping before an escape
// that would not fit in cap characters; returns the escaped length.
size_t escape(const char* src, size_t src_max, char* dst, size_t cap) {
    size_t n = 0;
    for (size_t i = 0; src && i < src_max && src[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        char piece[8];
        size_t pl;
        if (c == '"' || c == '\\') { piece[0] = '\\'; piece[1] = (char)c; pl = 2; }
        else if (c == '\n') { std::memcpy(piece, "\\n", 2); pl = 2; }
        else if (c == '\r') { std::memcpy(piece, "\\r", 2); pl = 2; }
        else if (c == '\t') { std::memcpy(piece, "\\t", 2); pl = 2; }
        else if (c < 32) { std::snprintf(piece, sizeof piece, "\\u%04x", c); pl = 6; }
        else { piece[0] = (char)c; pl = 1; }
        if (n + pl > cap) break;
        std::memcpy(dst + n, piece, pl);
        n += pl;
    }
    dst[n] = '\0';
    return n;
}

void put_member(Out* o, const char* name, const char* value, size_t src_max) {
    char esc[1024];
    escape(value, src_max, esc, sizeof esc - 1);
    put_text(o, "\"");
    put_text(o, name);
    put_text(o, "\":\"");
    put_text(o, esc);
    put_text(o, "\",");
}

}  // namespace

int qnet_chat_report_build(char* buf, size_t size, const char* const* message_ids, int count, const char* reason,
                           const char* note, const qnet_chat_report_context* ctx) {
    if (!buf || size < 64 || !message_ids || count <= 0) return 0;
    const qnet_chat_report_context none = {};
    if (!ctx) ctx = &none;
    Out o = {buf, size, 0, true};
    buf[0] = '\0';
    put_text(&o, "{\"op\":\"chat_report\",\"v\":1,");
    put_member(&o, "reason", (reason && reason[0]) ? reason : "other", (size_t)-1);
    put_member(&o, "note", note, 500);
    put_member(&o, "game", ctx->game, (size_t)-1);
    put_member(&o, "game_version", ctx->game_version, (size_t)-1);
    put_member(&o, "platform", ctx->platform, (size_t)-1);
    put_member(&o, "server", ctx->server, (size_t)-1);
    put_member(&o, "lobby", ctx->lobby, (size_t)-1);
    put_member(&o, "scope", ctx->scope, (size_t)-1);
    put_text(&o, "\"mids\":[");
    int used = 0;
    for (int i = 0; i < count && i < 16; ++i) {
        const char* id = message_ids[i];
        if (!id || !id[0]) continue;
        char esc[96];
        escape(id, (size_t)-1, esc, sizeof esc - 1);
        if (used > 0) put_text(&o, ",");
        put_text(&o, "\"");
        put_text(&o, esc);
        put_text(&o, "\"");
        ++used;
    }
    put_text(&o, "]}");
    if (!o.ok || used == 0) {
        buf[0] = '\0';
        return 0;
    }
    return (int)o.len;
}

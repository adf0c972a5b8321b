// Chat report builder: appends JSON pieces (texts through qnet_json_escape)
// to a fixed buffer; any piece that does not fit makes the whole report 0.
#include "net/services/qnet_chat_report.h"

#include <cstring>

#include "net/services/qnet_json.h"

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

void put_member(Out* o, const char* name, const char* value, size_t src_max) {
    char esc[1024];
    qnet_json_escape(value, src_max, esc, sizeof esc - 1);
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
        qnet_json_escape(id, (size_t)-1, esc, sizeof esc - 1);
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

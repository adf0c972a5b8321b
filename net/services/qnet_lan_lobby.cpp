// The same-machine LAN lobby file: reader of versions 1-3, writer of
// version 3 through the project's atomic writer (mode 0600).
#include "net/services/qnet_lan_lobby.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qarn_atomic_file.h"

namespace {

// Owner may read and write, group and others get nothing. write_lobby passes it on each store, so
// join, leave and the setters keep it too.
constexpr unsigned kLobbyFileMode = 0600;

// Cuts to size - 1 bytes and terminates, with null taken as empty: a 70-byte name put into a
// 64-byte array keeps 63 bytes. Bytes past the terminator keep their old content.
void copy_text(char* dst, size_t size, const char* src) {
    if (!size) return;
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// The limits are compared as long, before narrowing, so a value too large for int gives hi instead
// of wrapping: 500 with limits 2 and 20 gives 20.
int clamp_int(long v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : int(v)); }

// Appends text with every CR and LF written as a space, then LF.
bool put_text_line(char* buf, size_t cap, size_t* len, const char* text, size_t limit) {
    // Stops at the terminator or at limit, whichever comes first. The format is one field per
    // line, so a line break left inside a name would shift each field after it.
    for (size_t i = 0; i < limit && text[i]; ++i) {
        // Keeps the last byte of the buffer unused, so cap - *len is at least 1 when
        // put_format_line hands it to snprintf.
        if (*len + 1 >= cap) return false;
        char c = text[i];
        buf[(*len)++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
    if (*len + 1 >= cap) return false;
    buf[(*len)++] = '\n';
    return true;
}

bool put_format_line(char* buf, size_t cap, size_t* len, const char* fmt, long long v) {
    // snprintf returns the length it wanted, so n equal to or above the room left means the text
    // was cut. Its terminator is not counted in *len and the next line overwrites it.
    int n = snprintf(buf + *len, cap - *len, fmt, v);
    if (n < 0 || size_t(n) >= cap - *len) return false;
    *len += size_t(n);
    return true;
}

// One line into buf (size includes the terminator): an over-long line is cut
// and the rest of it skipped; trailing CR and LF removed. 1, or 0 at the end.
int read_field(FILE* f, char* buf, int size) {
    // An empty line gives 1 and an empty string. 0 is returned only when no character is left,
    // which lets the reader tell a blank field from a short file.
    if (!fgets(buf, size, f)) return 0;
    // No LF in buf means the line did not fit, or was exactly size - 1 long. The rest is consumed
    // here, or the next call would read the tail as the next field.
    if (!strchr(buf, '\n') && !feof(f)) {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    size_t n = strlen(buf);
    while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    return 1;
}

// Decimal value of a line (strtol semantics: leading number, 0 when none).
long line_number(const char* s) { return strtol(s, nullptr, 10); }

}  // namespace

// Builds the whole text in memory and stores it with one call, so a field that fails leaves the
// file untouched. A record read from version 1 or 2 and written back here becomes version 3.
int write_lobby(const char* path, const qnet_lan_room_desc* r) {
    if (!path || !*path || !r) return -1;
    char buf[4096];
    size_t len = 0;
    const size_t cap = sizeof buf;
    bool ok = put_text_line(buf, cap, &len, "QNET_LAN_LOBBY_3", 16) &&
              put_text_line(buf, cap, &len, r->name, sizeof r->name) &&
              put_text_line(buf, cap, &len, r->game, sizeof r->game) &&
              put_text_line(buf, cap, &len, r->version, sizeof r->version) &&
              put_text_line(buf, cap, &len, r->host_endpoint, sizeof r->host_endpoint) &&
              put_text_line(buf, cap, &len, r->host_name, sizeof r->host_name) &&
              put_text_line(buf, cap, &len, r->guest_name, sizeof r->guest_name) &&
              put_text_line(buf, cap, &len, r->password, sizeof r->password);
    // 1 or less becomes the default 4 and is not raised to 2; so 0 gives 4, 2 stays 2 and 30 gives
    // 16. The reader clamps to 2..16 instead.
    const int prediction = r->input_prediction <= 1 ? 4 : (r->input_prediction > 16 ? 16 : r->input_prediction);
    // The order is fixed by qnet_lan_lobby_read: version 1 ends after host_slot, version 2 adds
    // input_delay, and version 3 adds the lines from rollback on. session_id is widened from
    // unsigned, so large ids are written as positive numbers.
    ok = ok && put_format_line(buf, cap, &len, "%lld\n", r->started ? 1 : 0) &&
         put_format_line(buf, cap, &len, "%lld\n", r->host_slot == 1 ? 1 : 0) &&
         put_format_line(buf, cap, &len, "%lld\n", clamp_int(r->input_delay, 2, 20)) &&
         put_format_line(buf, cap, &len, "%lld\n", r->rollback ? 1 : 0) &&
         put_format_line(buf, cap, &len, "%lld\n", prediction) &&
         put_format_line(buf, cap, &len, "%lld\n", (long long)r->session_id) &&
         put_format_line(buf, cap, &len, "%lld\n", (long long)r->session_variant) &&
         put_text_line(buf, cap, &len, r->mod_plan, sizeof r->mod_plan);
    if (!ok) return -1;  // cannot happen with terminated fields; kept as a guard
    return qarn_atomic_file_store_mode(path, buf, len, kLobbyFileMode) ? 0 : -1;
}

int qnet_lan_lobby_publish(const char* path, const qnet_lan_room_desc* room) {
    if (!room || !room->game[0] || !room->version[0] || !room->host_endpoint[0]) return -4;
    // The caller's record stays as it was. guest_name and started go out as the record has them,
    // so publishing again replaces the seat state that is in the file.
    qnet_lan_room_desc copy = *room;
    copy.started = copy.started ? 1 : 0;
    copy.host_slot = copy.host_slot == 1 ? 1 : 0;
    copy.input_delay = clamp_int(copy.input_delay, 2, 20);
    copy.rollback = copy.rollback ? 1 : 0;
    copy.input_prediction = copy.input_prediction <= 1 ? 4 : (copy.input_prediction > 16 ? 16 : copy.input_prediction);
    return write_lobby(path, &copy);
}

int qnet_lan_lobby_read(const char* path, const char* game, const char* version, qnet_lan_room_desc* out) {
    if (!path || !out) return -1;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    qnet_lan_room_desc r;
    // Fields that an older version lacks keep these values: zero or empty, except a delay of 2 and
    // a prediction of 4.
    memset(&r, 0, sizeof r);
    r.input_delay = 2;
    r.input_prediction = 4;
    char header[32], started[16], slot[16], num[16];
    // These ten lines are common to the three versions. A file with fewer gives -1 whatever its
    // header says, because the header is judged only after the file is closed.
    bool ok = read_field(f, header, sizeof header) && read_field(f, r.name, sizeof r.name) &&
              read_field(f, r.game, sizeof r.game) && read_field(f, r.version, sizeof r.version) &&
              read_field(f, r.host_endpoint, sizeof r.host_endpoint) &&
              read_field(f, r.host_name, sizeof r.host_name) && read_field(f, r.guest_name, sizeof r.guest_name) &&
              read_field(f, r.password, sizeof r.password) && read_field(f, started, sizeof started) &&
              read_field(f, slot, sizeof slot);
    const bool v2 = ok && strcmp(header, "QNET_LAN_LOBBY_2") == 0;
    const bool v3 = ok && strcmp(header, "QNET_LAN_LOBBY_3") == 0;
    if (ok && (v2 || v3)) {
        ok = read_field(f, num, sizeof num);
        if (ok) r.input_delay = clamp_int(line_number(num), 2, 20);
    }
    if (ok && v3) {
        ok = read_field(f, num, sizeof num);
        if (ok) r.rollback = line_number(num) != 0 ? 1 : 0;
        ok = ok && read_field(f, num, sizeof num);
        if (ok) r.input_prediction = clamp_int(line_number(num), 2, 16);
        // From here on the lines are optional: ok is not changed, so a version 3 file that ends
        // after input_prediction still reads, with zeros and an empty mod_plan. strtoul is used
        // because ids above 2147483647 do not fit a 32-bit long.
        if (ok && read_field(f, num, sizeof num)) r.session_id = uint32_t(strtoul(num, nullptr, 10));
        if (ok && read_field(f, num, sizeof num)) r.session_variant = int32_t(line_number(num));
        if (ok) read_field(f, r.mod_plan, sizeof r.mod_plan);
    }
    fclose(f);
    if (!ok) return -1;
    if (!v2 && !v3 && strcmp(header, "QNET_LAN_LOBBY_1") != 0) return -4;
    if (!r.host_endpoint[0]) return -4;
    if (game && *game && strcmp(game, r.game) != 0) return -4;
    if (version && *version && strcmp(version, r.version) != 0) return -4;
    // Only the exact text "1" counts; "2" or "01" reads as 0.
    r.started = strcmp(started, "1") == 0 ? 1 : 0;
    r.host_slot = strcmp(slot, "1") == 0 ? 1 : 0;
    *out = r;
    return 0;
}

int qnet_lan_lobby_join(const char* path, const char* game, const char* version, const char* password,
                        const char* player_name, qnet_lan_room_desc* out) {
    qnet_lan_room_desc r;
    int rc = qnet_lan_lobby_read(path, game, version, &r);
    if (rc != 0) return rc;
    // The password is checked before the seat, so a wrong one on a full room gives -3 and not -2.
    // Null equals empty, and a non-empty password for a room without one is refused.
    if (strcmp(password ? password : "", r.password) != 0) return -3;
    if (r.guest_name[0]) return -2;
    copy_text(r.guest_name, sizeof r.guest_name, player_name && *player_name ? player_name : "Player");
    // A new guest voids an earlier start, so the host has to set started again.
    r.started = 0;
    if (write_lobby(path, &r) != 0) return -1;
    if (out) *out = r;
    return 0;
}

int qnet_lan_lobby_leave(const char* path, int whole_room) {
    if (!path || !*path) return -1;
    // Deletes without reading, so this works on a file of any content, but fails when the file is
    // already gone.
    if (whole_room) return remove(path) == 0 ? 0 : -1;
    qnet_lan_room_desc r;
    // Each read error becomes -1 here, also the -4 that the two setters below pass on.
    if (qnet_lan_lobby_read(path, nullptr, nullptr, &r) != 0) return -1;
    r.guest_name[0] = 0;
    r.started = 0;
    return write_lobby(path, &r);
}

int qnet_lan_lobby_kick(const char* path) { return qnet_lan_lobby_leave(path, 0); }

int qnet_lan_lobby_set_started(const char* path, int started) {
    qnet_lan_room_desc r;
    int rc = qnet_lan_lobby_read(path, nullptr, nullptr, &r);
    if (rc != 0) return rc;
    // The guest seat is not looked at; whether a start makes sense with an empty seat is for the
    // caller to decide.
    r.started = started ? 1 : 0;
    return write_lobby(path, &r);
}

int qnet_lan_lobby_set_host_slot(const char* path, int slot) {
    qnet_lan_room_desc r;
    int rc = qnet_lan_lobby_read(path, nullptr, nullptr, &r);
    if (rc != 0) return rc;
    r.host_slot = slot == 1 ? 1 : 0;
    // Swapping seats changes what both sides agreed on, so the start flag falls with it.
    r.started = 0;
    return write_lobby(path, &r);
}

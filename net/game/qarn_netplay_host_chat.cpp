// Chat, online players, account and names slots of the netplay host glue:
// room and server chat, the players online, the chat filter's verdict on a
// chosen name, chat reports, the blocked accounts and the account service.
//
// Invariants: rows are converted field by field from the lobby client's
// records; the room chat row is zeroed before the lookup, the server chat
// and online rows only when the line or player exists. Server chat is
// closed in a LAN room and while disconnected. Room chat in a LAN room
// is the LAN modes' ring.
#include <cstring>

#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

void chat_row(const qnet_lobby_chat_line& line, QarnLauncherCNetplayChat* row) {
    std::memset(row, 0, sizeof *row);
    qnh_copy(row->name, sizeof row->name, line.from);
    qnh_copy(row->message_id, sizeof row->message_id, line.mid);
    qnh_copy(row->account, sizeof row->account, line.from_account);
    qnh_copy(row->text, sizeof row->text, line.text);
    row->own = line.mine;
    row->system = line.system;
    row->sequence = line.seq;
}

// A text field cut to its buffer (the lobby client's fields are terminated).
template <size_t N>
const char* field(const char (&f)[N]) {
    return strnlen(f, N) < N ? f : "";
}

int32_t cb_chat_send(void*, const char* text) {
    if (qnh_lan_active()) return qnh_lan_chat_send(text);
    return qnet_lobby_send_chat(text);
}

int32_t cb_chat_count(void*) { return qnh_lan_active() ? qnh_lan_chat_count() : qnet_lobby_chat_count(0); }

int32_t cb_chat_get(void*, int32_t index, QarnLauncherCNetplayChat* row) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    if (qnh_lan_active()) return qnh_lan_chat_get(index, row);
    qnet_lobby_chat_line line;
    std::memset(&line, 0, sizeof line);
    if (!qnet_lobby_chat_get(0, index, &line)) return 0;
    chat_row(line, row);
    return 1;
}

int32_t cb_server_chat_send(void*, const char* text) {
    if (qnh_lan_active() || !qnet_lobby_connected()) return -1;
    return qnet_lobby_send_server_chat(text);
}

int32_t cb_server_chat_count(void*) { return qnh_lan_active() ? 0 : qnet_lobby_server_chat_count(); }

int32_t cb_server_chat_get(void*, int32_t index, QarnLauncherCNetplayChat* row) {
    if (!row) return 0;
    qnet_lobby_chat_line line;
    std::memset(&line, 0, sizeof line);
    if (!qnet_lobby_server_chat_get(index, &line)) return 0;
    chat_row(line, row);
    return 1;
}

int32_t cb_online_count(void*) { return qnet_lobby_connected() ? qnet_lobby_online_count() : 0; }

int32_t cb_online_get(void*, int32_t index, QarnLauncherCNetplayOnline* row) {
    if (!row) return 0;
    qnet_lobby_online_user u;
    std::memset(&u, 0, sizeof u);
    if (!qnet_lobby_online_get(index, &u)) return 0;
    std::memset(row, 0, sizeof *row);
    qnh_copy(row->name, sizeof row->name, field(u.display_name));
    qnh_copy(row->account, sizeof row->account, field(u.account));
    qnh_copy(row->country, sizeof row->country, field(u.country));
    qnh_copy(row->lobby_name, sizeof row->lobby_name, field(u.lobby_name));
    row->in_room = field(u.lobby_id)[0] != 0;
    row->hosting = u.hosting;
    const char* me = qnet_lobby_player_id();
    const char* tag = field(u.tag);
    row->self = me[0] && tag[0] && std::strncmp(me, tag, std::strlen(tag)) == 0;
    return 1;
}

int32_t cb_name_rejected(void*, const char* name) {
    if (!name || !name[0]) return 0;
    char copy[256];
    qnh_copy(copy, sizeof copy, name);
    char filtered[256];
    qnet_chat_filter_copy(copy, filtered, sizeof filtered);
    return std::strcmp(copy, filtered) != 0;
}

int32_t cb_chat_report(void*, const char* const* lines, int32_t count, const char* reason, const char* note) {
    return qnet_lobby_report_chat(lines, count, reason, note);
}

int32_t cb_set_blocks(void*, const char* text) { return qnet_lobby_set_blocks(text ? text : ""); }

int32_t cb_account_available(void*) { return qnet_account_available(); }
int32_t cb_account_login_begin(void*) { return qnet_account_login_begin(); }
int32_t cb_account_state(void*) { return qnet_account_state(); }
const char* cb_account_handle(void*) { return qnet_account_handle(); }
const char* cb_account_username(void*) { return qnet_account_username(); }
const char* cb_account_error(void*) { return qnet_account_error(); }
int32_t cb_account_sign_out(void*) { return qnet_account_sign_out(); }
int32_t cb_account_set_handle(void*, const char* handle) { return qnet_account_set_handle(handle); }

}  // namespace

void qnh_fill_chat(QarnLauncherCNetplayCallbacks* t) {
    t->chat_send = cb_chat_send;
    t->chat_count = cb_chat_count;
    t->chat_get = cb_chat_get;
    t->server_chat_send = cb_server_chat_send;
    t->server_chat_count = cb_server_chat_count;
    t->server_chat_get = cb_server_chat_get;
    t->online_count = cb_online_count;
    t->online_get = cb_online_get;
    t->name_rejected = cb_name_rejected;
    t->chat_report = cb_chat_report;
    t->set_blocks = cb_set_blocks;
    t->account_available = cb_account_available;
    t->account_login_begin = cb_account_login_begin;
    t->account_state = cb_account_state;
    t->account_handle = cb_account_handle;
    t->account_username = cb_account_username;
    t->account_error = cb_account_error;
    t->account_sign_out = cb_account_sign_out;
    t->account_set_handle = cb_account_set_handle;
}

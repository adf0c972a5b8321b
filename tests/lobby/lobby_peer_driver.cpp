// A lobby member as its own process (the lobby client is one record per
// process): takes interface calls as stdin lines, pumps every 3 ms and
// prints its records as one JSON line whenever they change.
//
// Commands: connect URL | name NAME | create NAME BIND [relay] | list |
// join LOBBY_ID BIND | ready 0|1 | start | leave | port N (1 when UDP N is free) | quit |
// chat TEXT | server_chat TEXT | report LINE REASON NOTE | blocks LIST | fp HEX | desync TICK |
// am_rulesets | am_queue RULESET [EXEMPT] | am_accept 0|1 | am_cancel |
// raw JSON (sent to the server as it is)
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lobby_client.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// Puts a backslash before a double quote or backslash and copies other bytes unchanged, so the
// three characters a"b come out as "a\"b" with the outer quotes. s must not be null, as the loop
// reads it at once; an empty string gives "".
std::string quoted(const char* s) {
    std::string out = "\"";
    for (const char* p = s; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}

// Round trips, chat rings and automatch as the glue would show them.
std::string signals_summary() {
    // Returns a fragment that starts with a comma and has no braces of its own, so it fits only
    // after a member inside the object that summary() has open.
    std::ostringstream o;
    o << ",\"lat\":[";
    for (int i = 0; i < qnet_lobby_member_count(); ++i) {
        qnet_lobby_member m;
        qnet_lobby_member_get(i, &m);
        // Latency is looked up by slot, not by list index; the array keeps the member list's
        // order, so entry i belongs to entry i of "members" in summary().
        o << (i ? "," : "") << qnet_lobby_member_latency_ms(m.slot);
    }
    o << "],\"chat\":[";
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < qnet_lobby_chat_count(ring); ++i) {
            qnet_lobby_chat_line l;
            qnet_lobby_chat_get(ring, i, &l);
            o << (ring || i ? "," : "") << "{\"ring\":" << ring << ",\"text\":" << quoted(l.text)
              << ",\"mine\":" << l.mine << ",\"system\":" << l.system << ",\"mid\":" << quoted(l.mid) << "}";
        }
    }
    o << "],\"am\":" << qnet_lobby_automatch_state() << ",\"am_error\":" << quoted(qnet_lobby_automatch_error())
      << ",\"am_rulesets\":" << qnet_lobby_automatch_ruleset_count() << ",\"am_room\":" << qnet_lobby_automatch_room()
      << ",\"am_pool\":" << qnet_lobby_automatch_pool();
    return o.str();
}

// main compares this text with the last one printed, so a change in any value put here, a latency
// included, causes a new output line.
std::string summary() {
    std::ostringstream o;
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    o << "{\"player_id\":" << quoted(qnet_lobby_player_id()) << ",\"ready\":" << qnet_lobby_ready()
      << ",\"in_lobby\":" << qnet_lobby_in_lobby() << ",\"host\":" << qnet_lobby_is_host()
      << ",\"lobby_id\":" << quoted(L->lobby_id) << ",\"list\":[";
    for (int i = 0; i < qnet_lobby_list_count(); ++i) {
        qnet_lobby_info info;
        qnet_lobby_list_get(i, &info);
        o << (i ? "," : "") << quoted(info.lobby_id);
    }
    o << "],\"members\":[";
    for (int i = 0; i < qnet_lobby_member_count(); ++i) {
        qnet_lobby_member m;
        qnet_lobby_member_get(i, &m);
        o << (i ? "," : "") << "{\"slot\":" << m.slot << ",\"id\":" << quoted(m.player_id) << ",\"ready\":" << m.ready
          << ",\"path\":" << quoted(m.path) << "}";
    }
    qnet_lobby_launch out;
    // Only the return value is reported, as "complete"; the endpoints and slot printed below come
    // from L, not from out. This runs on each pass of main's loop.
    int complete = qnet_lobby_try_fill_launch(&out);
    o << "],\"all_ready\":" << qnet_lobby_all_ready() << ",\"pending\":" << qnet_lobby_launch_pending()
      << ",\"complete\":" << complete << ",\"error\":" << quoted(L->error) << ",\"bind\":" << quoted(L->bind)
      << ",\"peer\":" << quoted(L->peer) << ",\"host_endpoint\":" << quoted(L->host_endpoint)
      << ",\"local_slot\":" << L->local_slot << signals_summary() << "}";
    return o.str();
}

// Words missing from the line leave a, b and c empty, so the calls below get "" and not null.
// Every line gets one reply, quit and unknown commands too.
void run(const std::string& line, bool* quit) {
    std::istringstream in(line);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    // Stays 0 for commands whose branch sets no result (name, fp, raw, quit) and for unknown ones,
    // so a 0 in the reply is not by itself a failure.
    int r = 0;
    if (cmd == "connect") r = qnet_lobby_connect(a.c_str());
    else if (cmd == "name") qnet_lobby_set_display_name(a.c_str());
    else if (cmd == "create") {
        qnet_lobby_match_caps caps;
        std::memset(&caps, 0, sizeof caps);
        caps.valid = 1;
        caps.input_delay = 3;
        caps.rollback = 1;
        caps.relay_host = c == "relay";
        r = qnet_lobby_create(a.c_str(), nullptr, nullptr, nullptr, b.c_str(), &caps, 2);
    } else if (cmd == "list") r = qnet_lobby_request_list();
    else if (cmd == "join") r = qnet_lobby_join(a.c_str(), nullptr, b.c_str());
    else if (cmd == "ready") r = qnet_lobby_set_ready(a == "1");
    else if (cmd == "start") r = qnet_lobby_request_start(nullptr);
    else if (cmd == "leave") r = qnet_lobby_leave();
    else if (cmd == "port") r = qnet_udp_port_available(std::atoi(a.c_str()));  // 1 when free
    else if (cmd == "quit") *quit = true;
    else if (cmd == "chat" || cmd == "server_chat") {
        // Taken from the raw line because >> splits at spaces: for "chat hi all" cmd has 4
        // characters and substr(5) gives "hi all". A bare command gives an empty text.
        std::string text = line.size() > cmd.size() + 1 ? line.substr(cmd.size() + 1) : "";
        r = cmd == "chat" ? qnet_lobby_send_chat(text.c_str()) : qnet_lobby_send_server_chat(text.c_str());
    } else if (cmd == "report") {
        // LINE indexes ring 0 only. ids points into l, so l has to live until the report call
        // returns. NOTE is a single word; later words are dropped.
        qnet_lobby_chat_line l;
        qnet_lobby_chat_get(0, std::atoi(a.c_str()), &l);
        const char* ids[] = {l.mid};
        r = qnet_lobby_report_chat(ids, 1, b.c_str(), c.c_str());
    } else if (cmd == "blocks") r = qnet_lobby_set_blocks(a.c_str());
    else if (cmd == "fp") qnet_lobby_set_disc_fp(a.c_str());
    else if (cmd == "am_rulesets") r = qnet_lobby_automatch_request_rulesets();
    else if (cmd == "am_queue") r = qnet_lobby_automatch_queue(a.c_str(), 0, b.c_str());
    else if (cmd == "am_accept") r = qnet_lobby_automatch_accept(a == "1");
    else if (cmd == "am_cancel") r = qnet_lobby_automatch_cancel();
    else if (cmd == "raw" && line.size() > 4) qnet_lobby_test_send(line.c_str() + 4);
    else if (cmd == "desync") {
        // Only the tick comes from the command; the other values are fixed, apart from the host
        // flag, which is asked for at this moment. The initializers follow the struct's field
        // order.
        qnet_lobby_desync_report d = {(uint32_t)std::atoi(a.c_str()), "ppu", 0x1234u, 0xabcdu, qnet_lobby_is_host(),
                                      nullptr};
        r = qnet_lobby_report_desync(&d);
    }
    std::printf("{\"cmd\":%s,\"result\":%d}\n", quoted(cmd.c_str()).c_str(), r);
    // Output to a pipe is block buffered, so without the flush a parent waiting for this reply
    // could hang.
    std::fflush(stdout);
}

}  // namespace

int main() {
    qnet_lobby_config cfg = {"Vorlen", "1.0", "linux", 4, 2, nullptr};
    qnet_lobby_configure(&cfg);
    // pending keeps the bytes after the last newline, so a command split over two reads is joined.
    // last starts empty and a summary never is, so the first pass always prints one.
    std::string pending, last;
    bool quit = false;
    while (!quit) {
        pollfd p = {0, POLLIN, 0};
        // The 3 ms timeout paces the pump when there is no input; input wakes the loop sooner.
        if (poll(&p, 1, 3) > 0) {
            char buf[512];
            ssize_t n = read(0, buf, sizeof buf);
            // End of input or a read error leaves the loop like quit does, reaching the disconnect
            // below; an unfinished line in pending is dropped.
            if (n <= 0) break;
            pending.append(buf, (size_t)n);
            size_t nl;
            // One read may bring several lines, and all run before the next pump. After quit the
            // remaining lines are left, but one last pump and summary still follow.
            while ((nl = pending.find('\n')) != std::string::npos && !quit) {
                run(pending.substr(0, nl), &quit);
                pending.erase(0, nl + 1);
            }
        }
        qnet_lobby_pump();
        std::string s = summary();
        if (s != last) {
            std::printf("%s\n", s.c_str());
            std::fflush(stdout);
            last = s;
        }
    }
    qnet_lobby_disconnect();
    return 0;
}

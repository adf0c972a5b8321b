// Test helpers for the lobby client: the test lobby server's WebSocket
// control endpoints, and pumping the client until a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/services/qnet_lobby_client.h"
#include "tests/net/services/netns_util.h"

struct WsServer : LobbyServer {
    using LobbyServer::LobbyServer;
    void config(const std::string& json) const { qnet_test_http(port, "POST", "/test/ws/config", json); }
    void send_hex(int client, const std::string& hex, const std::string& chunks = "", int delay_ms = 30) const {
        std::string body = "{\"client\":" + std::to_string(client) + ",\"hex\":\"" + hex + "\"";
        if (!chunks.empty()) body += ",\"chunks\":" + chunks + ",\"delay_ms\":" + std::to_string(delay_ms);
        qnet_test_http(port, "POST", "/test/ws/send", body + "}");
    }
    void send_text(int client, const std::string& json_escaped) const {
        qnet_test_http(port, "POST", "/test/ws/text",
                       "{\"client\":" + std::to_string(client) + ",\"text\":\"" + json_escaped + "\"}");
    }
    void close_client(int client, const std::string& how = "frame") const {
        qnet_test_http(port, "POST", "/test/ws/close",
                       "{\"client\":" + std::to_string(client) + ",\"how\":\"" + how + "\"}");
    }
    // Lines "<opcode> <text>" of every frame the client sent, then violations.
    std::vector<std::string> frames(int client = -1) const {
        std::vector<std::string> lines;
        std::string all = qnet_test_http(port, "GET", "/test/ws/frames.txt?client=" + std::to_string(client));
        size_t at = 0, nl;
        while ((nl = all.find('\n', at)) != std::string::npos) {
            lines.push_back(all.substr(at, nl - at));
            at = nl + 1;
        }
        return lines;
    }
    // Texts of the client's text frames whose op is the given one.
    std::vector<std::string> ops(const std::string& op, int client = -1) const {
        std::vector<std::string> out;
        for (const std::string& l : frames(client))
            if (l.rfind("1 ", 0) == 0 && l.find("\"op\":\"" + op + "\"") != std::string::npos) out.push_back(l.substr(2));
        return out;
    }
    std::string request(int client = -1) const {
        return qnet_test_http(port, "GET", "/test/ws/request.txt?client=" + std::to_string(client));
    }
    int clients() const {
        std::string body = qnet_test_http(port, "GET", "/test/ws/clients");
        size_t at = body.find(':');
        return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + 1);
    }
};

// Pumps every 2 ms until cond holds or ms pass; whether it held.
inline bool pump_until(const std::function<bool()>& cond, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        qnet_lobby_pump();
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

inline void pump_for(int ms) { pump_until([] { return false; }, ms); }

// The lobby URL splitter (see qnet_url.h). The port is refused rather than
// guessed when malformed, so a typo never sends the player to another port.
#include "net/services/qnet_url.h"

#include <cstdio>
#include <cstring>

int qnet_url_parse(const char* url, qnet_url* out) {
    if (!out) return -1;
    out->secure = 0;
    out->host[0] = '\0';
    out->port = 8765;
    std::snprintf(out->path, sizeof out->path, "/");
    if (!url) return -1;
    if (std::strncmp(url, "ws://", 5) == 0) {
        url += 5;
    } else if (std::strncmp(url, "wss://", 6) == 0) {
        url += 6;
        out->secure = 1;
    }
    size_t n = std::strcspn(url, "/");
    if (url[n] == '/') std::snprintf(out->path, sizeof out->path, "%s", url + n);
    if (n > sizeof out->host - 1) n = sizeof out->host - 1;
    std::memcpy(out->host, url, n);
    out->host[n] = '\0';
    char* colon = std::strrchr(out->host, ':');
    if (!colon || std::strchr(colon, ']')) return 0;
    const char* digits = colon + 1;
    unsigned long v = 0;
    size_t count = 0;
    for (; digits[count]; ++count) {
        if (count == 5 || digits[count] < '0' || digits[count] > '9') break;
        v = v * 10 + (unsigned long)(digits[count] - '0');
    }
    if (count == 0 || digits[count] || v == 0 || v > 65535) {
        out->host[0] = '\0';
        return -1;
    }
    out->port = (uint16_t)v;
    *colon = '\0';
    return 0;
}

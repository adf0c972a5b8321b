// The lobby URL: "[ws://|wss://]host[:port][/path]", split once for the
// lobby connection and the account sign-in (which talks to the same host
// and port).
#pragma once

#include <cstddef>
#include <cstdint>

struct qnet_url {
    int secure;      // 1 for "wss://"
    char host[192];  // the text before the path and port, cut at 191
    uint16_t port;   // 8765 when the URL names none
    char path[128];  // from the first '/', cut at 127; "/" when none
};

// Splits url into out. A colon after any ']' starts the port, which must be
// 1 to 5 decimal digits giving 1..65535. 0, or -1 for a null url or out, or
// a malformed port (out then holds an empty host and the default port).
int qnet_url_parse(const char* url, qnet_url* out);

// The lobby client's frame reader on any server bytes, cut into reads at
// fuzzer-chosen points: it never reads past its buffer, keeps at most one
// frame's worth of bytes (the frame bound with its header) and never grows
// its buffer past that; a length over the bound closes the connection.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/services/qnet_lobby_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qnet_lobby_test_quiet(1);  // the client's lines would drown the fuzzer's
    if (size < 1) return 0;
    qnet_lobby_test_open("me");
    size_t step = 1 + data[0] % 64;  // read size
    for (size_t at = 1; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        qnet_lobby_test_feed(data + at, n);
        if (qnet_lobby_test_rx_fill() > qnet_lobby_test_rx_capacity()) std::abort();
        if (qnet_lobby_test_rx_capacity() > QNET_LOBBY_RX_MAX) std::abort();
        if (!qnet_lobby_connected()) break;
    }
    qnet_lobby_test_clear_queued();
    return 0;
}

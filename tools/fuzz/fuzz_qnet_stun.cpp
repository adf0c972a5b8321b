// The STUN binding-response parser and the NAT-PMP answer readers on any
// bytes. A parsed address is always unicast IPv4 (1..223.x.x.x) with a
// nonzero port; a parsed NAT-PMP address is dotted text that fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t fixed_tx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Our transaction is the message's own id half the time, so the
    // attribute walk is reached.
    const uint8_t* tx = (size >= 20 && (size & 1)) ? data + 8 : fixed_tx;
    uint32_t address = 0;
    uint16_t port = 0;
    const int r = qnet_stun_parse_binding_response_ex(data, size, tx, &address, &port);
    if (r < -1 || r > 1) std::abort();
    if (r == 0 && ((address >> 24) < 1 || (address >> 24) > 223 || port == 0)) std::abort();
    uint32_t again = 0;
    if (qnet_stun_parse_binding_response(data, size, tx, &again) != r || (r == 0 && again != address)) std::abort();

    uint16_t mapped = 0, result = 0;
    if (qnet_hr_natpmp_parse_mapping(data, size, &mapped, &result) && result != 0) std::abort();
    char text[16];
    std::memset(text, 'x', sizeof text);
    if (qnet_hr_natpmp_parse_address(data, size, text, sizeof text) && std::memchr(text, 0, sizeof text) == nullptr)
        std::abort();
    return 0;
}

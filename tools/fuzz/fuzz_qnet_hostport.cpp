// Endpoint texts: qnet_os_parse_hostport into a host buffer of an
// input-chosen size (allocated exactly, so an overflow is caught), and
// qnet_endpoint_set_port on a buffer of an input-chosen size; whatever the
// rewrite accepts must parse back to the new port.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t host_size = data[0];
    const int port = (data[1] << 8 | data[2]) + (size > 3 && (data[3] & 1) ? 1 : 0);
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    text = text.c_str();  // up to the first NUL

    std::vector<char> host(host_size ? host_size : 1, '\x7f');
    uint16_t parsed = 0x1234;
    int rc = qnet_os_parse_hostport(text.c_str(), host_size ? host.data() : nullptr, host_size, &parsed);
    if (rc == 0 && host_size && std::memchr(host.data(), 0, host_size) == nullptr) __builtin_trap();
    if (rc != 0 && parsed != 0x1234) __builtin_trap();

    const size_t buf_size = text.size() + 1 + (size > 3 ? data[3] >> 1 : 0);
    std::vector<char> buf(buf_size, 0);
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    if (qnet_endpoint_set_port(buf.data(), buf_size, port) == 0) {
        if (std::memchr(buf.data(), 0, buf_size) == nullptr) __builtin_trap();
        char back_host[128];
        uint16_t back = 0;
        if (qnet_os_parse_hostport(buf.data(), back_host, sizeof back_host, &back) != 0 || back != port) __builtin_trap();
    }
    return 0;
}

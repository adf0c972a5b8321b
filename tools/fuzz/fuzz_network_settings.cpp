// libFuzzer target: the network settings file reader over any bytes. Checks:
// every field it fills stays terminated within its size and holds no line
// break; the advertised and the preferred address are set together; and
// the file written from the result reads back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/screens/netplay_screens.h"

namespace {

template <std::size_t N>
void check_field(const char (&field)[N]) {
    const void *end = std::memchr(field, '\0', N);
    if (!end) std::abort();
    if (std::strpbrk(field, "\r\n")) std::abort();
}

std::string file_of(const LauncherModel &m) {
    return std::string("lobby_url=") + m.lobby_url + "\npreferred_ip=" + m.preferred_ip + "\npreferred_port=" +
           m.host_port + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    qui::np_parse_network_settings(&m, reinterpret_cast<const char *>(data), size);
    check_field(m.lobby_url);
    check_field(m.host_ip);
    check_field(m.preferred_ip);
    check_field(m.host_port);
    if (std::strcmp(m.host_ip, m.preferred_ip) != 0) std::abort();
    const std::string written = file_of(m);
    static LauncherModel again;
    std::memset(&again, 0, sizeof again);
    qui::np_parse_network_settings(&again, written.data(), written.size());
    if (std::strcmp(again.lobby_url, m.lobby_url) || std::strcmp(again.preferred_ip, m.preferred_ip) ||
        std::strcmp(again.host_port, m.host_port))
        std::abort();
    return 0;
}

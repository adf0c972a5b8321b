// The UPnP texts (SSDP reply, device description, SOAP answer, URLs), the
// routing-table reader and the HTTP splitter on any text. Every output is
// terminated inside its buffer; the split body lies inside the response.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_host_relay.h"

namespace {

void check_terminated(const char* out, size_t size) {
    if (std::memchr(out, 0, size) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();  // cut at the first NUL, as the client reads it
    char out[64], url[128], type[96], host[128], path[512];
    uint16_t port = 0;

    qnet_hr_ssdp_location(t, out, sizeof out);
    check_terminated(out, sizeof out);
    for (const char* name : {"controlURL", "NewExternalIPAddress", "URLBase", "serviceType"}) {
        qnet_hr_xml_text(t, name, out, sizeof out);
        check_terminated(out, sizeof out);
    }
    if (qnet_hr_igd_control_url(t, "http://10.0.0.1:5000/dev/desc.xml", url, sizeof url, type, sizeof type)) {
        check_terminated(url, sizeof url);
        check_terminated(type, sizeof type);
    }
    // The text split in two: a URL on a base.
    const size_t half = std::strlen(t) / 2;
    const std::string a(t, half), b(t + half);
    qnet_hr_absolute_url(a.c_str(), b.c_str(), out, sizeof out);
    check_terminated(out, sizeof out);
    if (qnet_hr_parse_http_url(t, host, sizeof host, &port, path, sizeof path) && (port == 0 || !host[0]))
        std::abort();
    qnet_hr_gateway_from_route(t, out, sizeof out);
    check_terminated(out, sizeof out);

    int status = 0;
    const char* body = nullptr;
    size_t body_len = 0;
    if (qnet_hr_http_split(text.data(), text.size(), &status, &body, &body_len) &&
        (body < text.data() || body + body_len != text.data() + text.size()))
        std::abort();
    return 0;
}

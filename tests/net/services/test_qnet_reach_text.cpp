// The reachability parsers and builders of outside input, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_stun.h"

namespace {

// Distinct bytes, so that a shifted or partial comparison of the transaction id would show.
const uint8_t kTx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Holds the value without padding; response() adds that when it lays out the message.
struct Attr {
    uint16_t type;
    std::vector<uint8_t> value;
};

// Builds the 8-byte value of an IPv4 address attribute. The last two parameters exist to make it
// invalid.
Attr address(uint16_t type, uint32_t ip, uint16_t port, uint8_t family = 1, uint8_t zero = 0) {
    if (type == 0x0020) {
        ip ^= 0x2112A442u;
        port ^= 0x2112;
    }
    return {type, {zero, family, uint8_t(port >> 8), uint8_t(port), uint8_t(ip >> 24), uint8_t(ip >> 16),
                   uint8_t(ip >> 8), uint8_t(ip)}};
}

// Lays out a whole message: the 20-byte header with the length left at zero, then the padded
// attributes, then the real length filled in.
std::vector<uint8_t> response(const std::vector<Attr>& attrs, const uint8_t* tx = kTx, uint16_t type = 0x0101) {
    std::vector<uint8_t> m;
    for (uint8_t b : {uint8_t(type >> 8), uint8_t(type), uint8_t(0), uint8_t(0), uint8_t(0x21), uint8_t(0x12),
                      uint8_t(0xA4), uint8_t(0x42)})
        m.push_back(b);
    for (int i = 0; i < 12; ++i) m.push_back(tx[i]);
    for (const Attr& a : attrs) {
        m.push_back(uint8_t(a.type >> 8));
        m.push_back(uint8_t(a.type));
        m.push_back(uint8_t(a.value.size() >> 8));
        // The length field holds the size without padding: a value of 3 bytes is written as 3 and
        // followed by one zero byte. The parser must step over 4 to find the next attribute.
        m.push_back(uint8_t(a.value.size()));
        for (uint8_t b : a.value) m.push_back(b);
        while (m.size() % 4) m.push_back(0);
    }
    // The header length counts attributes and their padding but not the header: one address
    // attribute gives 12 in a message of 32 bytes.
    const size_t body = m.size() - 20;
    m[2] = uint8_t(body >> 8);
    m[3] = uint8_t(body);
    return m;
}

// The first octet is made unsigned before the shift, because 128 or more shifted by 24 would not
// fit a signed int. The other octets stay in range.
constexpr uint32_t ip(int a, int b, int c, int d) { return (uint32_t(a) << 24) | (b << 16) | (c << 8) | d; }

TEST(QnetStunParse, Table) {
    const uint8_t other_tx[12] = {9};
    std::vector<uint8_t> bad_length = response({address(0x0001, ip(1, 2, 3, 4), 5)});
    // The header now claims 16 bytes of body while 12 follow.
    bad_length[3] += 4;
    std::vector<uint8_t> odd_length = response({address(0x0001, ip(1, 2, 3, 4), 5)});
    // Attributes are padded to 4 bytes, so a body length of 2 cannot be right, although enough
    // data follows.
    odd_length[3] = 2;
    std::vector<uint8_t> bad_cookie = response({address(0x0020, ip(10, 0, 0, 1), 5)});
    // Byte 4 is the first byte of the magic cookie.
    bad_cookie[4] = 0;
    // The first attribute begins at byte 20 with its type, so byte 23 is the low byte of its
    // length.
    std::vector<uint8_t> overrun = response({address(0x0001, ip(1, 2, 3, 4), 5)});
    overrun[23] = 12;  // the attribute claims 12 bytes, 8 remain
    // Results are 0 for an address found, -1 for a message to refuse and 1 for a sound response to
    // another transaction, which lets a caller go on waiting. An XORed address wins over a plain
    // one in either order.
    const struct {
        const char* name;
        std::vector<uint8_t> msg;
        int result;
        uint32_t address;
        uint16_t port;
    } rows[] = {
        {"mapped only", response({address(0x0001, ip(198, 51, 100, 7), 4000)}), 0, ip(198, 51, 100, 7), 4000},
        {"xor", response({address(0x0020, ip(10, 0, 0, 1), 7777)}), 0, ip(10, 0, 0, 1), 7777},
        {"xor wins", response({address(0x0020, ip(10, 0, 0, 1), 1), address(0x0001, ip(1, 1, 1, 1), 2)}), 0,
         ip(10, 0, 0, 1), 1},
        {"xor wins when later", response({address(0x0001, ip(1, 1, 1, 1), 2), address(0x0020, ip(9, 9, 9, 9), 3)}),
         0, ip(9, 9, 9, 9), 3},
        {"later replaces earlier", response({address(0x0001, ip(1, 1, 1, 1), 2), address(0x0001, ip(2, 2, 2, 2), 3)}),
         0, ip(2, 2, 2, 2), 3},
        {"other attributes skipped", response({{0x8022, {'a', 'b', 'c'}}, address(0x0001, ip(5, 6, 7, 8), 9)}), 0,
         ip(5, 6, 7, 8), 9},
        {"xor multicast", response({address(0x0020, ip(224, 0, 0, 1), 7777)}), -1, 0, 0},
        {"xor port 0", response({address(0x0020, ip(10, 0, 0, 1), 0)}), -1, 0, 0},
        {"plain port 0", response({address(0x0001, ip(10, 0, 0, 1), 0)}), -1, 0, 0},
        {"plain 0.x", response({address(0x0001, ip(0, 1, 2, 3), 5)}), -1, 0, 0},
        {"family 2", response({address(0x0001, ip(1, 2, 3, 4), 5, 2)}), -1, 0, 0},
        {"nonzero byte 0", response({address(0x0001, ip(1, 2, 3, 4), 5, 1, 7)}), -1, 0, 0},
        {"length 12", response({{0x0001, std::vector<uint8_t>(12, 1)}}), -1, 0, 0},
        {"no address", response({{0x8022, {'x'}}}), -1, 0, 0},
        {"empty body", response({}), -1, 0, 0},
        {"foreign transaction", response({address(0x0001, ip(1, 2, 3, 4), 5)}, other_tx), 1, 0, 0},
        {"error response", response({address(0x0001, ip(1, 2, 3, 4), 5)}, kTx, 0x0111), -1, 0, 0},
        {"bad cookie", bad_cookie, -1, 0, 0},
        {"length beyond data", bad_length, -1, 0, 0},
        {"length not a multiple of 4", odd_length, -1, 0, 0},
        {"attribute overruns", overrun, -1, 0, 0},
        {"19 bytes", std::vector<uint8_t>(19, 0), -1, 0, 0},
    };
    for (const auto& r : rows) {
        uint32_t a = 0;
        uint16_t p = 0;
        EXPECT_EQ(qnet_stun_parse_binding_response_ex(r.msg.data(), r.msg.size(), kTx, &a, &p), r.result) << r.name;
        // Address and port are compared only on success; the rows that fail make no claim about
        // the outputs.
        if (r.result == 0) {
            EXPECT_EQ(a, r.address) << r.name;
            EXPECT_EQ(p, r.port) << r.name;
            uint32_t a2 = 0;
            // The variant without a port must agree with the full one on each accepted message.
            EXPECT_EQ(qnet_stun_parse_binding_response(r.msg.data(), r.msg.size(), kTx, &a2), 0) << r.name;
            EXPECT_EQ(a2, r.address);
        }
    }
    uint32_t a;
    const std::vector<uint8_t> ok = response({address(0x0001, ip(1, 2, 3, 4), 5)});
    // The message, the transaction id and the address output are required; each is null in turn
    // here.
    EXPECT_EQ(qnet_stun_parse_binding_response_ex(nullptr, 20, kTx, &a, nullptr), -1);
    EXPECT_EQ(qnet_stun_parse_binding_response_ex(ok.data(), ok.size(), nullptr, &a, nullptr), -1);
    EXPECT_EQ(qnet_stun_parse_binding_response_ex(ok.data(), ok.size(), kTx, nullptr, nullptr), -1);
}

TEST(QnetHostRelayText, SsdpLocation) {
    // The header name is matched whole and without regard to case, and blanks and tabs around the
    // value are dropped. A bare line feed also ends a line, the first match wins, and an empty
    // value counts as not found.
    const struct {
        const char* in;
        int ok;
        const char* out;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLOCATION: http://10.0.0.1:5000/rootDesc.xml\r\n\r\n", 1,
         "http://10.0.0.1:5000/rootDesc.xml"},
        {"HTTP/1.1 200 OK\r\nLocation:\t  http://a/x \t\r\n", 1, "http://a/x"},
        {"HTTP/1.1 200 OK\nlocation:http://b/\n", 1, "http://b/"},
        {"HTTP/1.1 200 OK\r\nX-Location: http://c/\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLocations: http://c/\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLOCATION:   \r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLOCATION: http://first/\r\nLOCATION: http://second/\r\n", 1, "http://first/"},
    };
    for (const auto& r : rows) {
        // The old content shows that a failed search empties the buffer and does not leave it as
        // it was.
        char out[64] = "junk";
        EXPECT_EQ(qnet_hr_ssdp_location(r.in, out, sizeof out), r.ok) << r.in;
        EXPECT_STREQ(out, r.out) << r.in;
    }
    char small[8];
    // A value too long is cut and still reported as found: 8 bytes hold 7 characters and the
    // terminator. Callers must therefore bring enough room for a whole URL.
    EXPECT_EQ(qnet_hr_ssdp_location("LOCATION: http://long/name\r\n", small, sizeof small), 1);
    EXPECT_STREQ(small, "http://");
    EXPECT_EQ(qnet_hr_ssdp_location(nullptr, small, sizeof small), 0);
}

TEST(QnetHostRelayText, XmlTextAndUrls) {
    // An element matches by its name without the namespace prefix, and the name must end there.
    // Closing tags and attributes do not match, an empty element is a success with empty text, and
    // a missing end tag is a failure.
    const struct {
        const char* xml;
        const char* name;
        int ok;
        const char* out;
    } rows[] = {
        {"<a><controlURL>/ctl</controlURL></a>", "controlURL", 1, "/ctl"},
        {"<s:Body><u:R><NewExternalIPAddress>1.2.3.4</NewExternalIPAddress>", "NewExternalIPAddress", 1, "1.2.3.4"},
        {"<m:NewExternalIPAddress xmlns:m=\"x\">5.6.7.8</m:NewExternalIPAddress>", "NewExternalIPAddress", 1,
         "5.6.7.8"},
        {"</controlURL><controlURL>x</controlURL>", "controlURL", 1, "x"},
        {"<controlURLs>no</controlURLs><controlURL>yes</controlURL>", "controlURL", 1, "yes"},
        {"<a b:controlURL>no</a>", "controlURL", 0, ""},
        {"<controlURL></controlURL>", "controlURL", 1, ""},
        {"<controlURL>open", "controlURL", 0, ""},
        {"<other>x</other>", "controlURL", 0, ""},
    };
    for (const auto& r : rows) {
        char out[64] = "junk";
        EXPECT_EQ(qnet_hr_xml_text(r.xml, r.name, out, sizeof out), r.ok) << r.xml;
        EXPECT_STREQ(out, r.out) << r.xml;
    }
    // A full URL is kept, a leading slash replaces the whole path of the base, and other text
    // replaces what follows the last slash in it. A base without a path gets a slash first.
    const struct {
        const char* url;
        const char* base;
        const char* out;
    } urls[] = {
        {"http://x/ctl", "http://10.0.0.1:5000/desc.xml", "http://x/ctl"},
        {"/ctl/IPConn", "http://10.0.0.1:5000/dev/desc.xml", "http://10.0.0.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://10.0.0.1:5000/dev/desc.xml", "http://10.0.0.1:5000/dev/ctl/IPConn"},
        {"ctl", "http://10.0.0.1:5000", "http://10.0.0.1:5000/ctl"},
        {"ctl", "not a url", "ctl"},
    };
    for (const auto& u : urls) {
        char out[128];
        // Returns 1 even for a base that is no URL, where the text comes through unchanged.
        // Success alone does not mean that the result is absolute.
        EXPECT_EQ(qnet_hr_absolute_url(u.url, u.base, out, sizeof out), 1);
        EXPECT_STREQ(out, u.out) << u.url << " on " << u.base;
    }
    // Port 80 and path "/" are filled in when missing. Other schemes, an empty host, port 0, a
    // port above 65535 and digits followed by letters are refused.
    const struct {
        const char* url;
        int ok;
        const char* host;
        uint16_t port;
        const char* path;
    } parsed[] = {
        {"http://10.0.0.1:5000/ctl", 1, "10.0.0.1", 5000, "/ctl"},
        {"http://gw", 1, "gw", 80, "/"},
        {"http://gw:0/", 0, "", 0, ""},
        {"http://:80/", 0, "", 0, ""},
        {"https://gw/", 0, "", 0, ""},
        {"http://gw:99999/", 0, "", 0, ""},
        {"http://gw:12x/", 0, "", 0, ""},
    };
    for (const auto& p : parsed) {
        // Emptied for each row, so no value from the row before can satisfy a check.
        char host[128] = "", path[512] = "";
        uint16_t port = 0;
        EXPECT_EQ(qnet_hr_parse_http_url(p.url, host, sizeof host, &port, path, sizeof path), p.ok) << p.url;
        if (p.ok) {
            EXPECT_STREQ(host, p.host);
            EXPECT_EQ(port, p.port);
            EXPECT_STREQ(path, p.path);
        }
    }
}

TEST(QnetHostRelayText, IgdControlUrlPrefersWanIp2ThenIp1ThenPpp) {
    // Placed first in the descriptions below although it ranks last, so that choosing by document
    // order would fail.
    const std::string ppp =
        "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
        "<controlURL>/ppp</controlURL></service>";
    const std::string ip1 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
        "<controlURL>/ip1</controlURL></service>";
    // The best service type but without a control URL: it must be passed over for a lower-ranked
    // service and not end the search.
    const std::string ip2_empty =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL></controlURL></service>";
    // The URL has no leading slash, so it resolves against the directory of the description and
    // becomes /dev/ip2.
    const std::string ip2 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL>ip2</controlURL></service>";
    // The service type is returned along with the URL because SOAP requests have to name it. A
    // URLBase element replaces the address of the description as the base, and a description
    // without a known service gives 0.
    const struct {
        std::string desc;
        int ok;
        const char* url;
        const char* type;
    } rows[] = {
        {"<root>" + ppp + ip1 + "</root>", 1, "http://10.0.0.1:5000/ip1", "urn:schemas-upnp-org:service:WANIPConnection:1"},
        {"<root>" + ppp + ip2_empty + "</root>", 1, "http://10.0.0.1:5000/ppp",
         "urn:schemas-upnp-org:service:WANPPPConnection:1"},
        {"<root>" + ip1 + ip2 + "</root>", 1, "http://10.0.0.1:5000/dev/ip2",
         "urn:schemas-upnp-org:service:WANIPConnection:2"},
        {"<root><URLBase>http://10.9.9.9:1/</URLBase>" + ip1 + "</root>", 1, "http://10.9.9.9:1/ip1",
         "urn:schemas-upnp-org:service:WANIPConnection:1"},
        {"<root><service><serviceType>x</serviceType><controlURL>/x</controlURL></service></root>", 0, "", ""},
    };
    for (const auto& r : rows) {
        char url[256] = "", type[96] = "";
        EXPECT_EQ(qnet_hr_igd_control_url(r.desc.c_str(), "http://10.0.0.1:5000/dev/desc.xml", url, sizeof url, type,
                                          sizeof type),
                  r.ok)
            << r.desc;
        if (r.ok) {
            EXPECT_STREQ(url, r.url) << r.desc;
            EXPECT_STREQ(type, r.type) << r.desc;
        }
    }
}

TEST(QnetHostRelayText, SoapBodyIsByteExact) {
    // Arguments are written in this order, and an empty value still produces its pair of tags.
    const qnet_hr_pair args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", "7777"}, {"NewProtocol", "UDP"}};
    char out[1024];
    ASSERT_EQ(qnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, out,
                                sizeof out),
              1);
    // The whole text is compared, so a change of white space, line ends or attribute order in the
    // builder fails here.
    EXPECT_STREQ(out,
                 "<?xml version=\"1.0\"?>\r\n"
                 "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                 "<u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                 "<NewRemoteHost></NewRemoteHost><NewExternalPort>7777</NewExternalPort><NewProtocol>UDP</NewProtocol>"
                 "</u:DeletePortMapping></s:Body></s:Envelope>\r\n");
    // Taken before the next call writes over the buffer; the size checks below are built on it.
    const size_t full = std::strlen(out);
    // An action without arguments may pass a null array with a count of 0.
    EXPECT_EQ(qnet_hr_soap_body("urn:x", "GetExternalIPAddress", nullptr, 0, out, sizeof out), 1);
    char tight[1024];
    // Exactly enough room for the text and its terminator. With one byte less the builder returns
    // 0, so a shortened request is never taken for a complete one.
    ASSERT_EQ(qnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, tight,
                                full + 1),
              1);
    EXPECT_EQ(qnet_hr_soap_body("urn:schemas-upnp-org:service:WANIPConnection:1", "DeletePortMapping", args, 3, tight,
                                full),
              0)
        << "one byte short for the terminator";
}

TEST(QnetHostRelayText, NatPmpMessages) {
    uint8_t req[12];
    ASSERT_EQ(qnet_hr_natpmp_mapping_request(req, 7777, 7778, 7200), 1);
    // All fields are big-endian: 7777 is 0x1E61, 7778 is 0x1E62 and 7200 seconds is 0x1C20. The
    // second byte is 1 for a UDP mapping, and the internal port comes before the external one.
    const uint8_t want[12] = {0, 1, 0, 0, 0x1e, 0x61, 0x1e, 0x62, 0, 0, 0x1c, 0x20};
    EXPECT_EQ(std::memcmp(req, want, 12), 0);

    // A reply's opcode is the request's plus 128, so 129 here. The granted external port is in
    // bytes 10 and 11: 0x9C40 is 40000, which differs from the internal port so that mixing them
    // up would show.
    const uint8_t mapping_ok[16] = {0, 129, 0, 0, 0, 0, 0, 9, 0x1e, 0x61, 0x9c, 0x40, 0, 0, 0x1c, 0x20};
    uint8_t mapping_err[16];
    std::memcpy(mapping_err, mapping_ok, 16);
    // The low byte of the 16-bit result code.
    mapping_err[3] = 2;
    // Starts at a value no reply here contains, so the checks show that the parser wrote the code.
    uint16_t mapped = 0, result = 99;
    EXPECT_EQ(qnet_hr_natpmp_parse_mapping(mapping_ok, 16, &mapped, &result), 1);
    EXPECT_EQ(mapped, 40000);
    EXPECT_EQ(result, 0);
    // A refused mapping returns 0 but still delivers the router's result code.
    EXPECT_EQ(qnet_hr_natpmp_parse_mapping(mapping_err, 16, &mapped, &result), 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(qnet_hr_natpmp_parse_mapping(mapping_ok, 15, &mapped, &result), 0);
    // The request itself, come back, is no reply: it is too short and its opcode lacks the 128.
    EXPECT_EQ(qnet_hr_natpmp_parse_mapping(req, 12, &mapped, &result), 0);

    // Opcode 128 answers the address request, and the public address is in the last four bytes in
    // reading order.
    const uint8_t address_ok[12] = {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 9};
    uint8_t address_bad[12];
    std::memcpy(address_bad, address_ok, 12);
    // The opcode of a mapping reply in a message of the right length for an address.
    address_bad[1] = 129;
    char out[16];
    EXPECT_EQ(qnet_hr_natpmp_parse_address(address_ok, 12, out, sizeof out), 1);
    EXPECT_STREQ(out, "203.0.113.9");
    EXPECT_EQ(qnet_hr_natpmp_parse_address(address_ok, 11, out, sizeof out), 0);
    EXPECT_EQ(qnet_hr_natpmp_parse_address(address_bad, 12, out, sizeof out), 0);
    // The right opcode again, so that only the result code set next can cause the refusal.
    address_bad[1] = 128;
    address_bad[3] = 3;
    EXPECT_EQ(qnet_hr_natpmp_parse_address(address_bad, 12, out, sizeof out), 0);
}

TEST(QnetHostRelayText, GatewayFromRouteAndHttpSplit) {
    // The column line of the Linux route table. The parser skips the first line without looking at
    // it, so a table without it loses its first route.
    const char* header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Addresses are hex words in little-endian order: 0101A8C0 read from the last byte is C0 A8 01
    // 01, or 192.168.1.1. A default route has destination zero, and one with a zero gateway, like
    // tun0 here, is passed over for a later one.
    const struct {
        std::string text;
        int ok;
        const char* out;
    } rows[] = {
        {std::string(header) + "eth0\t0000A8C0\t00000000\t0001\n" + "eth0\t00000000\t0101A8C0\t0003\n", 1,
         "192.168.1.1"},
        {std::string(header) + "tun0\t00000000\t00000000\t0001\n" + "veth\t00000000\t01004D0A\t0003\n", 1,
         "10.77.0.1"},
        {std::string(header) + "eth0\t0000A8C0\t00000000\t0001\n", 0, ""},
        {"eth0\t00000000\t0101A8C0\t0003\n", 0, ""},  // the first line is the header
        {"", 0, ""},
    };
    for (const auto& r : rows) {
        char out[32] = "";
        EXPECT_EQ(qnet_hr_gateway_from_route(r.text.c_str(), out, sizeof out), r.ok) << r.text;
        // On failure the return value is all that counts; the buffer is not checked.
        if (r.ok) {
            EXPECT_STREQ(out, r.out);
        }
    }
    // The body starts after the first empty line, with either kind of line end. Without an empty
    // line the status still counts and the body is empty, but a status of fewer than three digits
    // or another protocol name is refused.
    const struct {
        std::string resp;
        int ok;
        int status;
        std::string body;
    } splits[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n<xml/>", 1, 200, "<xml/>"},
        {"HTTP/1.0 500 Internal\n\nbody", 1, 500, "body"},
        {"HTTP/1.1 404 Not Found\r\n", 1, 404, ""},
        {"HTTP/1.1 20", 0, 0, ""},
        {"FTP/1.1 200 OK\r\n\r\n", 0, 0, ""},
    };
    for (const auto& s : splits) {
        int status = 0;
        const char* body = nullptr;
        size_t len = 0;
        EXPECT_EQ(qnet_hr_http_split(s.resp.c_str(), s.resp.size(), &status, &body, &len), s.ok) << s.resp;
        if (s.ok) {
            EXPECT_EQ(status, s.status);
            // The body is given as pointer and length, so it is compared by length and not read up
            // to a terminator.
            EXPECT_EQ(std::string(body, len), s.body);
        }
    }
}

}  // namespace

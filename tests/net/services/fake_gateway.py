#!/usr/bin/env python3
"""A fake home router for the reachability tests, run inside its own network
namespace (the test starts it with `unshare -n` and wires a veth pair to it).

After reading "go" on stdin it serves, on the gateway address 10.77.0.1:
  SSDP (239.255.255.250:1900), the device description and the SOAP control
  URL on HTTP port 5000, NAT-PMP on 5351 and STUN on 3478;
and, as a rogue device on 10.77.0.3, an SSDP reply whose LOCATION points
elsewhere, NAT-PMP answers from the wrong address, and a control URL host.
Everything it receives is recorded; GET http://10.77.0.1:5000/log returns
one line per event. argv[1] is a JSON object of modes:
  upnp: "ok" | "zero_ip" | "none" | "foreign_control"
  natpmp: "ok" | "none" | "rogue_only"
  stun: "ok" | "silent"
  rogue: true | false
"""
import json
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GW, ROGUE = '10.77.0.1', '10.77.0.3'
MODE = {'upnp': 'ok', 'natpmp': 'ok', 'stun': 'ok', 'rogue': True}
EVENTS = []
LOCK = threading.Lock()
WAN_IP1 = 'urn:schemas-upnp-org:service:WANIPConnection:1'


def record(text):
    with LOCK:
        EVENTS.append(text)


def description():
    control = 'http://%s:5000/ctl' % ROGUE if MODE['upnp'] == 'foreign_control' else '/ctl'
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
            '<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><serviceList>'
            '<service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>'
            '<controlURL>/l3f</controlURL></service>'
            '<service><serviceType>%s</serviceType><controlURL>%s</controlURL></service>'
            '</serviceList></device></root>' % (WAN_IP1, control))


def soap(action, inner):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>' % (action, WAN_IP1, inner, action))


class Http(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype='text/xml'):
        data = body.encode()
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        host = self.server.server_address[0]
        if self.path == '/log':
            with LOCK:
                return self.reply(200, ''.join(e + '\n' for e in EVENTS), 'text/plain')
        record('GET %s %s' % (host, self.path))
        if self.path == '/desc.xml' and host == GW:
            return self.reply(200, description())
        self.reply(404, '')

    def do_POST(self):
        host = self.server.server_address[0]
        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode()
        action = self.headers.get('SOAPAction', '').strip('"').split('#')[-1]
        record('POST %s %s %s %s' % (host, self.path, action, body.replace('\r\n', ' ')))
        if host != GW or self.path != '/ctl':
            return self.reply(404, '')
        if action == 'GetExternalIPAddress':
            ip = '0.0.0.0' if MODE['upnp'] == 'zero_ip' else '203.0.113.50'
            return self.reply(200, soap(action, '<NewExternalIPAddress>%s</NewExternalIPAddress>' % ip))
        self.reply(200, soap(action, ''))


def ssdp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('0.0.0.0', 1900))
    mreq = socket.inet_aton('239.255.255.250') + socket.inet_aton(GW)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    real = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    real.bind((GW, 0))
    rogue = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rogue.bind((ROGUE, 0))
    while True:
        data, src = s.recvfrom(2048)
        text = data.decode('latin-1')
        st = [l.split(':', 1)[1].strip() for l in text.split('\r\n') if l.upper().startswith('ST:')]
        record('SSDP %s %s' % (src[0], st[0] if st else ''))
        if MODE['rogue']:
            rogue.sendto(('HTTP/1.1 200 OK\r\nST: %s\r\nLOCATION: http://%s:5000/rogue.xml\r\n\r\n'
                          % (st[0] if st else '', GW)).encode(), src)
            time.sleep(0.05)
        if MODE['upnp'] != 'none':
            real.sendto(('HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n'
                         'LOCATION: http://%s:5000/desc.xml\r\n\r\n' % (st[0] if st else '', GW)).encode(), src)


def natpmp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((GW, 5351))
    rogue = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rogue.bind((ROGUE, 5351))
    while True:
        data, src = s.recvfrom(64)
        if len(data) >= 2 and data[1] == 0:
            record('NATPMP address')
            answer = struct.pack('>BBHI4s', 0, 128, 0, 1, socket.inet_aton('203.0.113.60'))
            wrong = struct.pack('>BBHI4s', 0, 128, 0, 1, socket.inet_aton('198.18.0.66'))
        elif len(data) >= 12 and data[1] == 1:
            internal, external, lifetime = struct.unpack('>HHI', data[4:12])
            record('NATPMP map %d %d %d' % (internal, external, lifetime))
            answer = struct.pack('>BBHIHHI', 0, 129, 0, 1, internal, 40000 if lifetime else 0, lifetime)
            wrong = struct.pack('>BBHIHHI', 0, 129, 0, 1, internal, 6666, lifetime)
        else:
            continue
        if MODE['rogue'] or MODE['natpmp'] == 'rogue_only':
            rogue.sendto(wrong, src)
            time.sleep(0.05)
        if MODE['natpmp'] == 'ok':
            s.sendto(answer, src)


def stun():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((GW, 3478))
    while True:
        data, src = s.recvfrom(64)
        record('STUN %s' % src[0])
        if MODE['stun'] != 'ok' or len(data) != 20:
            continue
        port = src[1] ^ 0x2112
        addr = struct.unpack('>I', socket.inet_aton('203.0.113.70'))[0] ^ 0x2112A442
        attr = struct.pack('>HHBBHI', 0x0020, 8, 0, 1, port, addr)
        s.sendto(struct.pack('>HHI', 0x0101, len(attr), 0x2112A442) + data[8:20] + attr, src)


def main():
    MODE.update(json.loads(sys.argv[1]) if len(sys.argv) > 1 else {})
    sys.stdin.readline()  # "go": the addresses are in place
    for fn in (ssdp, natpmp, stun):
        threading.Thread(target=fn, daemon=True).start()
    for host in (GW, ROGUE):
        server = ThreadingHTTPServer((host, 5000), Http)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print('ready', flush=True)
    sys.stdin.readline()  # end of the test (or EOF)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The project's test lobby server: serves the sign-in endpoints under
"/auth/" on an ephemeral loopback port with scripted answers, and on the
same port the lobby itself over WebSocket (RFC 6455, server side; see
lobby_ws.py for the lobby and its control endpoints "/test/ws/...").

Prints "PORT <n>" on stdout once listening. Tests steer it through
"/test/..." endpoints (loopback only, no authentication: a test fixture):
  POST /test/script   JSON object merged into the script (see SCRIPT)
  POST /test/release  lets every stalled answer go
  GET  /test/log      one line per /auth request: "<t_ms> <path> <body>"
  GET  /test/hosts    the Host header of each /auth request, one a line
Each proof is verified against the secret this server issued for the
player (HMAC-SHA256 of the nonce under the hex SHA-256 of the secret).
"""
import hashlib
import hmac
import os
import json
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lobby_ws  # noqa: E402

SCRIPT = {
    'start': 200,          # status of /auth/discord/start (503: no Discord sign-in)
    'start_url': 'http://127.0.0.1/signin',
    'start_code': 'c0de',
    'poll': [202, 200],    # statuses of successive polls; the last one repeats
    'poll_body': '',       # body of a non-200/202 poll answer
    'challenge': 200,      # status of /auth/challenge
    'session': 200,        # status of /auth/session
    'handle': 200,         # status of /auth/handle
    'handle_reply': None,  # handle answered; None = the requested one
    'stall': [],           # paths whose answers wait for /test/release
    'close': [],           # paths whose connections are closed without an answer
    'player_id': 'p-1',
    'poll_handle': 'Hero',  # handle a completed or resumed sign-in answers
    'secret': None,        # issued secret; None = a fresh random one
    'known': {},           # player id -> secret accepted by the challenge
}
LOCK = threading.Lock()
LOG = []
NONCES = {}
RELEASE = threading.Event()
START = time.monotonic()


def proof_of(secret, nonce):
    key = hashlib.sha256(secret.encode()).hexdigest().encode()
    return hmac.new(key, nonce.encode(), hashlib.sha256).hexdigest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, obj=None, text=None):
        body = (json.dumps(obj) if obj is not None else (text or '')).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        if self.headers.get('Upgrade', '').lower() == 'websocket':
            return lobby_ws.serve(self)
        if self.path.startswith('/test/ws/'):
            return lobby_ws.control_get(self)
        if self.path == '/test/log':
            with LOCK:
                lines = ''.join('%d %s %s\n' % (e['t_ms'], e['path'], e['body']) for e in LOG)
            return self.answer(200, text=lines)
        if self.path == '/test/hosts':
            with LOCK:
                return self.answer(200, text=''.join(e['host'] + '\n' for e in LOG))
        self.answer(404, {'error': 'not found'})

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        text = raw.decode('utf-8', 'replace')
        if self.path == '/test/script':
            with LOCK:
                SCRIPT.update(json.loads(text))
            RELEASE.clear()
            return self.answer(200, {'ok': True})
        if self.path.startswith('/test/ws/'):
            return lobby_ws.control_post(self, text)
        if self.path == '/test/release':
            RELEASE.set()
            return self.answer(200, {'ok': True})
        with LOCK:
            LOG.append({'path': self.path, 'body': text, 'host': self.headers.get('Host', ''),
                        't_ms': int((time.monotonic() - START) * 1000)})
            script = dict(SCRIPT)
        if self.path in script['close']:
            self.close_connection = True
            return
        if self.path in script['stall']:
            RELEASE.wait(30)
        try:
            req = json.loads(text)
        except ValueError:
            return self.answer(400, {'error': 'bad json'})
        handler = {
            '/auth/discord/start': self.start,
            '/auth/discord/poll': self.poll,
            '/auth/challenge': self.challenge,
            '/auth/session': self.session,
            '/auth/handle': self.set_handle,
            '/auth/secret/revoke': self.revoke,
        }.get(self.path)
        if not handler:
            return self.answer(404, {'error': 'not found'})
        handler(req, script)

    def start(self, req, s):
        if s['start'] != 200:
            return self.answer(s['start'], {'error': 'unavailable'})
        self.answer(200, {'url': s['start_url'], 'code': s['start_code']})

    def poll(self, req, s):
        with LOCK:
            seq = SCRIPT['poll']
            status = seq.pop(0) if len(seq) > 1 else seq[0]
        if status == 200:
            secret = s['secret'] or secrets.token_hex(24)
            with LOCK:
                SCRIPT['known'][s['player_id']] = secret
            return self.answer(200, {'session': 'sess-' + req.get('code', ''), 'handle': s['poll_handle'],
                                     'discord_username': 'hero#1', 'netplay_secret': secret,
                                     'player_id': s['player_id']})
        if status == 202:
            return self.answer(202, {'status': 'pending'})
        self.answer(status, text=s['poll_body'])

    def challenge(self, req, s):
        if s['challenge'] != 200:
            return self.answer(s['challenge'], {'error': 'no'})
        pid = req.get('player_id', '')
        if pid not in s['known']:
            return self.answer(404, {'error': 'unknown player'})
        nonce = secrets.token_hex(16)
        with LOCK:
            NONCES[nonce] = pid
        self.answer(200, {'nonce': nonce})

    def proved(self, req, s):
        pid, nonce = req.get('player_id', ''), req.get('nonce', '')
        with LOCK:
            owner = NONCES.pop(nonce, None)
        secret = s['known'].get(pid)
        return owner == pid and secret is not None and hmac.compare_digest(
            proof_of(secret, nonce), req.get('proof', ''))

    def session(self, req, s):
        if s['session'] != 200:
            return self.answer(s['session'], {'error': 'no'})
        if not self.proved(req, s):
            return self.answer(401, {'error': 'bad proof'})
        self.answer(200, {'session': 'sess-resumed', 'handle': s['poll_handle'], 'discord_username': 'hero#1'})

    def set_handle(self, req, s):
        if not self.proved(req, s):
            return self.answer(401, {'error': 'bad proof'})
        if s['handle'] != 200:
            return self.answer(s['handle'], {'error': 'taken'})
        self.answer(200, {'handle': s['handle_reply'] or req.get('handle', '')})

    def revoke(self, req, s):
        if not self.proved(req, s):
            return self.answer(401, {'error': 'bad proof'})
        with LOCK:
            SCRIPT['known'].pop(req.get('player_id', ''), None)
        self.answer(200, {'ok': True})


def main():
    if len(sys.argv) > 1:
        SCRIPT.update(json.loads(sys.argv[1]))
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    lobby_ws.lobby_automatch.start_probe_responder(lobby_ws.WSCFG)
    print('PORT %d' % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()

"""The WebSocket side of the test lobby server: the server half of RFC 6455
(upgrade checks, masked client frames with a fresh key each, unmasked
server frames) and a small lobby written from the protocol's message
tables: welcome, hello, list, create (refusals, a late answer), join
(need_mods, errors), leave, kick, moves and seat swaps, ready, match caps,
start/launch, chat, signals relayed with from_player_id, host endpoints and
path reports, ping, TURN.

Control endpoints (loopback test fixture, no authentication):
  POST /test/ws/config  JSON merged into WSCFG (how the next upgrades go)
  POST /test/ws/send    {"client":i,"hex":"..","chunks":[n..],"delay_ms":d}
                        raw bytes to one client, split over writes
  POST /test/ws/text    {"client":i,"text":".."} one text frame
  POST /test/ws/close   {"client":i,"how":"frame"|"tcp"}
  POST /test/ws/clear_path {"client":i}  forgets the member's path report
  GET  /test/ws/frames?client=i  every frame that client sent, its upgrade
                        request, protocol violations, whether it closed
  GET  /test/ws/frames.txt?client=i  the same as lines "<opcode> <text>",
                        then "violation <what>" lines
  GET  /test/ws/request.txt?client=i  the upgrade request as received
  GET  /test/ws/clients {"count":n}
"""
import base64
import hashlib
import json
import socket
import threading
import time

import lobby_automatch
from urllib.parse import parse_qs, urlparse

GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
WSCFG = {
    'accept': 'good',      # good | wrong | no101 | noblank | close | silent (holds the
                           # connection open and never answers the upgrade)
    'list_extra_rooms': 0, # rooms made up for every lobby_list: row i of game "Other
                           # Game", every 100th one of the asking client's game and
                           # version ("Busy room i"); 7000 rows exceed 1 MiB
    'list_extra_players': 0,  # players made up for every lobby_list, of the asker's game
    'glue_hex': '',        # bytes sent in the same write as the 101
    'welcome': True,       # send "welcome" right after the upgrade
    'stop_reading': False, # never read this client's frames (small buffer)
    'pong': True,          # answer pings
    'join_lacking': False, # admit a join that lacks packages of the host's plan
    'launch_caps': {},     # members merged into the match caps a start launches with
    'countries': {},       # display name -> country code of its seat row ('ZZ' otherwise)
    'refuse_create': '',   # '' creates; "close" closes the connection on a create;
                           # "ignore" never answers it; any other text: an error
                           # frame with that code
    'create_delay_ms': 0,  # a create is answered (as refuse_create says) this long after
                           # it arrives, from a timer: the connection keeps being served
    'ready_keys_in_row': False,  # relay the keys a member's set_ready carries (but op, ready
                                 # and mod_offer) inside its seat row
    'turn': {'ok': True, 'stun_host': '127.0.0.1', 'stun_port': 3478, 'turn_host': '127.0.0.1',
             'turn_port': 3478, 'username': 'u1', 'password': 'pw-secret', 'ttl_secs': 3600},
}
LOCK = threading.RLock()
CLIENTS = []
LOBBIES = {}
COUNTER = [0]


def dumps(obj):
    return json.dumps(obj, separators=(',', ':'))


def frame(opcode, payload):
    n = len(payload)
    if n < 126:
        head = bytes([0x80 | opcode, n])
    elif n < 65536:
        head = bytes([0x80 | opcode, 126, n >> 8, n & 0xff])
    else:
        head = bytes([0x80 | opcode, 127]) + n.to_bytes(8, 'big')
    return head + payload


class Client:
    def __init__(self, handler, cid):
        self.h = handler
        self.sock = handler.connection
        self.id = cid
        self.pid = 'p%d' % cid
        self.name = ''
        self.session = ''
        self.frames = []
        self.violations = []
        self.keys = set()
        self.closed = False
        self.request = ''
        self.wlock = threading.Lock()
        self.lobby = None
        self.ready = False
        self.bind = ''
        self.offer = None
        self.path = ''
        self.spectator = False
        self.ready_keys = {}

    def write(self, data, chunks=None, delay=0.0):
        with self.wlock:
            try:
                if not chunks:
                    self.sock.sendall(data)
                    return
                at = 0
                for n in chunks:
                    self.sock.sendall(data[at:at + n])
                    at += n
                    time.sleep(delay)
                if at < len(data):
                    self.sock.sendall(data[at:])
            except OSError:
                pass

    def send(self, obj):
        self.write(frame(1, dumps(obj).encode()))


def read_exact(rfile, n):
    data = b''
    while len(data) < n:
        part = rfile.read(n - len(data))
        if not part:
            return None
        data += part
    return data


def serve(h):
    """Takes over an upgrade request: answers it as WSCFG says, then reads
    the client's frames until it closes."""
    with LOCK:
        cid = COUNTER[0]
        COUNTER[0] += 1
        c = Client(h, cid)
        CLIENTS.append(c)
        cfg = dict(WSCFG)
    c.request = h.requestline + '\r\n' + ''.join('%s: %s\r\n' % kv for kv in h.headers.items())
    key = h.headers.get('Sec-WebSocket-Key', '')
    ok = (h.headers.get('Upgrade', '').lower() == 'websocket' and 'upgrade' in
          h.headers.get('Connection', '').lower() and h.headers.get('Sec-WebSocket-Version') == '13' and
          len(base64.b64decode(key + '==')[:16]) == 16)
    h.close_connection = True
    if not ok:
        c.violations.append('bad upgrade request')
        c.write(b'HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n')
        return
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    mode = cfg['accept']
    if mode == 'silent':
        for _ in range(600):  # at most 30 s, then the connection just ends
            time.sleep(0.05)
        return
    if mode == 'close':
        c.write(b'HTTP/1.1 101 Switching')
        return
    if mode == 'wrong':
        accept = base64.b64encode(hashlib.sha1(b'wrong').digest()).decode()
    status = 'HTTP/1.1 200 OK' if mode == 'no101' else 'HTTP/1.1 101 Switching Protocols'
    resp = '%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n' % (status, accept)
    if mode == 'noblank':
        resp += ''.join('X-Pad-%d: %s\r\n' % (i, 'x' * 60) for i in range(80))
        c.write(resp.encode())
        time.sleep(2)
        return
    data = (resp + '\r\n').encode() + bytes.fromhex(cfg['glue_hex'])
    if cfg['welcome']:
        data += frame(1, dumps({'op': 'welcome', 'player_id': c.pid}).encode())
    c.write(data)
    if cfg['stop_reading']:
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        while not c.closed:
            time.sleep(0.05)
        return
    try:
        read_frames(c, h.rfile)
    finally:
        c.closed = True
        leave(c, notify_self=False)


def read_frames(c, rfile):
    while True:
        head = read_exact(rfile, 2)
        if head is None:
            return
        opcode, masked, n = head[0] & 0x0f, head[1] & 0x80, head[1] & 0x7f
        if n == 126:
            n = int.from_bytes(read_exact(rfile, 2) or b'\0\0', 'big')
        elif n == 127:
            n = int.from_bytes(read_exact(rfile, 8) or b'\0' * 8, 'big')
        if not masked:
            c.violations.append('unmasked frame')
            c.write(frame(8, (1002).to_bytes(2, 'big')))
            return
        mask = read_exact(rfile, 4)
        payload = read_exact(rfile, n)
        if mask is None or payload is None:
            return
        if mask in c.keys:
            c.violations.append('mask key reused')
        c.keys.add(mask)
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        with LOCK:
            c.frames.append({'opcode': opcode, 'text': payload.decode('utf-8', 'replace')})
        if opcode == 8:
            c.write(frame(8, payload[:2]))
            return
        if opcode == 1:
            try:
                msg = json.loads(payload)
            except ValueError:
                c.violations.append('bad json')
                continue
            with LOCK:
                dispatch(c, msg)


# ---------------------------------------------------------------- the lobby

def seat_row(c, lobby):
    row = {'slot': c.slot, 'player_id': c.pid, 'display_name': c.name, 'ready': c.ready,
           'country': WSCFG['countries'].get(c.name, 'ZZ'),
           'path': c.path, 'path_fresh': bool(c.path)}
    if c.offer is not None:
        row['mod_offer'] = c.offer
    return with_ready_keys(c, row)


def with_ready_keys(c, row):
    """The seat row with what the member's last ready carried beside the
    server's own keys (WSCFG 'ready_keys_in_row'); the server's keys win."""
    if not WSCFG['ready_keys_in_row']:
        return row
    return dict(c.ready_keys, **row)


def endpoint_of(c):
    port = c.bind.rsplit(':', 1)[-1] if ':' in c.bind else ''
    return '127.0.0.1:%s' % port if port else ''


def room_fields(lobby, to):
    players = [m for m in lobby['members'] if not m.spectator]
    guests = [m for m in players if m is not lobby['host']]
    guest_ep = endpoint_of(to) if to is not lobby['host'] else (endpoint_of(guests[0]) if guests else '')
    out = {'lobby_id': lobby['id'], 'session_id': lobby['session_id'], 'host_player_id': lobby['host'].pid,
           'host_endpoint': lobby['host_endpoint'] or endpoint_of(lobby['host']), 'guest_endpoint': guest_ep,
           'player_count': len(players), 'max_slots': lobby['max_slots'],
           'allow_spectators': lobby['allow_spectators'], 'max_spectators': 4,
           'spectator_count': len(lobby['members']) - len(players), 'spectator_slot_base': 64,
           'slots': [seat_row(m, lobby) for m in sorted(players, key=lambda m: m.slot)],
           'spectators': [seat_row(m, lobby) for m in lobby['members'] if m.spectator],
           'all_ready': all(m.ready for m in players) and len(players) > 1}
    if lobby['caps'] is not None:
        out['match_caps'] = lobby['caps']
    return out


def update(lobby):
    for m in lobby['members']:
        msg = {'op': 'lobby_update'}
        msg.update(room_fields(lobby, m))
        m.send(msg)


def free_seat(lobby):
    used = {m.slot for m in lobby['members']}
    for s in range(lobby['max_slots']):
        if s not in used:
            return s
    return -1


def leave(c, notify_self=True):
    lobby = c.lobby
    if not lobby:
        return
    c.lobby = None
    c.ready = False
    lobby['members'].remove(c)
    if notify_self:
        c.send({'op': 'left'})
    if lobby['host'] is c:
        for m in lobby['members']:
            m.lobby = None
            m.send({'op': 'lobby_closed'})
        LOBBIES.pop(lobby['id'], None)
    elif lobby['members']:
        update(lobby)


def member_at(lobby, slot):
    for m in lobby['members']:
        if m.slot == slot:
            return m
    return None


def missing_mods(lobby, offer):
    plan = (lobby['caps'] or {}).get('mod_plan') or []
    have = {p.get('id') for p in ((offer or {}).get('pkgs') or [])}
    return [p for p in plan if p.get('id') not in have]


def automatch_room(first, second):
    """The match room of two accepted automatch tickets."""
    lid = 'L%d' % (len(LOBBIES) + 1 + COUNTER[0] * 100)
    lb = {'id': lid, 'name': 'Automatch', 'game_name': '', 'game_version': '', 'password': '',
          'max_slots': 2, 'allow_spectators': False, 'host': first, 'members': [first, second],
          'caps': None, 'session_id': 7, 'host_endpoint': ''}
    LOBBIES[lid] = lb
    first.lobby, first.slot, first.ready, first.bind = lb, 0, False, ''
    second.lobby, second.slot, second.ready, second.bind, second.offer = lb, 1, False, '', None
    reply = {'op': 'created', 'local_slot': 0}
    reply.update(room_fields(lb, first))
    first.send(reply)
    reply = {'op': 'joined', 'local_slot': 1}
    reply.update(room_fields(lb, second))
    second.send(reply)
    update(lb)


def made_up_rooms(n, game, ver):
    """n list rows of a busy server: every 100th of the given game and
    version, the others of another game."""
    rows = []
    for i in range(n):
        ours = i % 100 == 99
        rows.append({'lobby_id': 'X%05d' % i, 'name': ('Busy room %d' if ours else 'Other room %d') % i,
                     'game_name': game if ours else 'Other Game', 'game_version': ver if ours else '9.9',
                     'player_count': 1, 'max_slots': 2, 'has_password': False, 'host_country': 'ZZ',
                     'host_rtt_ms': 5})
    return rows


def later_create(c, msg):
    """A delayed create's answer (WSCFG 'create_delay_ms'), unless the client
    has gone meanwhile."""
    with LOCK:
        if not c.closed:
            answer_create(c, msg)


def answer_create(c, msg):
    """Answers a create as WSCFG 'refuse_create' says: the room, an error,
    the connection closed, or nothing."""
    if WSCFG['refuse_create'] == 'ignore':
        return
    if WSCFG['refuse_create'] == 'close':
        c.sock.shutdown(socket.SHUT_RDWR)
        c.closed = True
        return
    if WSCFG['refuse_create']:
        return c.send({'op': 'error', 'code': WSCFG['refuse_create']})
    if c.lobby:
        return c.send({'op': 'error', 'code': 'already_in_lobby'})
    lid = 'L%d' % (len(LOBBIES) + 1 + COUNTER[0] * 100)
    lb = {'id': lid, 'name': msg.get('name', ''), 'game_name': msg.get('game_name', ''),
          'game_version': msg.get('game_version', ''), 'password': msg.get('password', ''),
          'max_slots': int(msg.get('max_slots', 2)), 'allow_spectators': bool(msg.get('allow_spectators')),
          'host': c, 'members': [c], 'caps': msg.get('match_caps'), 'session_id': 7, 'host_endpoint': ''}
    LOBBIES[lid] = lb
    c.lobby, c.slot, c.ready, c.bind, c.name = lb, 0, False, msg.get('host_bind', ''), \
        msg.get('display_name', c.name)
    reply = {'op': 'created', 'local_slot': 0}
    reply.update(room_fields(lb, c))
    c.send(reply)


def dispatch(c, msg):
    op = msg.get('op')
    lobby = c.lobby
    if lobby_automatch.dispatch(c, msg, WSCFG, automatch_room):
        return
    if op == 'hello':
        c.name = msg.get('display_name', '')
        c.session = msg.get('session', '')
    elif op == 'ping':
        if WSCFG['pong']:
            c.send({'op': 'pong'})
    elif op == 'get_turn_credentials':
        reply = {'op': 'turn_credentials'}
        reply.update(WSCFG['turn'])
        c.send(reply)
    elif op == 'list':
        game, ver = msg.get('game_name'), msg.get('game_version')
        rows = []
        for lb in LOBBIES.values():
            if game and lb['game_name'] != game:
                continue
            if ver and lb['game_version'] != ver:
                continue
            rows.append({'lobby_id': lb['id'], 'name': lb['name'], 'game_name': lb['game_name'],
                         'game_version': lb['game_version'], 'player_count': len(lb['members']),
                         'max_slots': lb['max_slots'], 'has_password': bool(lb['password']),
                         'host_country': 'ZZ', 'host_rtt_ms': 5})
        players = [{'display_name': m.name, 'account': m.pid, 'tag': m.pid,
                    'lobby_id': m.lobby['id'] if m.lobby else '',
                    'hosting': bool(m.lobby and m.lobby['host'] is m), 'game_name': game or ''}
                   for m in CLIENTS if not m.closed and m.name]
        rows += made_up_rooms(WSCFG['list_extra_rooms'], game or '', ver or '')
        players += [{'display_name': 'Extra %d' % i, 'account': 'x%d' % i, 'tag': 'x%d' % i, 'lobby_id': '',
                     'hosting': False, 'game_name': game or ''} for i in range(WSCFG['list_extra_players'])]
        c.send({'op': 'lobby_list', 'lobbies': rows, 'players': players})
    elif op == 'create':
        delay = WSCFG['create_delay_ms'] / 1000.0
        if delay <= 0:
            return answer_create(c, msg)
        timer = threading.Timer(delay, later_create, (c, msg))
        timer.daemon = True
        timer.start()
    elif op == 'join':
        lb = LOBBIES.get(msg.get('lobby_id', ''))
        if lobby:
            return c.send({'op': 'error', 'code': 'already_in_lobby'})
        if not lb:
            return c.send({'op': 'error', 'code': 'no_such_lobby'})
        if lb['password'] and lb['password'] != msg.get('password', ''):
            return c.send({'op': 'error', 'code': 'bad_password'})
        lacking = missing_mods(lb, msg.get('mod_offer'))
        if lacking and not WSCFG['join_lacking']:
            return c.send({'op': 'need_mods', 'mods': lacking, 'can_transfer': True, 'lobby_id': lb['id'],
                           'host_player_id': lb['host'].pid})
        seat = free_seat(lb)
        if seat < 0:
            return c.send({'op': 'error', 'code': 'lobby_full'})
        c.lobby, c.slot, c.ready, c.bind, c.offer = lb, seat, False, msg.get('guest_bind', ''), msg.get('mod_offer')
        c.name = msg.get('display_name', c.name)
        lb['members'].append(c)
        reply = {'op': 'joined', 'local_slot': seat}
        reply.update(room_fields(lb, c))
        c.send(reply)
        update(lb)
    elif not lobby:
        if op in ('leave', 'start', 'set_ready', 'kick', 'move', 'seat_move', 'set_match_caps', 'chat', 'signal',
                  'seat_swap_request', 'seat_swap_answer', 'set_host_endpoint', 'path_report'):
            c.send({'op': 'error', 'code': 'not_in_lobby'})
    elif op == 'leave':
        leave(c)
    elif op == 'set_ready':
        c.ready = bool(msg.get('ready'))
        c.ready_keys = {k: v for k, v in msg.items() if k not in ('op', 'ready', 'mod_offer')}
        if 'mod_offer' in msg:
            c.offer = msg['mod_offer']
        update(lobby)
    elif op == 'set_match_caps':
        if lobby['host'] is not c:
            return c.send({'op': 'error', 'code': 'not_host'})
        lobby['caps'] = msg.get('match_caps')
        update(lobby)
    elif op == 'set_host_endpoint':
        if lobby['host'] is c:
            lobby['host_endpoint'] = msg.get('host_endpoint', '')
            update(lobby)
    elif op == 'path_report':
        c.path = msg.get('path', '')[:7]
        update(lobby)
    elif op == 'kick':
        target = member_at(lobby, int(msg.get('slot', -1)))
        if lobby['host'] is not c or not target or target is c:
            return c.send({'op': 'error', 'code': 'bad_kick'})
        target.lobby = None
        lobby['members'].remove(target)
        target.send({'op': 'kicked'})
        update(lobby)
    elif op in ('move', 'seat_move'):
        src = member_at(lobby, int(msg['from_slot'])) if op == 'move' else c
        to = int(msg.get('to_slot', -1))
        if (op == 'move' and lobby['host'] is not c) or not src or not (0 <= to < lobby['max_slots']):
            return c.send({'op': 'error', 'code': 'bad_move'})
        other = member_at(lobby, to)
        if other:
            other.slot = src.slot
        src.slot = to
        update(lobby)
    elif op == 'seat_swap_request':
        target = member_at(lobby, int(msg.get('target_slot', -1)))
        if not target or target is c:
            return c.send({'op': 'seat_swap_result', 'accept': False})
        target.send({'op': 'seat_swap_ask', 'asker_player_id': c.pid, 'asker_name': c.name, 'from_slot': c.slot})
    elif op == 'seat_swap_answer':
        asker = next((m for m in lobby['members'] if m.pid == msg.get('asker_player_id')), None)
        if not asker:
            return
        accept = bool(msg.get('accept'))
        if accept:
            asker.slot, c.slot = c.slot, asker.slot
        asker.send({'op': 'seat_swap_result', 'accept': accept})
        update(lobby)
    elif op == 'chat':
        COUNTER.append(0)
        for m in lobby['members']:
            m.send({'op': 'chat', 'from_player_id': c.pid, 'from': c.name, 'text': msg.get('text', ''),
                    'mid': 'm%d' % len(COUNTER)})
    elif op == 'signal':
        # No recipient: a guest's goes to the host, the host's to every other member.
        to = msg.get('to_player_id')
        if to:
            targets = [m for m in lobby['members'] if m.pid == to]
        elif lobby['host'] is c:
            targets = [m for m in lobby['members'] if m is not c]
        else:
            targets = [lobby['host']]
        for target in targets:
            target.send({'op': 'signal', 'lobby_id': lobby['id'], 'from_player_id': c.pid,
                         'type': msg.get('type', 0), 'flag': msg.get('flag', 0), 'text': msg.get('text', '')})
    elif op == 'probe_signal':
        c.send({'op': 'error', 'code': 'unsupported', 'detail': 'probe_signal'})
    elif op == 'start':
        if lobby['host'] is not c:
            return c.send({'op': 'error', 'code': 'not_host'})
        players = [m for m in lobby['members'] if not m.spectator]
        if len(players) < 2 or not all(m.ready for m in players if m is not c):
            return c.send({'op': 'error', 'code': 'not_ready'})
        if 'match_caps' in msg:
            lobby['caps'] = msg['match_caps']
        if WSCFG['launch_caps']:
            lobby['caps'] = dict(lobby['caps'] or {}, **WSCFG['launch_caps'])
        for m in lobby['members']:
            out = {'op': 'launch', 'transport': 'udp'}
            out.update(room_fields(lobby, m))
            m.send(out)


# ---------------------------------------------------------------- control

def client_by(i):
    with LOCK:
        if not CLIENTS:
            return None
        return CLIENTS[i] if -len(CLIENTS) <= i < len(CLIENTS) else None


def control_post(h, text):
    req = json.loads(text or '{}')
    if h.path == '/test/ws/config':
        with LOCK:
            WSCFG.update(req)
        return h.answer(200, {'ok': True})
    c = client_by(int(req.get('client', -1)))
    if not c:
        return h.answer(404, {'error': 'no such client'})
    if h.path == '/test/ws/send':
        c.write(bytes.fromhex(req.get('hex', '')), req.get('chunks'), req.get('delay_ms', 0) / 1000.0)
    elif h.path == '/test/ws/text':
        c.write(frame(1, req.get('text', '').encode()))
    elif h.path == '/test/ws/clear_path':
        with LOCK:
            c.path = ''
            if c.lobby:
                update(c.lobby)
    elif h.path == '/test/ws/close':
        if req.get('how') == 'tcp':
            c.sock.shutdown(socket.SHUT_RDWR)
        else:
            c.write(frame(8, (1000).to_bytes(2, 'big')))
        c.closed = True
    else:
        return h.answer(404, {'error': 'not found'})
    h.answer(200, {'ok': True})


def control_get(h):
    url = urlparse(h.path)
    if url.path == '/test/ws/clients':
        with LOCK:
            return h.answer(200, {'count': len(CLIENTS)})
    if url.path in ('/test/ws/frames.txt', '/test/ws/request.txt'):
        c = client_by(int(parse_qs(url.query).get('client', ['-1'])[0]))
        if not c:
            return h.answer(404, text='')
        with LOCK:
            if url.path == '/test/ws/request.txt':
                text = c.request
            else:
                text = ''.join('%d %s\n' % (f['opcode'], f['text']) for f in c.frames)
                text += ''.join('violation %s\n' % v for v in c.violations)
        return h.answer(200, text=text)
    if url.path == '/test/ws/frames':
        c = client_by(int(parse_qs(url.query).get('client', ['-1'])[0]))
        if not c:
            return h.answer(404, {'error': 'no such client'})
        with LOCK:
            body = {'frames': list(c.frames), 'violations': list(c.violations), 'closed': c.closed,
                    'request': c.request, 'player_id': c.pid, 'session': c.session}
        return h.answer(200, body)
    h.answer(404, {'error': 'not found'})

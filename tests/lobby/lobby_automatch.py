"""Automatch and server-wide chat for the test lobby server, written from
the protocol's message tables: rulesets (with the automatch probe's
endpoint), queue -> automatch_queued -> automatch_status ->
automatch_found (both tickets) -> automatch_accept -> the match room
("created" for the first, "joined" for the second) or automatch_requeue
for the one left waiting; automatch_cancel -> automatch_cancelled; the
error codes (cooldown with "retry_secs"). A UDP responder on loopback
echoes each probe datagram (or stays silent when told).

Config keys (merged into WSCFG by /test/ws/config):
  am_rulesets    list of ruleset objects (default: one "duel")
  am_error       {"code":..,"retry_secs":..} answers the next queue request
  am_probe_quiet true: the UDP responder drops datagrams
  am_probe_endpoint  "host:port" named as the probe's endpoint instead of the
                 responder's (a test answering the probe itself)
"""
import socket
import threading

AM = {'queue': [], 'tickets': 0, 'pairs': {}, 'probe_port': 0}


def start_probe_responder(cfg):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    AM['probe_port'] = s.getsockname()[1]

    def run():
        while True:
            try:
                data, addr = s.recvfrom(64)
            except OSError:
                return
            if not cfg.get('am_probe_quiet'):
                s.sendto(data, addr)
    threading.Thread(target=run, daemon=True).start()


def rulesets(cfg):
    return cfg.get('am_rulesets') or [{'id': 'duel', 'label': 'Duel', 'caps_summary': '1v1',
                                       'game_version': '1.0', 'match_caps': {'input_delay': 3}}]


def probe_obj(cfg):
    endpoint = cfg.get('am_probe_endpoint') or '127.0.0.1:%d' % AM['probe_port']
    return {'endpoint': endpoint, 'magic': 1364217153, 'type': 201}


def dispatch(c, msg, cfg, make_room):
    """Handles an automatch or server chat op; False when op is not one."""
    op = msg.get('op')
    if op == 'server_chat':
        from lobby_ws import CLIENTS, COUNTER
        COUNTER.append(0)
        for m in CLIENTS:
            if not m.closed:
                m.send({'op': 'server_chat', 'from_player_id': c.pid, 'from_account': c.pid, 'from': c.name,
                        'text': msg.get('text', ''), 'mid': 's%d' % len(COUNTER)})
    elif op == 'automatch_rulesets':
        c.send({'op': 'automatch_rulesets_ok', 'probe': probe_obj(cfg), 'rulesets': rulesets(cfg)})
    elif op == 'automatch_queue':
        err = cfg.pop('am_error', None)
        if err:
            out = {'op': 'error'}
            out.update(err)
            return c.send(out) or True
        titles = msg.get('titles') or [{}]
        if len(titles[0].get('disc_fp', '')) != 64:
            return c.send({'op': 'error', 'code': 'need_disc_fp'}) or True
        AM['tickets'] += 1
        c.ticket = 'T%d' % AM['tickets']
        c.accepted = None
        AM['queue'].append(c)
        c.send({'op': 'automatch_queued', 'ticket_id': c.ticket, 'titles': [{'pool': len(AM['queue'])}],
                'probe': probe_obj(cfg)})
        for m in AM['queue']:
            m.send({'op': 'automatch_status', 'queued_secs': 1, 'titles': [{'pool': len(AM['queue'])}]})
        if len(AM['queue']) >= 2:
            a, b = AM['queue'][0], AM['queue'][1]
            del AM['queue'][:2]
            AM['pairs'][a.ticket], AM['pairs'][b.ticket] = b, a
            for me, other in ((a, b), (b, a)):
                me.send({'op': 'automatch_found', 'ticket_id': me.ticket, 'opponent': other.name,
                         'opponent_country': 'ZZ', 'ruleset_id': titles[0].get('ruleset_id', ''),
                         'label': 'Duel', 'est_rtt_ms': 12, 'accept_secs': 15})
    elif op == 'automatch_accept':
        other = AM['pairs'].get(msg.get('ticket_id', ''))
        if not other:
            return c.send({'op': 'error', 'code': 'no_ticket'}) or True
        accept = bool(msg.get('accept'))
        c.send({'op': 'automatch_accept_ok', 'accept': accept})
        if not accept:
            AM['pairs'].pop(c.ticket, None)
            AM['pairs'].pop(other.ticket, None)
            AM['queue'].append(other)
            other.send({'op': 'automatch_requeue', 'titles': [{'pool': len(AM['queue'])}]})
            return True
        c.accepted = True
        if getattr(other, 'accepted', None):
            AM['pairs'].pop(c.ticket, None)
            AM['pairs'].pop(other.ticket, None)
            make_room(other, c)
    elif op == 'automatch_cancel':
        if c in AM['queue']:
            AM['queue'].remove(c)
        c.send({'op': 'automatch_cancelled'})
    elif op in ('automatch_rtt', 'chat_report', 'set_blocks', 'desync_report'):
        pass  # recorded with every frame the client sent
    else:
        return False
    return True

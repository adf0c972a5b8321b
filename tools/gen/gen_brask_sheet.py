#!/usr/bin/env python3
"""Draws Brask, the alternate character, and writes his two PNGs.

brask_sheet.png: 466 x 602, a palette PNG of exactly 44,372 bytes (a private
padding chunk makes up the size). Two key colours: the sheet background
(read at (465, 269)) and the cell background (read at (60, 270), the corner
of pose 0). Six sprite colours, found in this order from pose 0's top rows:
black, grey, red (sprite sub-palette 0: outline, armour, crest and boots),
then skin, white and blue (sub-palette 1). The poses sit in the cells the
game mod cuts (mods/game/vl2_brask_sheet.cpp, RECTS); the 16 x 16 life-icon
head at (274, 197). The art faces left: the game mirrors it when the player
faces right.

brask_jump.png: 26 x 29 RGBA, exactly 515 bytes, the jumping pose (alpha 0
transparent); a few pixels are a step off the sheet's colours (squared
distance below 13), as the loader allows.

Deterministic (Python standard library only; its own deflate, zlib only for
CRC-32 and Adler-32). Run:
  python3 tools/gen/gen_brask_sheet.py OUTDIR
writes OUTDIR/brask_sheet.png and OUTDIR/brask_jump.png and prints their
CRC-32s. The committed copies live in mods/game/data/. With
  python3 tools/gen/gen_brask_sheet.py --variants OUTDIR
it writes the broken copies the loader's tests use instead.
"""
import os
import struct
import sys
import zlib

SHEET_W, SHEET_H, SHEET_SIZE = 466, 602, 44372
JUMP_W, JUMP_H, JUMP_SIZE = 26, 29, 515

# Palette indices: 0 sheet background, 7 cell background (both keys).
BG, K, G, R, S, W, B, CELL = 0, 1, 2, 3, 4, 5, 6, 7
RGB = [(72, 136, 152), (0, 0, 0), (152, 152, 152), (208, 32, 40), (248, 184, 136), (252, 252, 252),
       (48, 96, 224), (255, 0, 255)]

# Pose cells: x, y, w, h, anchor (0: w / 2), y offset. Pose 15 is the jump PNG.
RECTS = [(60, 270, 24, 32, 0, 1), (85, 270, 24, 32, 0, 1), (110, 270, 24, 32, 0, 1), (135, 270, 24, 32, 0, 1),
         (160, 270, 32, 32, 0, 0), (51, 336, 32, 32, 0, 6), (193, 270, 32, 32, 0, 1), (226, 270, 24, 32, 0, 1),
         (251, 278, 32, 24, 0, 1), (317, 270, 32, 32, 20, 8), (350, 270, 32, 32, 0, 1), (383, 278, 32, 24, 0, 1),
         (416, 270, 32, 32, 0, 1), (284, 270, 32, 32, 21, 1), (284, 270, 32, 32, 21, 1), (0, 0, 26, 29, 13, 6),
         (67, 303, 24, 32, 0, 0), (67, 303, 24, 32, 0, 0), (99, 303, 26, 32, 19, 0), (132, 303, 26, 32, 19, 0),
         (1, 311, 32, 24, 0, 3), (2, 270, 6, 32, 0, 0), (35, 270, 24, 32, 0, 0), (9, 270, 25, 32, 0, 0),
         (165, 303, 24, 32, 0, 0), (165, 303, 24, 32, 0, 0), (193, 303, 30, 32, 15, 1), (223, 303, 32, 29, 17, 0),
         (256, 303, 32, 32, 15, 0), (289, 303, 32, 32, 15, 0), (322, 303, 32, 32, 15, 0), (110, 270, 24, 32, 0, 1),
         (135, 270, 24, 32, 0, 1)]
HEAD_X, HEAD_Y = 274, 197


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.p = [[0] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y][x] = c

    def get(self, x, y):
        return self.p[y][x] if 0 <= x < self.w and 0 <= y < self.h else 0

    def rect(self, x0, y0, x1, y1, c):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            for x in range(min(x0, x1), max(x0, x1) + 1):
                self.put(x, y, c)

    def blob(self, cx, cy, rx, ry, c):
        """A filled ellipse (rx, ry may be halves: centre between pixels)."""
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                if ((x - cx) / (rx + 0.5)) ** 2 + ((y - cy) / (ry + 0.5)) ** 2 <= 1.0:
                    self.put(x, y, c)

    def limb(self, x0, y0, x1, y1, thick, c):
        """A thick straight segment: squares of side `thick` along the line."""
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i / n
            y = y0 + (y1 - y0) * i / n
            ox = int(round(x - (thick - 1) / 2))
            oy = int(round(y - (thick - 1) / 2))
            self.rect(ox, oy, ox + thick - 1, oy + thick - 1, c)

    def outline(self):
        """Black around every coloured area (4-neighbours of filled pixels)."""
        add = []
        for y in range(self.h):
            for x in range(self.w):
                if self.p[y][x] == 0 and any(self.get(x + dx, y + dy) not in (0, K)
                                             for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                    add.append((x, y))
        for x, y in add:
            self.p[y][x] = K


# ---- Brask: parts of the figure (he faces left) -----------------------------

def helmet(c, hx, hy, eye='open', back=False):
    """Head with its top at hy, centred on hx: red crest fin, grey helmet, face
    opening on the left with a blue eye (back: the helmet's back, no face)."""
    c.rect(hx - 1, hy, hx + 3, hy + 1, R)          # crest fin
    c.put(hx + 4, hy + 1, R)
    c.blob(hx, hy + 6, 5, 4.5, G)                  # helmet dome
    c.rect(hx - 5, hy + 7, hx + 5, hy + 10, G)
    if back:
        c.rect(hx - 1, hy + 2, hx + 1, hy + 9, R)  # crest runs down the back
        c.rect(hx - 5, hy + 10, hx + 5, hy + 10, K)
        return
    c.rect(hx - 5, hy + 5, hx - 1, hy + 9, S)      # face
    c.rect(hx - 5, hy + 4, hx - 1, hy + 4, R)      # red brow of the visor
    if eye == 'open':
        c.rect(hx - 4, hy + 6, hx - 3, hy + 7, B)
        c.put(hx - 4, hy + 6, W)
    elif eye == 'shut':
        c.rect(hx - 4, hy + 7, hx - 3, hy + 7, K)
    elif eye == 'hurt':
        c.put(hx - 4, hy + 6, K)
        c.put(hx - 3, hy + 7, K)
        c.put(hx - 4, hy + 8, K)
    c.rect(hx - 4, hy + 9, hx - 2, hy + 9, K)      # mouth line / chin guard
    c.rect(hx, hy + 5, hx, hy + 10, K)             # edge of the face opening
    c.put(hx + 3, hy + 7, W)                       # rivet


def torso(c, tx, ty, lean=0, gem=True):
    """Chest from ty to ty + 8 around tx: grey plate, blue gem, red belt."""
    for r in range(9):
        off = lean * r // 8
        c.rect(tx - 5 + off, ty + r, tx + 5 + off, ty + r, G)
    c.rect(tx - 6, ty + 1, tx - 5, ty + 3, G)       # shoulder pads
    c.rect(tx + 5, ty + 1, tx + 6, ty + 3, G)
    if gem:
        c.rect(tx - 1, ty + 3, tx, ty + 4, B)
        c.put(tx - 1, ty + 3, W)
    c.rect(tx - 5 + lean, ty + 7, tx + 5 + lean, ty + 8, R)  # belt
    c.put(tx + lean, ty + 7, W)                     # buckle


def leg(c, hip, knee, foot, boot_dir=-1):
    """A grey leg hip-knee-foot with a red boot pointing boot_dir."""
    c.limb(hip[0], hip[1], knee[0], knee[1], 4, G)
    c.limb(knee[0], knee[1], foot[0], foot[1] - 2, 4, G)
    fx, fy = foot
    c.rect(fx - 2, fy - 3, fx + 2, fy, R)
    c.rect(fx - 2 + 2 * boot_dir, fy - 1, fx + 2 + 2 * boot_dir if boot_dir > 0 else fx, fy, R)
    c.rect(fx - 2, fy - 3, fx + 2, fy - 3, K)       # boot top


def arm(c, shoulder, hand, fist=True):
    c.limb(shoulder[0], shoulder[1], hand[0], hand[1], 3, G)
    if fist:
        c.rect(hand[0] - 1, hand[1] - 1, hand[0] + 1, hand[1] + 1, S)


def cannon(c, shoulder, tip_x):
    """The arm cannon held straight out to the left at shoulder height."""
    sx, sy = shoulder
    c.rect(tip_x, sy - 1, sx, sy + 1, G)
    c.rect(tip_x, sy - 2, tip_x + 2, sy + 2, R)     # muzzle ring
    c.put(tip_x, sy, W)


def blaster(c, x, y):
    """The two-handed weapon: a long barrel to the left of (x, y)."""
    c.rect(x - 10, y - 2, x, y + 1, G)
    c.rect(x - 12, y - 1, x - 10, y, R)
    c.rect(x - 3, y + 2, x - 1, y + 4, G)            # grip
    c.rect(x - 7, y - 1, x - 5, y - 1, B)            # sight
    c.rect(x - 1, y - 1, x + 1, y + 1, S)            # hands
    c.rect(x - 6, y + 1, x - 5, y + 2, S)


def shield(c, x, y, big=False):
    """Round shield centred at (x, y): grey with a white rim and red boss."""
    r = 6 if big else 4
    c.blob(x, y, r - 1 if big else 2, r, W)
    c.blob(x, y, (r - 1 if big else 2) - 1, r - 1, G)
    c.rect(x - 1, y - 1, x, y + 1, R)


LEGS = {
    # (back hip, knee, foot), (front hip, knee, foot), relative to (cx, ground)
    'stand': (((1, -11), (2, -6), (3, 0)), ((-2, -11), (-3, -6), (-3, 0))),
    'run1': (((1, -11), (4, -6), (5, -1)), ((-2, -11), (-4, -6), (-4, 0))),
    'run2': (((1, -11), (2, -6), (1, 0)), ((-2, -11), (-4, -7), (-3, -2))),
    'run3': (((1, -10), (6, -6), (10, -2)), ((-2, -10), (-7, -6), (-10, 0))),
    'jump': (((1, -11), (5, -8), (4, -2)), ((-2, -11), (-6, -9), (-5, -4))),
    'climb': (((1, -11), (2, -6), (2, 0)), ((-2, -11), (-3, -10), (-3, -5))),
    'hurt': (((1, -11), (4, -7), (6, -2)), ((-2, -11), (-2, -6), (-4, 0))),
    'lunge': (((1, -5), (6, -4), (10, 0)), ((-2, -5), (-7, -4), (-10, 0))),
}


def figure(c, cx, ground, legs='stand', arms='down', eye='open', back=False, bob=0, lean=0, gem=True):
    """Brask standing on `ground` (his feet's bottom row), centred on cx."""
    hip_y = ground
    (bh, bk, bf), (fh, fk, ff) = LEGS[legs]
    at = lambda p: (cx + p[0], hip_y + p[1])
    ty = ground - 20 + bob
    # back arm first (behind the body), then legs, torso, head, front arm
    if arms in ('down', 'gun', 'weapon'):
        arm(c, (cx + 5, ty + 2), (cx + 7, ty + 8))
    elif arms == 'climb':
        arm(c, (cx + 5, ty + 2), (cx + 6, ty - 7))
    elif arms == 'hurt':
        arm(c, (cx + 5, ty + 2), (cx + 9, ty - 3))
    elif arms == 'shield':
        arm(c, (cx + 5, ty + 2), (cx + 7, ty + 7))
    leg(c, at(bh), at(bk), at(bf), 1 if back else -1)
    leg(c, at(fh), at(fk), at(ff), 1 if back else -1)
    torso(c, cx, ty, lean, gem and not back)
    helmet(c, cx - 1 + lean, ty - 11, eye, back)
    if arms == 'down':
        arm(c, (cx - 5, ty + 2), (cx - 6, ty + 8))
        shield(c, cx + 7, ty + 6)
    elif arms == 'gun':
        cannon(c, (cx - 4, ty + 3), cx - 15)
        shield(c, cx + 7, ty + 6)
    elif arms == 'weapon':
        blaster(c, cx - 4, ty + 4)
    elif arms == 'climb':
        arm(c, (cx - 5, ty + 2), (cx - 6, ty + 8))
    elif arms == 'hurt':
        arm(c, (cx - 5, ty + 2), (cx - 10, ty - 2))
        shield(c, cx + 9, ty + 3)
    elif arms == 'shield':
        shield(c, cx - 8, ty + 4, big=True)


def pose_canvas(i):
    x, y, w, h, anchor, yoff = RECTS[i]
    c = Canvas(w, h)
    cx = (anchor or w // 2)
    g = h - 1
    if i in (0, 1, 2, 3, 31, 32):             # idle cycle and standing blink
        bob = {0: 0, 1: 1, 2: 1, 3: 0, 31: 0, 32: 0}[i]
        figure(c, cx, g, eye='shut' if i == 32 else 'open', bob=bob, gem=i != 3)
    elif i == 4:                              # shield raised
        figure(c, cx + 2, g - 1, legs='jump', arms='shield')
    elif i == 5:                              # hurt, knocked back
        figure(c, cx + 1, g - 4, legs='hurt', arms='hurt', eye='hurt', lean=2)
        for sx, sy in ((3, 4), (5, 2), (27, 6), (29, 9), (4, 14)):
            c.put(sx, sy, W)
    elif i in (6, 7, 8):                      # running
        if i == 8:                            # the long stride: a low lunge
            figure(c, cx, g, legs='lunge', bob=8, lean=-1)
        else:
            figure(c, cx, g, legs={6: 'run1', 7: 'run2'}[i], lean=-1)
    elif i == 9:                              # jumping, shooting
        figure(c, cx, g - 2, legs='jump', arms='gun')
    elif i in (10, 11, 12):                   # running, shooting
        if i == 11:
            figure(c, cx + 3, g, legs='lunge', arms='gun', bob=8)
        else:
            figure(c, cx + 3, g, legs={10: 'run1', 12: 'run2'}[i], arms='gun')
    elif i in (13, 14):                       # standing, shooting
        figure(c, cx, g, arms='gun')
    elif i == 15:                             # the jump pose (own PNG)
        c = jump_arms(c, cx, g)
    elif i in (16, 17, 24, 25):               # climbing (back view); top of the ladder
        if i in (16, 17):
            figure(c, cx, g, legs='climb', arms='climb', back=True)
        else:
            figure(c, cx, g - 2, legs='stand', arms='climb', back=True, bob=3)
    elif i == 18:                             # climbing, shooting
        figure(c, cx, g, legs='climb', arms='gun')
    elif i == 19:                             # climbing, weapon
        figure(c, cx, g, legs='climb', arms='weapon')
    elif i == 20:                             # slide
        slide(c, cx, g)
    elif i == 21:                             # teleport beam
        for yy in range(h):
            if yy % 8 == 7:
                continue
            c.put(1, yy, R), c.put(2, yy, W), c.put(3, yy, W), c.put(4, yy, R)
        c.outline()
        return c
    elif i in (22, 23):                       # materialising
        materialise(c, cx, g, i == 23)
        return c
    elif i == 26:                             # standing, weapon
        figure(c, cx, g, arms='weapon')
    elif i == 27:                             # jumping, weapon
        figure(c, cx, g, legs='jump', arms='weapon')
    elif i in (28, 29, 30):                   # running, weapon
        figure(c, cx, g, legs={28: 'run1', 29: 'run2', 30: 'run3'}[i], arms='weapon')
    c.outline()
    return c


def jump_arms(c, cx, g):
    """The jump: both arms thrown up, shield high behind."""
    d = Canvas(c.w, c.h)
    figure(d, cx, g - 1, legs='jump', arms='climb', eye='open', bob=4)
    shield(d, cx + 8, g - 20)
    arm(d, (cx - 5, g - 15), (cx - 9, g - 21))
    return d


def slide(c, cx, g):
    """Low slide to the left: front leg stretched out, body leaning back."""
    hip = (cx + 3, g - 5)
    leg(c, hip, (cx - 4, g - 3), (cx - 11, g), -1)
    leg(c, (hip[0] + 2, hip[1]), (cx + 7, g - 1), (cx + 11, g), 1)
    for r in range(8):
        c.rect(cx + r // 2 - 2, g - 13 + r, cx + r // 2 + 7, g - 13 + r, G)
    c.rect(cx + 1, g - 6, cx + 9, g - 5, R)
    c.rect(cx + 2, g - 10, cx + 3, g - 9, B)
    helmet(c, cx + 2, g - 23)
    arm(c, (cx + 7, g - 11), (cx + 12, g - 5))
    shield(c, cx + 13, g - 10)


def materialise(c, cx, g, wide):
    """The teleport landing: the beam widening into Brask (bands with gaps)."""
    d = Canvas(c.w, c.h)
    figure(d, cx, g)
    d.outline()
    for y in range(c.h):
        keep = (y >= 12 and y % 3 != 1) if not wide else (y % 4 != 2)
        for x in range(c.w):
            if d.p[y][x] and keep:
                c.p[y][x] = d.p[y][x]
    if not wide:
        for y in range(0, 12):
            for x in (cx - 1, cx, cx + 1):
                c.put(x, y, W if x == cx else R)
        for y in range(0, 12):
            c.put(cx - 2, y, K)
            c.put(cx + 2, y, K)
    for x in range(c.w):
        if c.p[c.h - 1][x] == 0 and 2 <= x < c.w - 2:
            c.p[c.h - 1][x] = W if x % 2 else B


def head_canvas():
    c = Canvas(16, 16)
    c.rect(7, 1, 11, 2, R)
    c.put(12, 2, R)
    c.blob(8, 8, 6, 5.5, G)
    c.rect(2, 9, 14, 13, G)
    c.rect(2, 7, 7, 12, S)
    c.rect(2, 6, 7, 6, K)
    c.rect(3, 8, 4, 9, B)
    c.put(3, 8, W)
    c.rect(3, 12, 6, 12, K)
    c.rect(8, 7, 8, 13, K)
    c.put(11, 9, W)
    c.outline()
    return c


# ---- The two PNGs ------------------------------------------------------------

# Deflate of our own (greedy LZ77, fixed Huffman codes), so the bytes do not
# depend on the zlib library's compressor version.
LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
            195, 227, 258]
LEN_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
             3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):             # least significant bit first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 255)
            self.acc >>= 8
            self.n -= 8

    def code(self, value, count):            # Huffman codes: most significant bit first
        self.put(int(format(value, '0%db' % count)[::-1], 2), count)

    def done(self):
        if self.n:
            self.out.append(self.acc & 255)
        return bytes(self.out)


def literal(bits, sym):
    if sym < 144:
        bits.code(0x30 + sym, 8)
    elif sym < 256:
        bits.code(0x190 + sym - 144, 9)
    elif sym < 280:
        bits.code(sym - 256, 7)
    else:
        bits.code(0xC0 + sym - 280, 8)


def deflate(data):
    bits = Bits()
    bits.put(1, 1)                           # final block
    bits.put(1, 2)                           # fixed codes
    heads = {}
    i, n = 0, len(data)
    while i < n:
        best_len, best_dist = 0, 0
        if i + 3 <= n:
            key = data[i:i + 3]
            for j in reversed(heads.get(key, [])[-24:]):
                if i - j > 32768:
                    break
                length = 3
                while length < 258 and i + length < n and data[j + length] == data[i + length]:
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, i - j
                    if length == 258:
                        break
        step = best_len if best_len >= 3 else 1
        for k in range(i, min(i + step, n - 2)):
            heads.setdefault(data[k:k + 3], []).append(k)
        if best_len >= 3:
            c = max(k for k in range(29) if LEN_BASE[k] <= best_len)
            literal(bits, 257 + c)
            bits.put(best_len - LEN_BASE[c], LEN_EXTRA[c])
            d = max(k for k in range(30) if DIST_BASE[k] <= best_dist)
            bits.code(d, 5)
            bits.put(best_dist - DIST_BASE[d], DIST_EXTRA[d])
        else:
            literal(bits, data[i])
        i += step
    literal(bits, 256)
    return b'\x78\x01' + bits.done() + struct.pack('>I', zlib.adler32(data) & 0xFFFFFFFF)

def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, size, plte=b'', comment=b''):
    """A PNG of exactly `size` bytes: one IDAT, then a 'brPd' padding chunk."""
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0))
    if plte:
        head += chunk(b'PLTE', plte)
    if comment:
        head += chunk(b'tEXt', b'Comment\x00' + comment)
    body = chunk(b'IDAT', deflate(raw)) + chunk(b'IEND', b'')
    pad = size - len(head) - len(body) - 12
    if pad < 0:
        raise SystemExit('PNG too large for %d bytes' % size)
    return head + chunk(b'brPd', bytes(pad)) + body


def build():
    sheet = [[BG] * SHEET_W for _ in range(SHEET_H)]
    for i, (x, y, w, h, _, _) in enumerate(RECTS):
        if i == 15:
            continue
        for yy in range(h):
            for xx in range(w):
                sheet[y + yy][x + xx] = CELL
    for i, (x, y, w, h, _, _) in enumerate(RECTS):
        if i in (15, 14, 17, 25):            # 14, 17, 25 share their twin's cell
            continue
        c = pose_canvas(i)
        for yy in range(h):
            for xx in range(w):
                if c.p[yy][xx]:
                    sheet[y + yy][x + xx] = c.p[yy][xx]
    hc = head_canvas()
    for yy in range(16):
        for xx in range(16):
            if hc.p[yy][xx]:
                sheet[HEAD_Y + yy][HEAD_X + xx] = hc.p[yy][xx]
    plte = b''.join(bytes(c) for c in RGB)
    sheet_png = png(SHEET_W, SHEET_H, 3, sheet, SHEET_SIZE, plte,
                    b'Brask, drawn by tools/gen/gen_brask_sheet.py')

    jc = pose_canvas(15)
    jump_png = png(JUMP_W, JUMP_H, 6, jump_rgba(jc), JUMP_SIZE)
    return sheet, jc, sheet_png, jump_png


def check(sheet, jc):
    """The loader's cut, as the game mod does it: six colours found in the
    order black, grey, red first; tiles and entries within their limits."""
    keys = {sheet[269][465], sheet[270][60]}
    colours, tiles = [], {}
    for i, (x, y, w, h, anchor, yoff) in enumerate(RECTS):
        for sub in (0, 1):
            entries = 0
            for top in range(0, h, 8):
                for left in range(0, w, 8):
                    tile = [0] * 16
                    used = False
                    for r in range(min(8, h - top)):
                        for col in range(min(8, w - left)):
                            yy, xx = top + r, left + col
                            if i == 15:
                                v = jc.p[yy][xx]
                                if not v:
                                    continue
                            else:
                                sy = y + yy if not (i <= 3 and yy >= 20) else 270 + yy
                                sx = x + xx if not (i <= 3 and yy >= 20) else 60 + xx
                                v = sheet[sy][sx]
                                if v in keys:
                                    continue
                            if v not in colours:
                                colours.append(v)
                            u = colours.index(v)
                            if u // 3 != sub:
                                continue
                            p = u % 3 + 1
                            tile[r] |= (p & 1) << (7 - col)
                            tile[8 + r] |= (p >> 1) << (7 - col)
                            used = True
                    if used:
                        entries += 1
                        tiles.setdefault(bytes(tile), len(tiles))
            assert entries <= 40, (i, entries)
    assert len(colours) == 6, colours
    assert set(colours[:3]) == {K, G, R}, colours
    assert len(tiles) + 8 < 984, len(tiles)
    return len(tiles)


def jump_rgba(jc, w=JUMP_W):
    rows = []
    for yy in range(JUMP_H):
        row = []
        for xx in range(w):
            v = jc.p[yy][xx] if xx < jc.w else 0
            if not v:
                row += [0, 0, 0, 0]
                continue
            r, g, b = RGB[v]
            if (xx + yy) % 7 == 0:           # a step off: the loader takes the nearest colour
                r, g, b = min(r + 2, 255), max(g - 2, 0), min(b + 2, 255)
            row += [r, g, b, 255]
        rows.append(row)
    return rows


def variants(out, sheet, jc):
    """Broken copies for the loader's tests (not committed): a sheet one row
    short, a seventh colour, five colours; a jump pose one column narrow and
    one with a pixel far from every sheet colour. Each sheet is 44,372 bytes."""
    plte = b''.join(bytes(c) for c in RGB)
    seventh = [row[:] for row in sheet]
    seventh[290][70] = 8                     # inside pose 0
    five = plte[:3 * W] + bytes(RGB[W]) + bytes(RGB[W]) + plte[3 * CELL:]
    far = jump_rgba(jc)
    for x in range(JUMP_W):
        if far[14][4 * x + 3]:
            far[14][4 * x:4 * x + 4] = [0, 255, 0, 255]
            break
    files = {
        'short_sheet.png': png(SHEET_W, SHEET_H - 1, 3, sheet[:-1], SHEET_SIZE, plte),
        'seventh_colour.png': png(SHEET_W, SHEET_H, 3, seventh, SHEET_SIZE, plte + bytes((255, 128, 0))),
        'five_colours.png': png(SHEET_W, SHEET_H, 3, sheet, SHEET_SIZE, five),
        'narrow_jump.png': png(JUMP_W - 1, JUMP_H, 6, [r[:-4] for r in jump_rgba(jc)], JUMP_SIZE),
        'far_jump.png': png(JUMP_W, JUMP_H, 6, far, JUMP_SIZE),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == '--variants':
        sheet, jc, _, _ = build()
        variants(sys.argv[2], sheet, jc)
        return
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    sheet, jc, sheet_png, jump_png = build()
    ntiles = check(sheet, jc)
    assert len(sheet_png) == SHEET_SIZE and len(jump_png) == JUMP_SIZE
    for name, data in (('brask_sheet.png', sheet_png), ('brask_jump.png', jump_png)):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
        print('%s %d bytes crc32 %08X' % (name, len(data), zlib.crc32(data) & 0xFFFFFFFF))
    print('pose tiles %d' % ntiles)


if __name__ == '__main__':
    main()

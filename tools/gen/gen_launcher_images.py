#!/usr/bin/env python3
"""Draws the launcher's own pictures into OUTDIR (the "assets/img" folder
beside the program): the NES pad (pad_nes.tga, 24-bit, on a magenta key
colour the launcher makes transparent), the brand marks (brand_game.tga is
not made: the chain falls through to brand_nes.tga, then brand_mark.tga),
box art (boxart.tga, and boxart_game.tga that a test description names),
a title word-mark (wordmark_test.tga, 32-bit), the four verdict icons, the memory-card icon and the five
cartridge pictures, and for the test profiles an analog and a digital pad
(pad_analog.tga, pad_digital.tga) and a microphone (fixed_controller.tga). Uncompressed TGA, rows stored bottom-up; sizes tell the
pictures apart (brand_nes 40 x 10, brand_mark 50 x 10, brand_game 30 x 10).

Options for the launcher's tests:
  --pad tga24|tga32|png|short   the pad picture's form (default tga24;
                                "short" writes a 10-byte file)
  --brand-game                  also write brand_game.tga
  --no-brand-nes                leave brand_nes.tga out
Deterministic, standard library only. Run:
  python3 tools/gen/gen_launcher_images.py OUTDIR [options]"""
import argparse
import struct
import zlib
from pathlib import Path

KEY = (255, 0, 255)


def tga(path, w, h, pixels, bits=24):
    """pixels: rows top-down of (r, g, b, a) tuples."""
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, bits, 8 if bits == 32 else 0)
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            body += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
    Path(path).write_bytes(head + bytes(body))


def png(path, w, h, pixels):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in pixels)
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)
    Path(path).write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw, 9)) +
                           chunk(b'IEND', b''))


def picture(w, h, fill, shape):
    """A w x h picture: `shape(x, y)` gives a colour or None for `fill`."""
    return [[(shape(x, y) or fill) + (255,) for x in range(w)] for y in range(h)]


def pad(w=96, h=48):
    def shape(x, y):
        inside = 6 <= x < w - 6 and 10 <= y < h - 8
        if not inside:
            return None
        if (x - 24) ** 2 + (y - 28) ** 2 < 40 and (abs(x - 24) < 3 or abs(y - 28) < 3):
            return (20, 20, 20)  # the cross
        if (x - 72) ** 2 + (y - 28) ** 2 < 20 or (x - 84) ** 2 + (y - 28) ** 2 < 20:
            return (200, 30, 30)  # B and A
        return (190, 190, 190)
    return picture(w, h, KEY, shape)


def analog_pad(w=112, h=64):
    """A pad with two sticks under the face buttons (the test profiles')."""
    def shape(x, y):
        body = (abs(x - w / 2) < w / 2 - 8 and 12 <= y < h - 14) or \
            (x - 22) ** 2 + (y - 42) ** 2 < 240 or (x - w + 22) ** 2 + (y - 42) ** 2 < 240
        if not body:
            return None
        for cx in (40, w - 40):
            if (x - cx) ** 2 + (y - 40) ** 2 < 40:
                return (40, 40, 48)  # the sticks
        if (x - 22) ** 2 + (y - 26) ** 2 < 30 and (abs(x - 22) < 3 or abs(y - 26) < 3):
            return (20, 20, 20)
        for bx, by, colour in ((w - 22, 20, (60, 160, 90)), (w - 30, 28, (60, 90, 200)), (w - 14, 28, (200, 60, 60)),
                               (w - 22, 36, (220, 180, 60))):
            if (x - bx) ** 2 + (y - by) ** 2 < 12:
                return colour
        return (120, 124, 134)
    return picture(w, h, KEY, shape)


def microphone(w=48, h=78):
    """A hand-held microphone on its cable (the fixed-controller card's)."""
    def shape(x, y):
        if (x - w / 2) ** 2 + (y - 16) ** 2 < 150:
            return (150, 150, 160) if (x + y) % 4 else (90, 90, 100)  # the grille
        if abs(x - w / 2) < 6 and 26 <= y < 60:
            return (40, 40, 46)
        if abs(x - w / 2 - (y - 60) // 3) < 2 and y >= 60:
            return (30, 30, 30)
        return None
    return picture(w, h, KEY, shape)


def solid(w, h, colour, border=(40, 40, 40)):
    return picture(w, h, colour, lambda x, y: border if x in (0, w - 1) or y in (0, h - 1) else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('outdir')
    ap.add_argument('--pad', default='tga24', choices=['tga24', 'tga32', 'png', 'short'])
    ap.add_argument('--brand-game', action='store_true')
    ap.add_argument('--no-brand-nes', action='store_true')
    a = ap.parse_args()
    out = Path(a.outdir)
    out.mkdir(parents=True, exist_ok=True)
    p = pad()
    if a.pad == 'tga24':
        tga(out / 'pad_nes.tga', 96, 48, p)
    elif a.pad == 'tga32':
        tga(out / 'pad_nes.tga', 96, 48, p, 32)
    elif a.pad == 'png':
        png(out / 'pad_nes.tga', 96, 48, p)
    else:
        (out / 'pad_nes.tga').write_bytes(bytes(range(10)))
    if a.brand_game:
        tga(out / 'brand_game.tga', 30, 10, solid(30, 10, (230, 200, 60)))
    if not a.no_brand_nes:
        tga(out / 'brand_nes.tga', 40, 10, solid(40, 10, (200, 40, 40)))
    tga(out / 'brand_mark.tga', 50, 10, solid(50, 10, (240, 240, 240)))
    # The test profiles' two pad pictures and a fixed controller.
    tga(out / 'pad_analog.tga', 112, 64, analog_pad())
    tga(out / 'pad_digital.tga', 96, 48, pad())
    tga(out / 'fixed_controller.tga', 48, 78, microphone())
    tga(out / 'boxart.tga', 120, 168, solid(120, 168, (60, 70, 110)))
    # A game's own box art and a profile's word-mark (named by descriptions
    # of the tests): a diagonal band, and five bars.
    tga(out / 'boxart_game.tga', 100, 140, picture(100, 140, (200, 120, 40),
                                                   lambda x, y: (250, 230, 120) if abs(x - y * 100 // 140) < 12 else None))
    tga(out / 'wordmark_test.tga', 200, 20, picture(200, 20, (20, 20, 20),
                                                    lambda x, y: (90, 200, 250) if (x // 20) % 2 == 0 else None), 32)
    for name, colour in (('ok', (60, 180, 90)), ('warn', (230, 180, 40)), ('bad', (210, 50, 50)),
                         ('none', (120, 120, 120))):
        tga(out / f'verdict_{name}.tga', 16, 16, solid(16, 16, colour))
    tga(out / 'memcard.tga', 24, 32, solid(24, 32, (70, 70, 90)))
    for name, colour in (('empty', (90, 90, 90)), ('red', (200, 40, 40)), ('blue', (40, 70, 200)),
                         ('yellow', (230, 200, 40)), ('green', (40, 170, 70))):
        tga(out / f'cart_{name}.tga', 32, 36, solid(32, 36, colour))


main()

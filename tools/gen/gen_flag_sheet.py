#!/usr/bin/env python3
"""Draws the launcher's flag sheet, assets/img/flags.png.

The sheet is 26 x 26 cells of 48 x 32 pixels (1248 x 832, RGBA): the cell
in row r and column c holds the flag of the letters (A + r, A + c). The flags
of FLAGS below are drawn from three shapes: stripes (horizontal or vertical
bands), a cross (Nordic, or centred as a plus) and a disc, alone or over
stripes; every other cell stays fully transparent, which the launcher reads
as "no flag in the sheet" (the emoji font draws those). Disc edges are
4 x 4 supersampled; everything else is hard-edged and opaque.

Deterministic (Python standard library only). Run from the repository root:
  python3 tools/gen/gen_flag_sheet.py assets/img/flags.png
"""
import struct
import sys
import zlib

CELL_W, CELL_H, LETTERS = 48, 32, 26

C = {
    'black': (0, 0, 0), 'white': (255, 255, 255), 'red': (206, 17, 38), 'blue': (0, 56, 168),
    'navy': (0, 36, 125), 'sky': (116, 172, 223), 'green': (0, 122, 61), 'lime': (0, 158, 73),
    'yellow': (252, 209, 22), 'gold': (255, 206, 0), 'orange': (255, 130, 0), 'maroon': (128, 0, 32),
    'swblue': (0, 106, 167), 'swyellow': (254, 204, 0), 'nored': (186, 12, 47), 'teal': (0, 151, 167),
}

# code: (shape, arguments). Shapes:
#   ('h', colours)   horizontal bands, top to bottom, equal heights
#   ('v', colours)   vertical bands, left to right, equal widths
#   ('nordic', field, cross[, inner])   cross shifted towards the hoist
#   ('plus', field, cross)   centred plus
#   ('disc', field, disc[, dx, radius])   disc over a plain field
#   ('hdisc', colours, disc, radius)   disc over horizontal bands
FLAGS = {
    'DE': ('h', ['black', 'red', 'gold']),
    'NL': ('h', ['red', 'white', 'blue']),
    'RU': ('h', ['white', 'blue', 'red']),
    'AT': ('h', ['red', 'white', 'red']),
    'HU': ('h', ['red', 'white', 'green']),
    'BG': ('h', ['white', 'green', 'red']),
    'EE': ('h', ['sky', 'black', 'white']),
    'LT': ('h', ['gold', 'green', 'red']),
    'LU': ('h', ['red', 'white', 'sky']),
    'YE': ('h', ['red', 'white', 'black']),
    'SL': ('h', ['lime', 'white', 'sky']),
    'GA': ('h', ['lime', 'yellow', 'blue']),
    'AM': ('h', ['red', 'blue', 'orange']),
    'UA': ('h', ['swblue', 'swyellow']),
    'PL': ('h', ['white', 'red']),
    'ID': ('h', ['red', 'white']),
    'CO': ('h', ['yellow', 'yellow', 'blue', 'red']),
    'FR': ('v', ['navy', 'white', 'red']),
    'IT': ('v', ['green', 'white', 'red']),
    'IE': ('v', ['lime', 'white', 'orange']),
    'BE': ('v', ['black', 'gold', 'red']),
    'RO': ('v', ['navy', 'gold', 'red']),
    'ML': ('v', ['lime', 'gold', 'red']),
    'NG': ('v', ['green', 'white', 'green']),
    'CI': ('v', ['orange', 'white', 'lime']),
    'GN': ('v', ['red', 'gold', 'lime']),
    'PE': ('v', ['red', 'white', 'red']),
    'SE': ('nordic', 'swblue', 'swyellow'),
    'FI': ('nordic', 'white', 'navy'),
    'DK': ('nordic', 'red', 'white'),
    'NO': ('nordic', 'nored', 'white', 'navy'),
    'IS': ('nordic', 'navy', 'white', 'red'),
    'CH': ('plus', 'red', 'white'),
    'JP': ('disc', 'white', 'red'),
    'BD': ('disc', 'green', 'red', -3, 10),
    'PW': ('disc', 'sky', 'gold', -3, 10),
    'LA': ('hdisc', ['red', 'navy', 'navy', 'red'], 'white', 7),
}


def bands(colours, n, i):
    return colours[min(i * len(colours) // n, len(colours) - 1)]


def draw(shape):
    """Returns CELL_H rows of CELL_W (r, g, b, a) pixels."""
    kind = shape[0]
    px = [[(0, 0, 0, 0)] * CELL_W for _ in range(CELL_H)]
    for y in range(CELL_H):
        for x in range(CELL_W):
            if kind == 'h' or kind == 'hdisc':
                name = bands(shape[1], CELL_H, y)
            elif kind == 'v':
                name = bands(shape[1], CELL_W, x)
            elif kind == 'nordic':
                name = shape[1]
                if 13 <= x < 21 or 12 <= y < 20:
                    name = shape[2]
                if len(shape) > 3 and (15 <= x < 19 or 14 <= y < 18):
                    name = shape[3]
            elif kind == 'plus':
                name = shape[1]
                if (20 <= x < 28 and 6 <= y < 26) or (14 <= x < 34 and 12 <= y < 20):
                    name = shape[2]
            else:
                name = shape[1]
            px[y][x] = C[name] + (255,)
    if kind in ('disc', 'hdisc'):
        disc = C[shape[2]]
        dx, radius = (shape[3], shape[4]) if kind == 'disc' and len(shape) > 3 else (0, 9)
        if kind == 'hdisc':
            radius = shape[3]
        cx, cy = CELL_W / 2 + dx, CELL_H / 2
        for y in range(CELL_H):
            for x in range(CELL_W):
                inside = sum(1 for sy in range(4) for sx in range(4)
                             if (x + (sx + 0.5) / 4 - cx) ** 2 + (y + (sy + 0.5) / 4 - cy) ** 2 <= radius * radius)
                if inside:
                    f = inside / 16
                    base = px[y][x]
                    px[y][x] = tuple(round(d * f + b * (1 - f)) for d, b in zip(disc, base[:3])) + (255,)
    return px


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_rgba(width, height, rows):
    raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'tEXt', b'Comment\x00Flag sheet, drawn by tools/gen/gen_flag_sheet.py') +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def build():
    width, height = CELL_W * LETTERS, CELL_H * LETTERS
    rows = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for code, shape in sorted(FLAGS.items()):
        r, c = ord(code[0]) - ord('A'), ord(code[1]) - ord('A')
        cell = draw(shape)
        for y in range(CELL_H):
            rows[r * CELL_H + y][c * CELL_W:(c + 1) * CELL_W] = cell[y]
    return png_rgba(width, height, rows)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: gen_flag_sheet.py OUT.png')
    with open(sys.argv[1], 'wb') as f:
        f.write(build())


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes a synthetic image of the sister game for the backports' tests.

The image is an iNES file of 32 program units and no CHR. It holds only what
the backports read, at the sister game's own offsets: the slide's pose, dust,
length and hurt animation (through the pointer tables), the charged shot's
colours, frames, scripts, speeds and tiles, and a small sound
driver assembled from sound_driver.s. Four unused bytes are set so that the
CRC-32 of the program ROM equals the value given with --crc, the value the
build expects.

Variants each break one check of the slide's or the charge's configure; "hang" holds a sound
driver whose update never returns. Each has the same CRC, so every one loads.

More data is added by writing another put_* function and calling it from
build(): each writes at its own offsets and nothing else.

usage: make_vl4_image.py --driver DRIVER.bin --crc HEX --out DIR
"""
import argparse
import os
import zlib

PRG_SIZE = 0x80000
CRC_PATCH = 0x40000          # four bytes nothing reads

# Slide: pose frame, its two offset lists, dust tiles, length, hurt script.
POSE_FRAME = 0x181D8
POSE_RIGHT = 0x198EE         # (Y, X) pairs used while facing right
POSE_LEFT = 0x19904          # ... and while facing left
DUST_TILES = (0x6C0, 0x780, 0x790)
SLIDE_LENGTH = 0x78185
HURT_ANIM = 0x11
SCRIPT_LO, SCRIPT_HI = 0x1BE00, 0x1BF00
FRAME_LO, FRAME_HI = 0x1B800, 0x1BA00
LAYOUT_LO, LAYOUT_HI = 0x1BC00, 0x1BD00

POSE_TILES = (0x2F, 0x30, 0x31, 0x3A, 0x3B, 0x3C, 0x4A, 0x4B, 0x4C, 0x4D, 0x59)
POSE_ATTRS = (1, 1, 0, 1, 0, 1, 2, 1, 3, 1, 0)
HURT_FRAMES = {0x0D: (0x40, 0x41, 0x42, 0x43, 0x44, 0x45),
               0x0E: (0x43, 0x44, 0x45, 0x46, 0x47, 0x48)}

# Charged shot: flash colours, speeds, shot tiles; frames 0x31-0x37 and
# scripts 0x20 (launch), 0x23 (flight), 0x21 (half shot) through the tables.
FLASH_COLOURS = (0x7926D, 0x7927D, 0x7928D)
FLASH_FIRST = (0x0F, 0x2C, 0x11)
SHOT_SPEEDS = 0x748C3
SPEEDS = (0x02, 0x04, 0x08, 0x0C, 0x07, 0x05)
SHOT_TILES = (0x65, 0x64, 0x63, 0x66, 0x39, 0x49)
SHOT_FRAMES = {0x31: 5, 0x32: 4, 0x33: 3, 0x34: 8, 0x35: 6, 0x36: 7, 0x37: 7}
SHOT_SCRIPTS = {0x20: (0x9F40, 0x85, 1, (0x31, 0x33, 0x34, 0x31, 0x33, 0x34)),  # bit 7 of byte 0 is not read
                0x23: (0x9F50, 0x02, 3, (0x35, 0x36, 0x37)),
                0x21: (0x9F60, 0x01, 2, (0x32, 0x33))}


def shot_frame_at(fid):
    return 0x9C00 + 0x20 * (fid - 0x31)


def flash_entry(table, i):
    """Entry i of a flash colour table: every fourth one keeps the normal colour."""
    return FLASH_FIRST[table] if i % 4 == 0 else (0x20 + 16 * table + i) & 0x3F


# Sound driver: its code at $8000 and its table bank (bank register 7 = $1C).
DRIVER_CODE = 0x3C000
DRIVER_TABLE = 0x38000


def offset_of(cpu):
    """Program-ROM offset of a CPU address of the animation banks."""
    return (0x18000 if cpu < 0xA000 else 0x1A000) + (cpu & 0x1FFF)


def signed(v):
    return v & 0xFF


def tile_bytes(tile):
    """A tile's 16 bytes, different for every tile number."""
    return bytes((tile * 7 + i * 13 + 1) & 0xFF for i in range(16))


def put_tile(prg, tile):
    prg[tile * 16:tile * 16 + 16] = tile_bytes(tile)


def put_pointer(prg, lo_table, hi_table, index, cpu):
    prg[lo_table + index] = cpu & 0xFF
    prg[hi_table + index] = cpu >> 8


def put_slide(prg):
    prg[POSE_FRAME] = len(POSE_TILES) - 1
    prg[POSE_FRAME + 1] = 0x20
    for i, (t, a) in enumerate(zip(POSE_TILES, POSE_ATTRS)):
        prg[POSE_FRAME + 2 + 2 * i] = t
        prg[POSE_FRAME + 3 + 2 * i] = a
        put_tile(prg, t)
        dy, dx = -16 + 8 * (i // 4), -12 + 8 * (i % 4)
        prg[POSE_RIGHT + 2 * i:POSE_RIGHT + 2 * i + 2] = bytes((signed(dy), signed(dx)))
        prg[POSE_LEFT + 2 * i:POSE_LEFT + 2 * i + 2] = bytes((signed(dy), signed(-dx - 8)))
    for at in DUST_TILES:
        put_tile(prg, at // 16)
    prg[SLIDE_LENGTH] = 26
    # Hurt script at $9F00: last index 1, ticks 2, frames $0D, $0E.
    script = 0x9F00
    put_pointer(prg, SCRIPT_LO, SCRIPT_HI, HURT_ANIM, script)
    prg[offset_of(script):offset_of(script) + 4] = bytes((0x01, 2, 0x0D, 0x0E))
    frame_at = {0x0D: 0x9E00, 0x0E: 0x9E40}
    layout = {0x0D: 0x30, 0x0E: 0x32}
    layout_at = 0xBB00
    for fid, tiles in HURT_FRAMES.items():
        cpu = frame_at[fid]
        put_pointer(prg, FRAME_LO, FRAME_HI, fid, cpu)
        rec = bytearray((len(tiles) - 1, layout[fid]))
        for k, t in enumerate(tiles):
            rec += bytes((t, k & 3))
            put_tile(prg, t)
        prg[offset_of(cpu):offset_of(cpu) + len(rec)] = rec
        for facing in (0, 1):       # layout index: facing right, index + 1: facing left
            put_pointer(prg, LAYOUT_LO, LAYOUT_HI, layout[fid] + facing, layout_at)
            pairs = bytearray()
            for k in range(len(tiles)):
                dx = -8 + 8 * (k % 2)
                pairs += bytes((signed(-24 + 8 * (k // 2) + fid - 0x0D), signed(dx if facing == 0 else -dx - 8)))
            prg[offset_of(layout_at):offset_of(layout_at) + len(pairs)] = pairs
            layout_at += 0x20


def put_charge(prg):
    for t, at in enumerate(FLASH_COLOURS):
        prg[at:at + 16] = bytes(flash_entry(t, i) for i in range(16))
    prg[SHOT_SPEEDS:SHOT_SPEEDS + 6] = bytes(SPEEDS)
    for t in SHOT_TILES:
        put_tile(prg, t)
    for fid, count in SHOT_FRAMES.items():
        cpu = shot_frame_at(fid)
        layout = 0x40 + 2 * (fid - 0x31)
        put_pointer(prg, FRAME_LO, FRAME_HI, fid, cpu)
        rec = bytearray((count - 1, layout))
        for k in range(count):
            # Frame 0x34's last sprite uses a tile outside the shot tiles.
            tile = 0x70 if (fid == 0x34 and k == count - 1) else SHOT_TILES[(k + fid) % 6]
            rec += bytes((tile, (k + fid) & 3 | (0x80 if k == 1 else 0)))
        prg[offset_of(cpu):offset_of(cpu) + len(rec)] = rec
        for facing in (0, 1):       # layout index: facing right, index + 1: facing left
            at = 0xA400 + 0x20 * (layout - 0x40 + facing)
            put_pointer(prg, LAYOUT_LO, LAYOUT_HI, layout + facing, at)
            pairs = bytearray()
            for k in range(count):
                dx = -8 + 4 * k + (fid - 0x31)
                pairs += bytes((signed(-4 + 2 * k), signed(dx if facing == 0 else -dx - 8)))
            prg[offset_of(at):offset_of(at) + len(pairs)] = pairs
    for aid, (cpu, last, ticks, frames) in SHOT_SCRIPTS.items():
        put_pointer(prg, SCRIPT_LO, SCRIPT_HI, aid, cpu)
        prg[offset_of(cpu):offset_of(cpu) + 2 + len(frames)] = bytes((last, ticks) + frames)


def put_driver(prg, driver):
    prg[DRIVER_CODE:DRIVER_CODE + 0x2000] = driver[:0x2000]
    prg[DRIVER_TABLE:DRIVER_TABLE + 0x2000] = driver[0x2000:0x4000]


def force_crc(prg, target):
    """Sets the four bytes at CRC_PATCH so the CRC-32 of prg is target."""
    prg[CRC_PATCH:CRC_PATCH + 4] = b"\0\0\0\0"
    base = zlib.crc32(prg)
    columns = []
    for bit in range(32):
        prg[CRC_PATCH:CRC_PATCH + 4] = (1 << bit).to_bytes(4, "little")
        columns.append(zlib.crc32(prg) ^ base)
    # Solve sum(x_i * columns[i]) = target ^ base over GF(2).
    rows = [(columns[i], 1 << i) for i in range(32)]
    want = target ^ base
    solution = 0
    basis = {}
    for value, combo in rows:
        for b in range(31, -1, -1):
            if not (value >> b) & 1:
                continue
            if b in basis:
                value ^= basis[b][0]
                combo ^= basis[b][1]
            else:
                basis[b] = (value, combo)
                break
    for b in range(31, -1, -1):
        if (want >> b) & 1:
            want ^= basis[b][0]
            solution ^= basis[b][1]
    assert want == 0
    prg[CRC_PATCH:CRC_PATCH + 4] = solution.to_bytes(4, "little")
    assert zlib.crc32(prg) == target


def header():
    return b"NES\x1a" + bytes((32, 0, 0x40, 0)) + bytes(8)


# Each variant breaks one configure check of the slide (or the driver).
def break_count(prg): prg[POSE_FRAME] = 9
def break_ticks(prg): prg[offset_of(0x9F00) + 1] = 3
def break_frames(prg): prg[offset_of(0x9F00) + 3] = 0x0F
def break_hurt_count(prg): prg[offset_of(0x9E00)] = 11
def break_first_tile(prg): prg[POSE_FRAME + 2] = 0x30
def break_first_attr(prg): prg[POSE_FRAME + 3] = 0
def break_length(prg): prg[SLIDE_LENGTH] = 25


def break_distinct(prg):
    # Sixteen distinct hurt tiles: eight new ones in each frame.
    for cpu, first in ((0x9E00, 0x50), (0x9E40, 0x58)):
        at = offset_of(cpu)
        prg[at] = 7
        for k in range(8):
            prg[at + 2 + 2 * k] = first + k


# Each charge variant breaks one configure check of the charged shot.
def charge_colour(table):
    def edit(prg): prg[FLASH_COLOURS[table]] ^= 0x01
    return edit


def charge_frame_count(fid, count):
    def edit(prg): prg[offset_of(shot_frame_at(fid))] = count - 1
    return edit


def charge_script(aid, index, value):
    def edit(prg): prg[offset_of(SHOT_SCRIPTS[aid][0]) + index] = value
    return edit


def charge_speed(index, value):
    def edit(prg): prg[SHOT_SPEEDS + index] = value
    return edit


CHARGE_VARIANTS = {
    "colour0": charge_colour(0), "colour1": charge_colour(1), "colour2": charge_colour(2),
    "nine_sprites": charge_frame_count(0x31, 9), "launch_last": charge_script(0x20, 0, 0x84),
    "launch_ticks": charge_script(0x20, 1, 2), "launch_first": charge_script(0x20, 2, 0x33),
    "flight_last": charge_script(0x23, 0, 3), "half_first": charge_script(0x21, 2, 0x33),
    "speed3": charge_speed(3, 0x0D), "speed5": charge_speed(5, 0x04),
    "count32": charge_frame_count(0x32, 5), "count35": charge_frame_count(0x35, 5),
    "count36": charge_frame_count(0x36, 6), "count37": charge_frame_count(0x37, 8),
}


def break_driver(prg):
    # update: JMP $8000 forever.
    prg[DRIVER_CODE:DRIVER_CODE + 3] = bytes((0x4C, 0x00, 0x80))


VARIANTS = {
    "count": break_count, "ticks": break_ticks, "frames": break_frames, "hurt_count": break_hurt_count,
    "distinct": break_distinct, "first_tile": break_first_tile, "first_attr": break_first_attr,
    "length": break_length, "hang": break_driver,
    **{"charge_" + k: v for k, v in CHARGE_VARIANTS.items()},
}


def build(driver):
    prg = bytearray(PRG_SIZE)
    put_slide(prg)
    put_charge(prg)
    put_driver(prg, driver)
    return prg


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--crc", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    target = int(args.crc, 16)
    with open(args.driver, "rb") as f:
        driver = f.read()
    if len(driver) != 0x4000:
        raise SystemExit("the driver must be 16 KiB (code bank, then table bank)")
    os.makedirs(args.out, exist_ok=True)
    images = {"vl4_synth": None, **{"vl4_synth_" + k: v for k, v in VARIANTS.items()}}
    for name, edit in images.items():
        prg = build(driver)
        if edit:
            edit(prg)
        force_crc(prg, target)
        with open(os.path.join(args.out, name + ".nes"), "wb") as f:
            f.write(header() + prg)


if __name__ == "__main__":
    main()

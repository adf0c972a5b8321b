#!/usr/bin/env python3
"""Writes a cartridge image that stands in for the game's own in a build
translated with the game's declarations: MMC1, 256 KiB of program ROM (the
game's layout) and CHR RAM, every byte an RTS (so each declared hook site
reads as code) but a short program in the last page: with NMI on it counts
frames into RAM and walks the square channel's volume, so each frame's hash
differs.
    gamelike_image.py OUT [game|other|data]
`other` is another image the translator takes as well (the same layout, the
square channel at another duty, so other bytes and other frame hashes);
`data` holds JAM bytes instead of RTS, so no hook site holds code and the
translator refuses it.
"""
import sys

kind = sys.argv[2] if len(sys.argv) > 2 else "game"
if kind not in ("game", "other", "data"):
    sys.exit("gamelike_image.py: unknown kind " + kind)
PRG = 256 * 1024
prg = bytearray([0x02 if kind == "data" else 0x60]) * PRG  # JAM or RTS
duty = 0xB0 if kind == "other" else 0x30


def put(addr, code):
    at = PRG - 0x10000 + addr  # the last 16 KiB show at $C000
    prg[at:at + len(code)] = bytes(code)


# $FF00 reset: SEI CLD LDX #$FF TXS; LDA #$80 STA $2000; loop: INC $00 JMP loop
put(0xFF00, [0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x20,
             0xE6, 0x00, 0x4C, 0x0A, 0xFF])
# $FF80 NMI: INC $01 LDA $01 AND #$0F ORA #duty STA $4000 RTI; $FFA0 IRQ: RTI
put(0xFF80, [0xE6, 0x01, 0xA5, 0x01, 0x29, 0x0F, 0x09, duty, 0x8D, 0x00, 0x40, 0x40])
put(0xFFA0, [0x40])
put(0xFFFA, [0x80, 0xFF, 0x00, 0xFF, 0xA0, 0xFF])
header = bytes([0x4E, 0x45, 0x53, 0x1A, PRG // 16384, 0, 0x10, 0]) + bytes(8)
with open(sys.argv[1], "wb") as f:
    f.write(header + prg)

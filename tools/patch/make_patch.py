#!/usr/bin/env python3
"""Makes IPS, IPS32 and BPS patches from a source/target pair.

An encoder of our own, written from the formats' tables (not from the
launcher's appliers), used by the tests to check the appliers byte for byte.

IPS / IPS32: "PATCH" or "IPS32", then records (big-endian offset of 3 or 4
bytes, 2-byte size, data; size 0 is a run: 2-byte count, fill byte), then
"EOF" or "EEOF". A patch can only grow or overwrite its source.

BPS: "BPS1", source size, target size, metadata size (variable-length
numbers), metadata, actions (source-read, target-read, source-copy,
target-copy), then the CRC-32 of source, target and the patch so far, each
little-endian.

Switches force the less common shapes: runs for every repeated stretch,
records past the source end that leave a zero gap, no end marker, bytes
after the end marker, and (BPS) statistics of the action kinds used.
"""
import argparse
import struct
import sys
import zlib


def ips_records(src, tgt, max_len, force_runs, sparse_tail):
    """(offset, bytes) stretches where the target differs from the source."""
    records = []
    i, n = 0, len(tgt)
    while i < n:
        differs = i >= len(src) or src[i] != tgt[i]
        if sparse_tail and i >= len(src) and tgt[i] == 0:
            differs = False  # the applier zero-fills gaps past the end
        if not differs:
            i += 1
            continue
        start = i
        while i < n and i - start < max_len:
            d = i >= len(src) or src[i] != tgt[i]
            if sparse_tail and i >= len(src) and tgt[i] == 0:
                d = False
            if not d:
                break
            i += 1
        records.append((start, bytes(tgt[start:i])))
    if len(tgt) > len(src) and (not records or records[-1][0] + len(records[-1][1]) < len(tgt)):
        # the image must reach the target's size even when its tail is zero
        last = len(tgt) - 1
        records.append((last, bytes(tgt[last:])))
    return records


def encode_ips(src, tgt, fmt, force_runs=False, no_eof=False, trailer=b"", sparse_tail=False):
    if len(tgt) < len(src):
        raise SystemExit("IPS cannot shrink a file")
    off_len = 3 if fmt == "ips" else 4
    magic, marker = (b"PATCH", b"EOF") if fmt == "ips" else (b"IPS32", b"EEOF")
    out = bytearray(magic)
    for offset, data in ips_records(src, tgt, 0xFFFF, force_runs, sparse_tail):
        if offset.to_bytes(off_len, "big") == marker[:off_len]:
            # an offset spelling the end marker: start one byte earlier
            offset -= 1
            data = bytes(tgt[offset:offset + 1]) + data
        wanted = 3 if force_runs else 16  # run length that earns a run record

        def run_at(chunk, at, limit):
            n = 1
            while n < limit and at + n < len(chunk) and chunk[at + n] == chunk[at]:
                n += 1
            return n

        pos = 0
        while pos < len(data):
            chunk = data[pos:pos + 0xFFFF]
            run = run_at(chunk, 0, len(chunk))
            if run >= wanted:
                out += (offset + pos).to_bytes(off_len, "big") + b"\0\0" + struct.pack(">H", run) + chunk[:1]
                pos += run
                continue
            # data up to the next long run
            end = 1
            while end < len(chunk) and run_at(chunk, end, wanted) < wanted:
                end += 1
            out += (offset + pos).to_bytes(off_len, "big") + struct.pack(">H", end) + chunk[:end]
            pos += end
    if not no_eof:
        out += marker + trailer
    return bytes(out)


def bps_number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        n -= 1


def bps_signed(d):
    return bps_number((abs(d) << 1) | (1 if d < 0 else 0))


def encode_bps(src, tgt, metadata=b"", stats=None):
    """Greedy encoder: the longest of a source-read at the same position, an
    earlier target stretch (overlap allowed) or a source stretch; else
    literal bytes."""
    MIN = 4
    index_src, index_tgt = {}, {}
    for k in range(len(src) - MIN + 1):
        index_src.setdefault(bytes(src[k:k + MIN]), []).append(k)
    out = bytearray(b"BPS1" + bps_number(len(src)) + bps_number(len(tgt)) + bps_number(len(metadata)) + metadata)
    counts = [0, 0, 0, 0]
    src_rel = tgt_rel = 0
    literal = bytearray()
    pos = 0

    def action(kind, length):
        counts[kind] += 1
        out.extend(bps_number(((length - 1) << 2) | kind))

    def flush():
        nonlocal literal
        if literal:
            action(1, len(literal))
            out.extend(literal)
            literal = bytearray()

    def match_len(a, ai, b, bi, limit):
        n = 0
        while n < limit and bi + n < len(b) and a[ai + n] == b[bi + n]:
            n += 1
        return n

    while pos < len(tgt):
        left = len(tgt) - pos
        best = (0, None, 0)
        if pos < len(src):
            n = match_len(tgt, pos, src, pos, min(left, len(src) - pos))
            best = max(best, (n, "sread", pos), key=lambda b: b[0])
        key = bytes(tgt[pos:pos + MIN])
        if len(key) == MIN:
            for k in index_src.get(key, [])[-8:]:
                n = match_len(tgt, pos, src, k, left)
                if n > best[0] + 1:
                    best = (n, "scopy", k)
            for k in index_tgt.get(key, [])[-8:]:
                # reading the target as it is written: overlapping copies repeat
                n = 0
                while n < left and tgt[k + n] == tgt[pos + n]:
                    n += 1
                if n > best[0] + 1:
                    best = (n, "tcopy", k)
        if pos > 0 and tgt[pos - 1] == tgt[pos]:
            n = 0
            while n < left and tgt[pos + n] == tgt[pos - 1]:
                n += 1
            if n >= MIN and n > best[0] + 1:
                best = (n, "tcopy", pos - 1)
        length, kind, at = best
        if length < MIN:
            literal.append(tgt[pos])
            step = 1
        else:
            flush()
            if kind == "sread":
                action(0, length)
            elif kind == "scopy":
                action(2, length)
                out.extend(bps_signed(at - src_rel))
                src_rel = at + length
            else:
                action(3, length)
                out.extend(bps_signed(at - tgt_rel))
                tgt_rel = at + length
            step = length
        for k in range(pos, pos + step):
            if k + MIN <= len(tgt):
                index_tgt.setdefault(bytes(tgt[k:k + MIN]), []).append(k)
        pos += step
    flush()
    out += struct.pack("<I", zlib.crc32(src) & 0xFFFFFFFF)
    out += struct.pack("<I", zlib.crc32(tgt) & 0xFFFFFFFF)
    out += struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)
    if stats is not None:
        stats.extend(counts)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("format", choices=["ips", "ips32", "bps"])
    ap.add_argument("source")
    ap.add_argument("target")
    ap.add_argument("patch")
    ap.add_argument("--force-runs", action="store_true", help="IPS: a run record for every stretch of 3 equal bytes")
    ap.add_argument("--sparse-tail", action="store_true", help="IPS: leave zero bytes past the source end to the gap fill")
    ap.add_argument("--no-eof", action="store_true", help="IPS: no end marker")
    ap.add_argument("--trailer", default="", help="IPS: hexadecimal bytes after the end marker")
    ap.add_argument("--metadata", default="", help="BPS: metadata text")
    ap.add_argument("--stats", action="store_true", help="BPS: print the count of each action kind")
    a = ap.parse_args()
    src = open(a.source, "rb").read()
    tgt = open(a.target, "rb").read()
    if a.format == "bps":
        stats = []
        patch = encode_bps(src, tgt, a.metadata.encode(), stats)
        if a.stats:
            print("source-read %d target-read %d source-copy %d target-copy %d" % tuple(stats))
    else:
        patch = encode_ips(src, tgt, a.format, a.force_runs, a.no_eof, bytes.fromhex(a.trailer), a.sparse_tail)
    open(a.patch, "wb").write(patch)
    return 0


if __name__ == "__main__":
    sys.exit(main())

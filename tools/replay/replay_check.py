#!/usr/bin/env python3
"""Re-runs one recorded replay segment and compares it with the recording.

The segment's ".state" checkpoint is loaded into a headless run, the recorded
pad bytes (the I lines' pads entering the session), game words (E lines) and
memory writes of cheats and write_ram (P lines, made before the frame they
name) become an input script, and every recorded H line is compared field by
field (memory hash, hardware hash, registers, cycles) with the re-run's hash
line of the same frame.

usage: replay_check.py VORLEN2 ROM SEGMENT.cycreplay
Exit status 0 when every frame matches, 1 on a mismatch, 2 on bad input.
"""
import os
import subprocess
import sys
import tempfile

BUTTONS = [(0x80, "A"), (0x40, "B"), (0x20, "SELECT"), (0x10, "START"),
           (0x08, "UP"), (0x04, "DOWN"), (0x02, "LEFT"), (0x01, "RIGHT")]


def pad_text(byte):
    names = [name for bit, name in BUTTONS if byte & bit]
    return "+".join(names) if names else "-"


def word_text(word):
    names = [n for bit, n in ((1, "L"), (2, "R")) if word & bit]
    return " ".join(names) if names else "-"


class BadInput(Exception):
    """A file this tool cannot read; the message names the file and the line."""


def text_lines(path, whole_lines):
    """The file's lines (without line ends), numbered from 1. With
    whole_lines, a last line without its line end (a file cut short) is bad
    input."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise BadInput(f"{path}: cannot read: {e.strerror}")
    rows = data.split(b"\n")
    if rows[-1] and whole_lines:
        raise BadInput(f"{path}:{len(rows)}: the file ends inside a line (cut short)")
    for number, raw in enumerate(rows, start=1):
        try:
            yield number, raw.decode("utf-8")
        except UnicodeDecodeError:
            raise BadInput(f"{path}:{number}: not text (binary bytes)")


# Fields after the tag of each recorded line kind.
FIELD_COUNTS = {"E": 5, "I": 9, "P": 3, "H": 10}


def read_row(parts):
    """One recorded line as (frame, what, value); IndexError or ValueError
    when it is cut short or a field is no number."""
    tag, frame = parts[0], int(parts[1])
    if tag == "E":
        return frame, "words", [int(w, 16) for w in parts[2:6]]
    if tag == "I":
        return frame, "pads", [int(parts[2], 16), int(parts[3], 16)]
    if tag == "P":
        return frame, "pokes", (int(parts[2], 16), int(parts[3], 16))
    for field in parts[2:10]:
        int(field, 16)
    int(parts[10])
    return frame, "hash", {
        "mem": parts[2].upper(), "hw": parts[3].upper(), "PC": parts[4].upper(),
        "A": parts[5].upper(), "X": parts[6].upper(), "Y": parts[7].upper(),
        "S": parts[8].upper(), "P": parts[9].upper(), "cycles": parts[10]}


def read_segment(path):
    header, frames, hashes = {}, {}, {}
    in_header = True
    for number, line in text_lines(path, whole_lines=True):
        if in_header:
            if line == "BEGIN":
                in_header = False
                continue
            key, _, value = line.partition(" ")
            header[key] = value
            continue
        parts = line.split()
        if not parts or parts[0] not in FIELD_COUNTS:
            continue
        if len(parts) < FIELD_COUNTS[parts[0]] + 1:
            raise BadInput(f"{path}:{number}: {parts[0]} line has {len(parts) - 1} fields, "
                           f"{FIELD_COUNTS[parts[0]]} expected")
        try:
            frame, what, value = read_row(parts)
        except ValueError:
            raise BadInput(f"{path}:{number}: {parts[0]} line holds a field that is no number")
        if what == "hash":
            hashes[frame] = value
        elif what == "pokes":
            if value[0] > 0xFFFF or value[1] > 0xFF:
                raise BadInput(f"{path}:{number}: P line address or value out of range")
            frames.setdefault(frame, {}).setdefault("pokes", []).append(value)
        else:
            frames.setdefault(frame, {})[what] = value
    return header, frames, hashes


HASH_FIELDS = ("mem", "hw", "PC", "A", "X", "Y", "S", "P", "cycles")


def read_hash_lines(path):
    out = {}
    for number, line in text_lines(path, whole_lines=False):
        parts = line.split()
        if not parts:
            continue
        fields = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
        missing = [k for k in HASH_FIELDS if k not in fields]
        if missing or not parts[0].isdigit():
            raise BadInput(f"{path}:{number}: not a hash line of the re-run")
        out[int(parts[0])] = {k: fields[k].upper() for k in HASH_FIELDS}
    return out


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    vorlen2, rom, segment = argv[1:]
    try:
        return check(vorlen2, rom, segment)
    except BadInput as e:
        print(e, file=sys.stderr)
        return 2


def check(vorlen2, rom, segment):
    header, frames, hashes = read_segment(segment)
    if header.get("CYCREPLAY") != "2" or "FIRST_FRAME" not in header or not hashes:
        print(f"{segment}: not a CYCREPLAY 2 segment with hash lines", file=sys.stderr)
        return 2
    if not header["FIRST_FRAME"].isdigit():
        raise BadInput(f"{segment}: FIRST_FRAME is no frame number")
    first = int(header["FIRST_FRAME"])
    last = max(hashes)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "input.txt")
        with open(script, "w", encoding="utf-8") as f:
            for frame in sorted(frames):
                row = frames[frame]
                if "pads" in row or "words" in row:
                    pads = row.get("pads", [0, 0])
                    f.write(f"{frame} 1:{pad_text(pads[0])}\n")
                    f.write(f"{frame} 2:{pad_text(pads[1])}\n")
                    for seat, word in enumerate(row.get("words", [0, 0, 0, 0]), start=1):
                        f.write(f"{frame} X{seat}: {word_text(word)}\n")
                # The recorded writes, in their order, before the frame runs.
                for address, value in row.get("pokes", []):
                    f.write(f"{frame} POKE {address:04X} {value:02X}\n")
        out = os.path.join(tmp, "hashes.txt")
        env = dict(os.environ, ZUVUDOZ_DIAGNOSTICS_DIR=tmp)
        try:
            run = subprocess.run([vorlen2, "--headless", rom, "--load-state", segment + ".state",
                                  "--input", script, "--frames", str(last + 1), "--hash-out", out],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True,
                                 errors="replace")
        except OSError as e:
            raise BadInput(f"{vorlen2}: cannot run: {e.strerror}")
        if run.returncode != 0:
            said = run.stderr.strip().splitlines()
            print(f"re-run failed ({run.returncode}): {said[-1] if said else 'no message'}", file=sys.stderr)
            return 2
        rerun = read_hash_lines(out)
    mismatches = 0
    for frame in sorted(hashes):
        got = rerun.get(frame)
        if got is None:
            print(f"frame {frame}: no hash line in the re-run")
            mismatches += 1
            continue
        for key, want in hashes[frame].items():
            if got[key] != want:
                print(f"frame {frame}: {key} recorded {want}, re-run {got[key]}")
                mismatches += 1
    print(f"replay_check: {len(hashes)} frames from {first}, {mismatches} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

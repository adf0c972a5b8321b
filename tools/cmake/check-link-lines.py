#!/usr/bin/env python3
"""Fails when a link line in a Ninja build names a static library twice.

CMake repeats a library on a link line when the libraries form a circle or a
target lists a library before one that depends on it; the layer order in the
top CMakeLists.txt keeps every link line free of repeats.
Usage: check-link-lines.py BUILD_DIR
"""
import re
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    lines = open(f"{sys.argv[1]}/build.ninja", encoding="utf-8").read().split("\n")
    target = ""
    bad = 0
    for line in lines:
        if line.startswith("build "):
            target = line.split(":", 1)[0][6:]
        elif line.strip().startswith("LINK_LIBRARIES"):
            seen, repeats = set(), set()
            for lib in re.findall(r"(\S+\.a)\b", line):
                (repeats if lib in seen else seen).add(lib)
            if repeats:
                bad += 1
                print(f"{target}: repeats {' '.join(sorted(repeats))}", file=sys.stderr)
    print(f"link lines: {bad} with a repeated library")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Computes the generic mod runtime's active-set identity of one active
package from the files themselves, independently of the runtime: framed texts
(8-byte little-endian length, then the bytes), files as SHA-256 hex digests,
folders as their files in byte order of the "/"-separated relative paths.

Usage: identity_digest.py GAME ROM_SHA256 PACKAGE_ID VERSION PACKAGE_DIR ITEM...
ITEM, in manifest order: feature=ID, option=ID=VALUE, resource=ID=PATH, or
resource=ID for a resource without a chosen path. Prints 64 hex digits.
"""
import hashlib
import os
import sys


def frame(text: bytes) -> bytes:
    return len(text).to_bytes(8, "little") + text


def file_digest(path: str) -> bytes:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().encode()


def content(path: str) -> bytes:
    if os.path.isfile(path):
        return frame(b"file") + frame(file_digest(path))
    files = {}
    for folder, _, names in os.walk(path):
        for name in names:
            full = os.path.join(folder, name)
            files[os.path.relpath(full, path).replace(os.sep, "/").encode()] = full
    out = frame(b"directory") + frame(str(len(files)).encode())
    for rel in sorted(files):
        out += frame(rel) + frame(file_digest(files[rel]))
    return out


def main() -> int:
    if len(sys.argv) < 6:
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    game, rom, package, version, folder = (a.encode() if i < 4 else a for i, a in enumerate(sys.argv[1:6]))
    stream = frame(b"vb-active-mods-v1") + frame(game) + frame(rom)
    stream += frame(b"package") + frame(package) + frame(version) + content(folder)
    for item in sys.argv[6:]:
        kind, _, rest = item.partition("=")
        if kind == "feature":
            stream += frame(b"feature") + frame(rest.encode())
        elif kind == "option":
            key, _, value = rest.partition("=")
            stream += frame(b"option") + frame(key.encode()) + frame(value.encode())
        elif kind == "resource":
            key, has_path, path = rest.partition("=")
            stream += frame(b"resource") + frame(key.encode())
            stream += content(path) if has_path else frame(b"unselected")
        else:
            print(f"unknown item: {item}", file=sys.stderr)
            return 2
    print(hashlib.sha256(stream).hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Derives the malformed fixtures in tests/fixtures/fuzz/ from tone.m4a.

Each is the good file with one size or count changed, so that the library
still opens it but its save would go wrong. Run by tools/make_fixtures.sh
after tone.m4a is made; usage: make_fault_fixtures.py FIXTURE_DIR
"""
import struct
import sys
from pathlib import Path

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"udta", b"meta", b"ilst"}


def atoms(data, start, end, path=()):
    """Yields (path, offset, length) for every atom, depth first."""
    at = start
    while at + 8 <= end:
        length, name = struct.unpack(">I4s", data[at:at + 8])
        if length < 8:
            raise ValueError(f"bad atom at {at}")
        yield path + (name,), at, length
        if name in CONTAINERS:
            body = at + 8 + (4 if name == b"meta" else 0)
            yield from atoms(data, body, at + length, path + (name,))
        at += length


def find(data, *names):
    for path, offset, length in atoms(data, 0, len(data)):
        if path == names:
            return offset, length
    raise ValueError(f"no {b'/'.join(names)} atom")


def main():
    folder = Path(sys.argv[1])
    good = (folder / "tone.m4a").read_bytes()
    stbl = (b"moov", b"trak", b"mdia", b"minf", b"stbl")

    # The chunk-offset table claims 2^31 entries but its atom holds one: the
    # library's save would write four bytes for every entry claimed.
    data = bytearray(good)
    stco, _ = find(data, *stbl, b"stco")
    struct.pack_into(">I", data, stco + 12, 0x7FFFFFFF)
    (folder / "fuzz" / "stco-count-overflow.m4a").write_bytes(data)

    # The tag list claims to run to the end of the file, over the audio: the
    # library's save would replace all of it with the new tag and padding.
    data = bytearray(good)
    ilst, _ = find(data, b"moov", b"udta", b"meta", b"ilst")
    struct.pack_into(">I", data, ilst, len(data) - ilst)
    (folder / "fuzz" / "ilst-past-parent.m4a").write_bytes(data)


if __name__ == "__main__":
    main()

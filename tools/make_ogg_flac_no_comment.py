#!/usr/bin/env python3
"""Derives flac-no-comment.oga from flac.oga: the same Ogg FLAC stream with
its Vorbis comment packet taken out (legal: the mapping needs only
STREAMINFO), the header packet count lowered, the pages renumbered and their
checksums made anew. The library's save puts a new comment in place of the
stream's first packet on such a file. Run by tools/make_fixtures.sh after
flac.oga is made; usage: make_ogg_flac_no_comment.py IN OUT
"""
import struct
import sys


def crc32(data):
    """The Ogg checksum: polynomial 0x04c11db7, not reflected, from 0."""
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def pages(data):
    at = 0
    while at < len(data):
        if data[at:at + 4] != b"OggS":
            raise ValueError(f"no page at {at}")
        count = data[at + 26]
        end = at + 27 + count + sum(data[at + 27:at + 27 + count])
        yield bytearray(data[at:end])
        at = end


def main(src, dst):
    kept = []
    for page in pages(open(src, "rb").read()):
        body = page[27 + page[26]:]
        # A header page holding one metadata block of type 4 (VORBIS_COMMENT).
        if page[6:14] == bytes(8) and len(body) >= 4 and (body[0] & 0x7F) == 4:
            continue
        kept.append(page)
    first = kept[0]
    body = 27 + first[26]
    if first[body:body + 5] != b"\x7fFLAC":
        raise ValueError("not an Ogg FLAC stream")
    headers = struct.unpack(">H", first[body + 7:body + 9])[0]
    first[body + 7:body + 9] = struct.pack(">H", headers - 1)
    out = bytearray()
    for seq, page in enumerate(kept):
        page[18:22] = struct.pack("<I", seq)
        page[22:26] = bytes(4)
        page[22:26] = struct.pack("<I", crc32(page))
        out += page
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

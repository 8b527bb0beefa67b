#!/usr/bin/env python3
"""Values that hold line ends, tabs, quotes, backslashes and other control
bytes, through the console host and back: set with settag on one file, the
`tags` answer of one box must be one line per key that reads back (here, by a
decoder of this script's own) as the values set, and fed as settag lines to a
box on another file it must make that file answer the very same lines.

Usage: tags_round_trip.py --plimsa EXE [--emulator PROGRAM] --plugins DIR --fixtures DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Keys in the order `tags` answers them (sorted).
VALUES = [
    ("ALBUM", ["CR\ronly"]),
    ("ARTIST", ["x\ns: title Forged", "second\tartist"]),
    ("COMMENT", ["start\x01middle\x1fend\x7f"]),
    ("COMPOSER", ["\\n is no line end, \\x41 no A, \\\" no quote"]),
    ("CONDUCTOR", ["C:\\Music\\new\\track.mp3"]),
    ("LYRICS", ["Verse one\nline two\r\nline three\n\nChorus: \"la\"\n"]),
    ("TITLE", ['Tab\there, "quoted", back\\slash']),
]
FILES = ["tone.flac", "tone.mp3"]  # no tags of their own


def quote(text):
    """The command language's quoted form of `text`, written here anew."""
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


ESCAPE = re.compile(r'\\(["\\nrt]|x[0-9a-fA-F]{2})')
WORD = re.compile(r'"((?:[^"\\]|\\.)*)"|(\S+)')


def unescape(m):
    e = m.group(1)
    return {"n": "\n", "r": "\r", "t": "\t"}.get(e, chr(int(e[1:], 16)) if e[0] == "x" else e)


def words(text):
    return [ESCAPE.sub(unescape, q) if q is not None else bare for q, bare in WORD.findall(text)]


def run(args, scratch, script):
    cmd = ([args.emulator] if args.emulator else []) + [args.plimsa, "--plugins", args.plugins, "--path", scratch, "-"]
    r = subprocess.run(cmd, input=script.encode(), cwd=scratch, capture_output=True, timeout=120)
    return r.stdout.decode("utf-8").replace("\r\n", "\n"), r.stderr.decode("utf-8", "replace"), r.returncode


def check(args, scratch, audio):
    problems = []
    name, ext = os.path.splitext(audio)
    first, second = "first" + ext, "second" + ext
    for copy in (first, second):
        shutil.copyfile(os.path.join(args.fixtures, audio), os.path.join(scratch, copy))

    sets = "".join(f"s settag {key} {' '.join(quote(v) for v in values)}\n" for key, values in VALUES)
    out, err, code = run(args, scratch, f"new s sonomark\ns read {first}\n{sets}s tags\n")
    if err or code != 0:
        problems.append(f"the sets ended with {code}: {err!r}")
    lines = out.split("\n")[:-1]
    want = [f"s: tag {key}" for key, _ in VALUES] + ["s: tags done"]
    if [" ".join(line.split(" ")[:3]) for line in lines] != want:
        problems.append(f"the answer is not one line per key:\n{out}")
    for line, (key, values) in zip(lines, VALUES):
        got = words(line)[3:]
        if got != values:
            problems.append(f"{key} reads back as {got!r}, set {values!r}, printed {line!r}")

    # The answer, fed as it is to another box on another file.
    feed = "".join("t settag " + line[len("s: tag "):] + "\n" for line in lines if line.startswith("s: tag "))
    out2, err2, code2 = run(args, scratch, f"new t sonomark\nt read {second}\n{feed}free t\n"
                                           f"new s sonomark\ns read {second}\ns tags\n")
    if err2 or code2 != 0:
        problems.append(f"the settag lines ended with {code2}: {err2!r}")
    if out2 != out:
        problems.append(f"the second file answers\n{out2}where the first answered\n{out}")
    if ext == ".flac":
        # What the file holds, without the host: Xiph comments are KEY=value in UTF-8.
        with open(os.path.join(scratch, second), "rb") as f:
            held = f.read()
        for key, values in VALUES:
            for v in values:
                if (key + "=" + v).encode() not in held:
                    problems.append(f"{second} does not hold {key}={v!r}")
    return [f"{audio}: {p}" for p in problems]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plimsa", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="sonomark-round-trip-")
    try:
        problems = [p for audio in FILES for p in check(args, scratch, audio)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("tags_round_trip:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

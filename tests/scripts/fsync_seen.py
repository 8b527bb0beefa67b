#!/usr/bin/env python3
"""The syncs a set asks of the system itself, seen by strace around the
console host: a durable set makes at least one fsync (or fdatasync), one
with durable at 0 makes none, and `durable 1` given while a file is open
holds for that file's next set. Counting our own calls would not see a
sync() that never reaches the system."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SYNC = re.compile(r"\b(fsync|fdatasync)\(")

# (what, commands after the box is made, whether the set must sync)
CASES = [
    ("durable by default", ["s read song.flac", 's title "ab"'], True),
    ("durable 0", ["s durable 0", "s read song.flac", 's title "ab"'], False),
    ("durable 1 while the file is open",
     ["s durable 0", "s read song.flac", "s durable 1", "s get durable", 's title "ab"'], True),
]


def syncs_of(args, commands):
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(os.path.join(args.fixtures, "tagged.flac"), os.path.join(scratch, "song.flac"))
        log = os.path.join(scratch, "strace.log")
        script = "\n".join(["new s sonomark"] + commands) + "\n"
        cmd = ["strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", log,
               args.plimsa, "--plugins", args.plugins, "--path", scratch, "-"]
        # The leak checker cannot run under ptrace; the sanitizer build's other tests keep it.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(o for o in [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"] if o)
        run = subprocess.run(cmd, input=script.encode(), cwd=scratch, capture_output=True, timeout=120, env=env)
        out = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
        if run.returncode != 0:
            raise SystemExit(f"plimsa under strace failed ({run.returncode}):\n{out}")
        with open(log, encoding="utf-8", errors="replace") as f:
            calls = [line for line in f if SYNC.search(line) and "resumed" not in line]
        return len(calls), out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plimsa", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    if not shutil.which("strace"):
        print("skipped: strace is not installed (Debian package strace)")
        return SKIP
    probe = subprocess.run(["strace", "-qq", "-e", "trace=none", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: strace cannot trace here: " + probe.stderr.decode(errors="replace").strip())
        return SKIP
    failed = False
    for what, commands, must_sync in CASES:
        count, out = syncs_of(args, commands)
        ok = count > 0 if must_sync else count == 0
        print(f"{'ok' if ok else 'FAILED'}: {what}: {count} sync call(s), expected {'some' if must_sync else 'none'}")
        if "get durable" in " ".join(commands) and "durable 1" not in out:
            print(f"FAILED: {what}: get durable did not print 1:\n{out}")
            ok = False
        failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

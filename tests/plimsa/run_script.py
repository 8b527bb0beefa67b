#!/usr/bin/env python3
"""Runs one console-host script against scratch copies of the fixtures and
compares its stdout, stderr and exit status with the files beside it:
NAME.plimsa, NAME.stdout, NAME.stderr, NAME.status (a missing file means
empty output and status 0).

Lines of the form '#@ copy SRC DST' or '#@ mkdir DIR' prepare the scratch
folder before the run; any other '#@ ' line stops the runner. To the console
host they are comments. The scratch folder's path is written @DIR@ in expected output,
whichever form the host shows it in (POSIX, or C:/ and C:\\ under Wine).
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile


def prepare(script_lines, scratch, fixtures):
    for line in script_lines:
        if not line.startswith("#@ "):
            continue
        words = line[3:].split()
        if words[0] == "copy":
            shutil.copyfile(os.path.join(fixtures, words[1]), os.path.join(scratch, words[2]))
        elif words[0] == "mkdir":
            os.makedirs(os.path.join(scratch, words[1]), exist_ok=True)
        else:
            sys.exit(f"run_script: unknown directive: {line}")


def windows_forms(path):
    """The drive-letter forms Wine gives a POSIX path."""
    forms = []
    for drive in "ZC":
        win = drive + ":" + path
        forms += [win, win.replace("/", "\\")]
    return forms


def normalise(text, scratch):
    out = []
    for line in text.replace("\r\n", "\n").split("\n"):
        for form in windows_forms(scratch) + [scratch]:
            if form in line:
                head, _, tail = line.partition(form)
                # A native Windows path continues with backslashes.
                line = head + "@DIR@" + tail.replace("\\", "/")
                break
        out.append(line)
    return "\n".join(out)


def expected(base, suffix, default=""):
    path = base + suffix
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plimsa", required=True, help="console host executable")
    ap.add_argument("--emulator", default="", help="program to run it under (Wine)")
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--update", action="store_true", help="write the expected files instead")
    ap.add_argument("script")
    args = ap.parse_args()

    base = args.script[: -len(".plimsa")]
    with open(args.script, encoding="utf-8") as f:
        script = f.read()

    scratch = tempfile.mkdtemp(prefix="sonomark-" + os.path.basename(base) + "-")
    try:
        for name in os.listdir(args.fixtures):
            src = os.path.join(args.fixtures, name)
            if os.path.isfile(src):
                shutil.copyfile(src, os.path.join(scratch, name))
        prepare(script.splitlines(), scratch, args.fixtures)
        cmd = ([args.emulator] if args.emulator else []) + [
            args.plimsa, "--plugins", args.plugins, "--path", scratch, "-"]
        run = subprocess.run(cmd, input=script.encode(), cwd=scratch, capture_output=True, timeout=120)
        got = {
            ".stdout": normalise(run.stdout.decode("utf-8", "replace"), scratch),
            ".stderr": normalise(run.stderr.decode("utf-8", "replace"), scratch),
            ".status": f"{run.returncode}\n",
        }
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if args.update:
        for suffix, text in got.items():
            if suffix == ".status" and text == "0\n":
                continue
            with open(base + suffix, "w", encoding="utf-8") as f:
                f.write(text)
        return 0

    failed = False
    for suffix, text in got.items():
        want = expected(base, suffix, "0\n" if suffix == ".status" else "")
        if text != want:
            failed = True
            print(f"{os.path.basename(base)}{suffix} differs:")
            sys.stdout.writelines(difflib.unified_diff(
                want.splitlines(True), text.splitlines(True), "expected", "actual"))
            print()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

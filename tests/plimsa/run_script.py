#!/usr/bin/env python3
"""Runs one console-host script against scratch copies of the fixtures and
compares its stdout, stderr and exit status with the files beside it:
NAME.plimsa, NAME.stdout, NAME.stderr, NAME.status (a missing file means
empty output and status 0).

Lines of the form '#@ copy SRC DST' or '#@ mkdir DIR' prepare the scratch
folder before the run (words as in a POSIX shell, so "disc 1" is one);
'#@ option ARG...' adds arguments to the host's command line;
'#@ posix-only' skips the script on Windows (exit status 77). Any other '#@ '
line stops the runner. To the console host they are comments.

The script runs from standard input in the scratch folder, which is also on
the search path unless --no-search-path is given. The scratch folder's path is
written @DIR@ in the script, where it is replaced before the run, and in
expected output, whichever form the host shows it in (POSIX, or C:/ and C:\\
under Wine).
"""
import argparse
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


SKIPPED = 77


def directives(script_lines):
    for line in script_lines:
        if line.startswith("#@ "):
            yield line, shlex.split(line[3:])


def prepare(script_lines, scratch, fixtures, platform):
    for line, words in directives(script_lines):
        if words[0] == "copy":
            shutil.copyfile(os.path.join(fixtures, words[1]), os.path.join(scratch, words[2]))
        elif words[0] == "mkdir":
            os.makedirs(os.path.join(scratch, words[1]), exist_ok=True)
        elif words[0] == "option":
            pass  # see options()
        elif words[0] == "posix-only":
            if platform == "windows":
                print("run_script: skipped: the script is for POSIX only")
                sys.exit(SKIPPED)
        else:
            sys.exit(f"run_script: unknown directive: {line}")


def options(script_lines):
    return [arg for _, words in directives(script_lines) if words[0] == "option" for arg in words[1:]]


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
    ap.add_argument("--fixtures", required=True, help="folder whose files each run gets a copy of")
    ap.add_argument("--platform", choices=["posix", "windows"], default="posix", help="what plimsa was built for")
    ap.add_argument("--no-search-path", action="store_true", help="leave the scratch folder off the search path")
    ap.add_argument("--update", action="store_true", help="write the expected files instead")
    ap.add_argument("script")
    args = ap.parse_args()

    base = args.script[: -len(".plimsa")]
    # Bytes, passed on as they are: a script may hold bytes that are not text.
    with open(args.script, "rb") as f:
        script = f.read()
    script_lines = script.decode("utf-8", "surrogateescape").splitlines()

    scratch = tempfile.mkdtemp(prefix="sonomark-" + os.path.basename(base) + "-")
    try:
        for name in os.listdir(args.fixtures):
            src = os.path.join(args.fixtures, name)
            if os.path.isfile(src):
                shutil.copyfile(src, os.path.join(scratch, name))
        prepare(script_lines, scratch, args.fixtures, args.platform)
        search = [] if args.no_search_path else ["--path", scratch]
        cmd = ([args.emulator] if args.emulator else []) + [
            args.plimsa, "--plugins", args.plugins] + search + options(script_lines) + ["-"]
        commands = script.replace(b"@DIR@", os.fsencode(scratch))
        run = subprocess.run(cmd, input=commands, cwd=scratch, capture_output=True, timeout=120)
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

#!/usr/bin/env python3
"""Types non-ASCII text at the plimsa prompt in a terminal (a pseudo-terminal
that sends UTF-8, in the locale given, C.UTF-8 by default) and reads the
value back from the file with a second run from standard input: what was
typed must be what the file holds. Also checks that the prompt's own answer
shows the text as typed, and, natively, that a line holding a byte that is
no UTF-8 is refused whole with a message (its title is not set) and makes
the exit status 1.

Usage: prompt_pty.py --plimsa EXE [--emulator PROGRAM] --plugins DIR --fixture FILE [--locale NAME]
"""
import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import time

TEXT = "Grüße ✓ é🎵 日本"
# Wine's console turns a typed character past U+FFFF into two U+FFFD before
# any program reads it, so under Wine the text stays within the BMP.
TEXT_BMP = "Grüße ✓ é ü 日本"
PROMPT = b"plimsa>"  # a console under Wine draws the blank after it as a cursor move
REFUSED = b"plimsa: the line typed is not UTF-8 text; nothing was run"
TITLE = "Grüße 日本"  # the fixture's


def shown(seen):
    """What the terminal shows, without its control sequences (a console
    under Wine may draw each character on its own)."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", seen)


def read_until(fd, wanted, seen):
    """Reads the terminal until `wanted` has appeared once more than in `seen`."""
    count = shown(seen).count(wanted) + 1
    while shown(seen).count(wanted) < count:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the child closed the terminal
            chunk = b""
        if not chunk:
            sys.exit(f"prompt_pty: the terminal closed before {wanted!r}; it showed:\n{seen!r}")
        seen += chunk
    return seen


def wait_for_raw_mode(fd):
    """Wine's console takes Enter only once it has put the terminal in raw
    mode, which may come after it drew the prompt; earlier a typed line
    would arrive through the terminal's own line editing."""
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        time.sleep(0.01)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plimsa", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--locale", default="C.UTF-8", help="LANG and LC_ALL of the prompt's run")
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="sonomark-prompt-")
    try:
        shutil.copyfile(args.fixture, os.path.join(scratch, "song.mp3"))
        program = [os.path.abspath(args.emulator)] if args.emulator else []
        program.append(os.path.abspath(args.plimsa))
        cmd = program + ["--plugins", os.path.abspath(args.plugins), "--path", scratch]
        env = dict(os.environ, LANG=args.locale, LC_ALL=args.locale, TERM="xterm")
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(scratch)
                os.execvpe(cmd[0], cmd, env)
            finally:
                os._exit(127)
        text = TEXT_BMP if args.emulator else TEXT
        seen = b""
        lines = [b"new s sonomark", b"s read song.mp3", f's comment "{text}"'.encode(), b"s get comment"]
        # Wine's console reads a byte that is no UTF-8 before plimsa does.
        bad = not args.emulator
        if bad:
            lines.append(b's title "caf\xe9 \xff"')
        for line in lines + [b"quit"]:
            seen = read_until(fd, PROMPT, seen)
            if args.emulator:
                wait_for_raw_mode(fd)
            os.write(fd, line + b"\r")
        # Not read to its end: under Wine, processes that outlive plimsa hold the terminal.
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        failed = False
        if os.waitstatus_to_exitcode(status) != (1 if bad else 0):
            print(f"prompt_pty: the prompt session ended with {os.waitstatus_to_exitcode(status)}")
            failed = True
        if bad and REFUSED not in shown(seen):
            print(f"prompt_pty: the prompt did not refuse the line that is no UTF-8; it showed:\n{shown(seen)!r}")
            failed = True
        answer = f's: comment "{text}"'.encode()
        if answer not in shown(seen):
            print(f"prompt_pty: the prompt did not show {answer!r}; it showed:\n{shown(seen)!r}")
            failed = True

        check = "new s sonomark\ns read song.mp3\ns get comment\ns get title\n"
        run = subprocess.run(cmd + ["-"], input=check.encode(), cwd=scratch, capture_output=True, timeout=120)
        got = run.stdout.replace(b"\r\n", b"\n").decode("utf-8", "backslashreplace")
        if got != f's: comment "{text}"\ns: title "{TITLE}"\n':
            print(f"prompt_pty: the file holds {got!r}, typed {text!r}; stderr: {run.stderr!r}")
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

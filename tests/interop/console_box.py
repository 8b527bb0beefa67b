"""Drives sonomark boxes through the console host: a generated script goes to
its standard input, the boxes' answers come back parsed from standard output.
File names are handed over in the host's own form, so under Wine a box gets
a Windows name (UTF-16 inside the host)."""
import os
import subprocess


def quote(text):
    """One symbol whatever it holds: the console's double-quoted form."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def parse_atoms(text):
    """Atoms of one output line, as text: quoted symbols unescaped (\\" \\\\ \\n
    \\r \\t \\xHH), bare words as printed."""
    atoms, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
        elif text[i] == '"':
            word, i = [], i + 1
            while text[i] != '"':
                if text[i] == "\\" and text[i + 1] in '"\\nrt':
                    i += 1
                    word.append({"n": "\n", "r": "\r", "t": "\t"}.get(text[i], text[i]))
                elif text[i] == "\\" and text[i + 1] == "x":  # a control byte, \xHH
                    word.append(chr(int(text[i + 2:i + 4], 16)))
                    i += 3
                else:
                    word.append(text[i])
                i += 1
            atoms.append("".join(word))
            i += 1
        else:
            end = text.find(" ", i)
            end = len(text) if end < 0 else end
            atoms.append(text[i:end])
            i = end
    return atoms


class Console:
    def __init__(self, plimsa, emulator, plugins, platform):
        self.plimsa, self.emulator, self.plugins = plimsa, emulator, plugins
        self.windows = platform == "windows"

    def host_path(self, path):
        """An absolute name as the host's platform writes it (Wine's Z: drive
        is the POSIX root)."""
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def run(self, lines, cwd):
        """Runs the script; returns (answers, stderr lines, exit status) where
        answers maps each box name to its (selector, atoms) in order."""
        cmd = ([self.emulator] if self.emulator else []) + [self.plimsa, "--plugins", self.plugins, "-"]
        script = ("\n".join(lines) + "\n").encode("utf-8")
        run = subprocess.run(cmd, input=script, cwd=cwd, capture_output=True, timeout=600)
        answers = {}
        for line in run.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines():
            box, sep, rest = line.partition(": ")
            if not sep:
                continue
            atoms = parse_atoms(rest)
            answers.setdefault(box, []).append((atoms[0], atoms[1:]))
        err = run.stderr.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
        return answers, err, run.returncode

    def has_message(self, message, fixture, cwd):
        """Whether the box knows MESSAGE (the host names an unknown one)."""
        _, err, _ = self.run(["new p sonomark", f"p read {quote(self.host_path(fixture))}", f"p {message}"], cwd)
        return not any(f"unknown message: {message}" in e for e in err)


class BoxRead:
    """What one box read from one file: its keys and its pictures, each
    picture's bytes fetched into a file beside the audio."""

    def __init__(self):
        self.tags, self.pictures, self.errors = {}, [], []


def read_script(console, box, path, pictures, picture_dir):
    """Lines that open PATH in BOX and ask for every key and, unless PICTURES
    is None, the list of pictures and the bytes of the first PICTURES of them
    (into PICTURE_DIR, under a name that is not ASCII)."""
    lines = [f"new {box} sonomark", f"{box} read {quote(console.host_path(path))}", f"{box} tags"]
    if pictures is not None:
        lines.append(f"{box} pictures")
        for n in range(pictures):
            out = os.path.join(picture_dir, f"{box}-{n}-bild-ü.bin")
            lines.append(f"{box} getpicture {n} {quote(console.host_path(out))}")
    return lines


def parse_read(answers, box, picture_dir):
    """The BoxRead for BOX from the console's answers."""
    got = BoxRead()
    count = None
    for selector, atoms in answers.get(box, []):
        if selector == "tag":
            got.tags[atoms[0]] = atoms[1:]
        elif selector == "pictures":
            count = int(atoms[0])
        elif selector == "picture" and count is not None:
            index = int(atoms[0])
            entry = {"mime": atoms[1], "type": int(atoms[2]), "description": atoms[3], "size": int(atoms[4])}
            if index < len(got.pictures):
                # The answer of getpicture: the bytes are in the file now.
                if entry != got.pictures[index]:
                    got.errors.append(f"getpicture {index} answered {entry}, pictures said {got.pictures[index]}")
                out = os.path.join(picture_dir, f"{box}-{index}-bild-ü.bin")
                if not os.path.exists(out):
                    got.errors.append(f"getpicture {index} answered, but wrote no {out}")
                    continue
                with open(out, "rb") as f:
                    got.pictures[index]["data"] = f.read()
            else:
                got.pictures.append(entry)
    if count is not None and count != len(got.pictures):
        got.errors.append(f"pictures said {count}, then listed {len(got.pictures)}")
    return got

#!/usr/bin/env python3
"""Interop of the sonomark box with other tag tools, per format family.

We read theirs: mutagen, ffmpeg, kid3-cli and exiftool write the seven keys
(text that is not ASCII among them) and a cover picture into a scratch copy
of a fixture; one box per file must read the same values, the same picture
(MIME type, picture type, description, size) and, through getpicture, the
same bytes.

They read ours: a box sets the seven keys and a picture; mutagen, ffprobe
(with ffmpeg copying the attached picture stream out), kid3-cli and exiftool
must read them back, bytes compared; oggz-validate checks the Ogg streams.
Then the box clears the pictures, and the readers must find none and the
keys as they were. Two MP3s made as other programs tag them (ID3v2.3 alone,
ID3v2.3 with ID3v1) go through the same, and after every set of the box
(its tagtypes) and after each round (mutagen's version, the ID3v1 bytes)
must hold the tags they held, in their version.

Audio and picture file names are not ASCII, so a Windows build gets them as
UTF-16. Prints one line per tool, family and direction; exits 1 if any
fails. Picture checks run only when the box knows the pictures message.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

TOOLS = ("ffmpeg", "ffprobe", "kid3-cli", "exiftool", "oggz-validate")

try:
    import mutagen_side
except ImportError as e:
    sys.exit(f"interop: mutagen is missing for {sys.executable} ({e}); install python3-mutagen "
             "(tools/setup.sh test), or point CMake's Python3_EXECUTABLE at an interpreter that has it")
import other_tools
from console_box import Console, parse_read, quote, read_script

VALUES = {
    "TITLE": "Grüße 日本 🎵",
    "ARTIST": "Björk Guðmundsdóttir",
    "ALBUM": 'Ünïcödé "Live"',
    "COMMENT": "naïve café, ½ €",
    "GENRE": "Jazz",
    "DATE": "2021",
    "TRACKNUMBER": "3",
}
# Named like the image file: ffmpeg takes an APE picture's format from its
# description read as a file name, as APE taggers write it.
DESCRIPTIONS = {"png": "Vorderseite – ü.png", "jpeg": "Vorderseite – ü.jpg"}
FRONT_COVER = 3
BACK_COVER = 4

ALL_FIELDS = ("mime", "type", "description")
# An APE item holds the description and, in its name, the type; no MIME.
APE_FIELDS = ("type", "description")


class Family:
    """One format family: a fixture, mutagen's names for it, the picture
    fields the format stores, and which image it is given."""

    def __init__(self, label, fixture, style, picture_fields=ALL_FIELDS, image="png",
                 folder="fixtures", box_fields=None, form=None):
        self.label, self.fixture, self.style, self.folder = label, fixture, style, folder
        # The ID3 tags the file holds before and after every set of ours.
        self.form = form
        self.ext = os.path.splitext(fixture)[1]
        self.picture_fields, self.image = picture_fields, image
        # The box answers more than some formats store: it names a MIME type
        # from the bytes, and an MP4 cover is a front cover.
        self.box_fields = box_fields or picture_fields


FAMILIES = [
    Family("mp3", "tone.mp3", "id3"),
    Family("flac", "tone.flac", "flac", image="jpeg"),
    Family("ogg", "tone.ogg", "vorbis"),
    # 5.5 KB: kid3-cli reads and writes Ogg Vorbis only from about 4 KB up.
    Family("ogg-long", "bell.ogg", "vorbis", image="jpeg", folder="samples"),
    Family("opus", "tone.opus", "vorbis", image="jpeg"),
    # covr holds the image format and nothing else.
    Family("m4a", "tone.m4a", "mp4", picture_fields=("mime",), box_fields=("mime", "type")),
    Family("wav", "tone.wav", "id3", image="jpeg"),
    Family("aiff", "tone.aiff", "id3"),
    Family("mpc", "tone.mpc", "ape", picture_fields=APE_FIELDS, box_fields=ALL_FIELDS, image="jpeg"),
    Family("wv", "tone.wv", "ape", picture_fields=APE_FIELDS, box_fields=ALL_FIELDS),
    Family("wma", "tone.wma", "asf", image="jpeg"),
]
# Files as other programs tag them, which a set must leave in their form:
# ID3v2.3 alone (lame --id3v2-only), and ID3v2.3 with ID3v1 (lame --add-id3v2).
FORM_FAMILIES = [
    Family("mp3-2.3", "tagged.mp3", "id3", form="ID3v2.3"),
    Family("mp3-2.3+1", "padded-v1.mp3", "id3", image="jpeg", form="ID3v2.3 ID3v1"),
]

# We read theirs. A row's absence means the tool writes the family; a whole
# family it cannot write, a picture it cannot attach, or keys it stores
# where no other reader looks, are said here with the reason.
KID3_SHORT_OGG = ("kid3-cli's Ogg Vorbis handler fails on a file under about 4 KB, whoever made it "
                  "(oggenc's own 1 s tone too): it shows no tag and a set fails 'No such file or directory'")
THEIRS_NOT_APPLICABLE = {
    ("ffmpeg", "mpc"): "ffmpeg has no Musepack muxer",
    ("kid3-cli", "ogg"): KID3_SHORT_OGG,
    **{("exiftool", f.label): "exiftool writes no tags into this format"
       for f in FAMILIES if f.label != "m4a"},
}
THEIRS_NO_PICTURE = {
    ("ffmpeg", "ogg"): "ffmpeg's Ogg muxer takes no picture stream",
    ("ffmpeg", "ogg-long"): "ffmpeg's Ogg muxer takes no picture stream",
    ("ffmpeg", "opus"): "ffmpeg's Ogg muxer takes no picture stream",
    ("ffmpeg", "wav"): "ffmpeg's WAV muxer holds one stream",
    ("ffmpeg", "wv"): "ffmpeg's WavPack muxer holds one stream",
    ("ffmpeg", "wma"): "ffmpeg's ASF muxer writes the image as a video stream, not as WM/Picture (mutagen finds none)",
}
THEIRS_KEYS_ELSEWHERE = {
    ("ffmpeg", "wma"): {"COMMENT": "ffmpeg writes it as an extended attribute 'Description', not the content description",
                        "DATE": "ffmpeg writes it as an attribute 'date', not WM/Year"},
}

# Each takes a list of at most one picture, with its image file.
WRITERS = {
    "mutagen": lambda fam, path, pics, image: mutagen_side.write(fam.style, path, VALUES, pics),
    "ffmpeg": lambda fam, path, pics, image: other_tools.ffmpeg_write(path, VALUES, pics[:1] and pics[0], image),
    "kid3-cli": lambda fam, path, pics, image: other_tools.kid3_write(path, VALUES, pics[:1] and pics[0], image),
    "exiftool": lambda fam, path, pics, image: other_tools.exiftool_write(path, VALUES, pics[:1] and pics[0], image),
}

# They read ours.
READERS = {
    "mutagen": lambda fam, path, scratch: mutagen_side.read(fam.style, path),
    "ffprobe": lambda fam, path, scratch: other_tools.ffprobe_read(path, scratch),
    "kid3-cli": lambda fam, path, scratch: other_tools.kid3_read(path, scratch),
    "exiftool": lambda fam, path, scratch: other_tools.exiftool_read(path, scratch),
}
# What a reader shows of a picture, where that is less than the format holds.
OURS_PICTURE_FIELDS = {
    "kid3-cli": ("type", "description"),
    ("exiftool", "m4a"): (),
}
OURS_NOT_APPLICABLE = {
    ("kid3-cli", "ogg"): KID3_SHORT_OGG,
    ("exiftool", "mpc"): "exiftool does not know Musepack files",
    ("exiftool", "wv"): "exiftool reads no APE tag in WavPack (it shows the RIFF header only)",
}
OURS_NO_PICTURE = {
    ("exiftool", "wav"): "exiftool reads no ID3 chunk in a WAV",
}
OURS_KEYS_ELSEWHERE = {
    ("exiftool", "wma"): {"TITLE": "exiftool decodes ASF text one UTF-16 unit at a time, so a character outside "
                                   "the BMP comes out as two invalid halves (in mutagen's files alike)"},
    ("exiftool", "wav"): {"TRACKNUMBER": "exiftool reads no ID3 chunk in a WAV, and shows no track from its INFO chunk"},
    **{("exiftool", label): {"TITLE": "exiftool decodes ID3v2.3's UTF-16 one unit at a time, so a character outside "
                                      "the BMP comes out as two invalid halves (in mutagen's 2.3 files alike)"}
       for label in ("mp3-2.3", "mp3-2.3+1")},
}


def png_bytes():
    """An 8x8 RGB PNG, made here byte by byte."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((255, 32 * x, 0)) * 8 for x in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_images(scratch):
    """The two cover images, under names that are not ASCII."""
    images = {}
    png = os.path.join(scratch, "umschlag-ü.png")
    with open(png, "wb") as f:
        f.write(png_bytes())
    jpeg = os.path.join(scratch, "umschlag-ü.jpg")
    other_tools.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:s=8x8",
                     "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2", jpeg])
    for kind, path, mime in (("png", png, "image/png"), ("jpeg", jpeg, "image/jpeg")):
        with open(path, "rb") as f:
            images[kind] = ({"mime": mime, "type": FRONT_COVER, "description": DESCRIPTIONS[kind], "data": f.read()},
                            path)
    return images


def compare_keys(got, skip):
    """Differences in the seven keys between GOT (key -> values) and VALUES."""
    bad = []
    for key, value in VALUES.items():
        if key not in skip and got.get(key) != [value]:
            bad.append(f"{key} {got.get(key)!r} != {[value]!r}")
    return bad


def as_held(fam, pics):
    """PICS as FAM's format keeps them: an MP4 cover is a front cover with no
    description."""
    held = []
    for pic in pics:
        if "type" not in fam.picture_fields:
            pic = dict(pic, type=FRONT_COVER)
        if "description" not in fam.picture_fields:
            pic = dict(pic, description="")
        held.append(pic)
    return held


def compare_pictures(got, want, fields, who):
    """Differences between the pictures GOT and the list WANT, in any order
    (formats keep their own), in the bytes and in FIELDS."""
    if len(got) != len(want):
        return [f"{who}: {len(got)} pictures, expected {len(want)}"]
    bad = []
    by_bytes = lambda p: p.get("data") or b""
    for g, w in zip(sorted(got, key=by_bytes), sorted(want, key=by_bytes)):
        for field in fields:
            if g.get(field) != w[field]:
                bad.append(f"{who}: picture {field} {g.get(field)!r} != {w[field]!r}")
        if "size" in g and g["size"] != len(w["data"]):
            bad.append(f"{who}: picture size {g['size']} != {len(w['data'])}")
        if g.get("data") != w["data"]:
            bad.append(f"{who}: picture bytes differ ({len(g.get('data') or b'')} bytes, expected {len(w['data'])})")
    return bad


class Report:
    def __init__(self):
        self.rows, self.failed = [], False

    def add(self, tool, family, direction, problems, notes=()):
        if problems:
            self.failed = True
            result = "FAIL: " + "; ".join(problems)
        else:
            result = "pass" + ("" if not notes else " (" + "; ".join(notes) + ")")
        self.rows.append((tool, family, direction, result))

    def skip(self, tool, family, direction, why):
        self.rows.append((tool, family, direction, "n/a: " + why))

    def print(self):
        for row in self.rows:
            print("{:<9} {:<8} {:<15} {}".format(*row))


def we_read_theirs(console, scratch, images, with_pictures, report):
    cases = []
    for tool, writer in WRITERS.items():
        for fam in FAMILIES:
            if (tool, fam.label) in THEIRS_NOT_APPLICABLE:
                report.skip(tool, fam.label, "we read theirs", THEIRS_NOT_APPLICABLE[(tool, fam.label)])
                continue
            path = os.path.join(scratch, f"theirs-{tool}-{fam.label}-Grüße{fam.ext}")
            shutil.copyfile(os.path.join(console.folders[fam.folder], fam.fixture), path)
            pic, pic_path = images[fam.image]
            pics = [] if (tool, fam.label) in THEIRS_NO_PICTURE else [pic]
            try:
                writer(fam, path, pics, pic_path)
            except (RuntimeError, ValueError, OSError) as e:
                report.add(tool, fam.label, "we read theirs", [f"{tool} could not write: {e}"])
                continue
            cases.append((tool, fam, path, pics, "we read theirs"))
    if with_pictures:
        # A front and a back cover: count, order and getpicture past index 0.
        for fam in FAMILIES:
            path = os.path.join(scratch, f"theirs-two-{fam.label}-Grüße{fam.ext}")
            shutil.copyfile(os.path.join(console.folders[fam.folder], fam.fixture), path)
            pics = [images[fam.image][0], back_cover(images, fam)[0]]
            mutagen_side.write(fam.style, path, VALUES, pics)
            cases.append(("mutagen", fam, path, pics, "we read 2 pics"))

    lines = []
    for n, (tool, fam, path, pics, _) in enumerate(cases):
        lines += read_script(console, f"b{n}", path, len(pics) if with_pictures else None, scratch)
    answers, err, status = console.run(lines, scratch)
    for n, (tool, fam, path, pics, direction) in enumerate(cases):
        got = parse_read(answers, f"b{n}", scratch)
        skip = THEIRS_KEYS_ELSEWHERE.get((tool, fam.label), {})
        problems = compare_keys(got.tags, skip) + got.errors
        notes = [f"{k} not compared: {why}" for k, why in skip.items()]
        if not with_pictures:
            notes.append("pictures not run: the box has no pictures message")
        else:
            problems += compare_pictures(got.pictures, as_held(fam, pics), fam.box_fields, "box")
            if (tool, fam.label) in THEIRS_NO_PICTURE:
                notes.append("no picture: " + THEIRS_NO_PICTURE[(tool, fam.label)])
        report.add(tool, fam.label, direction, problems, notes)
    if err or status:
        report.add("console", "all", "we read theirs", [f"exit {status}"] + err)


def back_cover(images, fam):
    """The other image than FAM's front cover, as a back cover."""
    pic, path = images["jpeg" if fam.image == "png" else "png"]
    return dict(pic, type=BACK_COVER, description="Rückseite"), path


def we_write(console, scratch, images, families, covers, tag):
    """Our box sets every key and the pictures COVERS(fam) gives, [(picture,
    image file)], into a copy of each of FAMILIES' fixtures. Returns {label:
    (path, pictures as the format holds them)} and the console's complaints."""
    files, lines, boxes = {}, [], {}
    for n, fam in enumerate(families):
        path = os.path.join(scratch, f"ours-{tag}-{fam.label}-Grüße{fam.ext}")
        shutil.copyfile(os.path.join(console.folders[fam.folder], fam.fixture), path)
        box = boxes[fam.label] = f"w{n}"
        # A file that has a form to keep is asked for its tags after each set.
        after = [f"{box} get tagtypes"] if fam.form else []
        lines += [f"new {box} sonomark", f"{box} read {quote(console.host_path(path))}"] + after
        for key, value in VALUES.items():
            lines += [f"{box} settag {key} {quote(value)}"] + after
        pics = as_held(fam, [pic for pic, _ in covers(fam)])
        for pic, (_, image) in zip(pics, covers(fam)):
            # Given as the format holds it: a description it cannot hold is refused.
            lines.append(f"{box} setpicture {quote(console.host_path(image))} {pic['type']} {quote(pic['description'])}")
            lines += after
        files[fam.label] = (path, pics)
    answers, err, status = console.run(lines, scratch)
    complaints = ([f"exit {status}"] if status else []) + err
    for fam in families:
        if fam.form:
            complaints += form_complaints(fam, answers.get(boxes[fam.label], []), len(VALUES) + len(covers(fam)))
    return files, complaints


def form_complaints(fam, answers, sets):
    """What differs from FAM's form in a box's tagtypes answers, one after
    the open and one after each of its SETS sets."""
    shown = [" ".join(atoms) for selector, atoms in answers if selector == "tagtypes"]
    if len(shown) != sets + 1:
        return [f"{fam.label}: {len(shown)} tagtypes answers, expected {sets + 1}"]
    return [f"{fam.label}: tagtypes {got!r} after set {n}, expected {fam.form!r}"
            for n, got in enumerate(shown) if got != fam.form]


def check_form(files, direction, report):
    """The ID3 tags each form family's file holds, as mutagen and the bytes
    show them: the version and the ID3v1 tag as they were."""
    for fam in FORM_FAMILIES:
        if fam.label in files:
            got = mutagen_side.id3_form(files[fam.label][0])
            report.add("mutagen", fam.label, direction + ", form",
                       [] if got == fam.form else [f"tags {got!r}, expected {fam.form!r}"])


def we_clear(console, scratch, files):
    """Our box removes every picture from each file it wrote."""
    lines = []
    for n, (path, _) in enumerate(files.values()):
        lines += [f"new c{n} sonomark", f"c{n} read {quote(console.host_path(path))}", f"c{n} clearpictures"]
    _, err, status = console.run(lines, scratch)
    return ([f"exit {status}"] if status else []) + err


def check_readers(files, direction, pictures_note, scratch, report, readers=READERS):
    """Every reader on every file of FILES ({label: (path, pictures)}): the
    seven keys, and the pictures unless PICTURES_NOTE says why not; then
    oggz-validate on the Ogg files."""
    for tool, reader in readers.items():
        for fam in FAMILIES + FORM_FAMILIES:
            if fam.label not in files:
                continue
            if (tool, fam.label) in OURS_NOT_APPLICABLE:
                report.skip(tool, fam.label, direction, OURS_NOT_APPLICABLE[(tool, fam.label)])
                continue
            path, pic = files[fam.label]
            try:
                keys, pictures = reader(fam, path, scratch)
            except (RuntimeError, ValueError, OSError, KeyError) as e:
                report.add(tool, fam.label, direction, [f"{tool} could not read: {e}"])
                continue
            skip = OURS_KEYS_ELSEWHERE.get((tool, fam.label), {})
            problems = compare_keys(keys, skip)
            notes = [f"{k} not compared: {why}" for k, why in skip.items()]
            if pictures_note:
                notes.append(pictures_note)
            elif (tool, fam.label) in OURS_NO_PICTURE:
                notes.append("picture not compared: " + OURS_NO_PICTURE[(tool, fam.label)])
            else:
                shown = OURS_PICTURE_FIELDS.get((tool, fam.label), OURS_PICTURE_FIELDS.get(tool, fam.picture_fields))
                fields = [f for f in shown if f in fam.picture_fields]
                problems += compare_pictures(pictures, pic, fields, tool)
            report.add(tool, fam.label, direction, problems, notes)
    for fam in FAMILIES:
        if fam.label in files and fam.ext in (".ogg", ".opus"):
            done = subprocess.run(["oggz-validate", files[fam.label][0]], capture_output=True, text=True)
            report.add("oggz", fam.label, direction,
                       [] if done.returncode == 0 else [(done.stdout + done.stderr).strip()])


def they_read_ours(console, scratch, images, with_pictures, report):
    covers = (lambda fam: [images[fam.image]]) if with_pictures else (lambda fam: [])
    files, complaints = we_write(console, scratch, images, FAMILIES + FORM_FAMILIES, covers, "one")
    if complaints:
        report.add("console", "all", "we write", complaints)
    note = None if with_pictures else "pictures not run: the box has no setpicture message"
    check_readers(files, "they read ours", note, scratch, report)
    check_form(files, "they read ours", report)
    if not with_pictures:
        return
    # A front and a back cover, read by the reader that shows all of both.
    two = [fam for fam in FAMILIES if "type" in fam.picture_fields]
    for fam in FAMILIES:
        if fam not in two:
            report.skip("mutagen", fam.label, "ours, 2 pics", "an MP4 cover holds no type: the box refuses a back "
                        "cover, and a second front cover replaces the first")
    both, complaints = we_write(console, scratch, images, two, lambda fam: [images[fam.image], back_cover(images, fam)],
                                "two")
    if complaints:
        report.add("console", "all", "we write 2 pics", complaints)
    check_readers(both, "ours, 2 pics", None, scratch, report, {"mutagen": READERS["mutagen"]})
    # Nothing of a picture may be left behind that a reader takes for one
    # (an empty MP4 cover atom, say), and the keys stay.
    complaints = we_clear(console, scratch, files)
    if complaints:
        report.add("console", "all", "we clear", complaints)
    check_readers({label: (path, []) for label, (path, _) in files.items()}, "ours cleared", None, scratch, report)
    check_form(files, "ours cleared", report)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plimsa", required=True, help="console host executable")
    ap.add_argument("--emulator", default="", help="program to run it under (Wine)")
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--samples", required=True, help="the demo files, a longer Ogg Vorbis among them")
    ap.add_argument("--platform", choices=["posix", "windows"], default="posix")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder and print its name")
    args = ap.parse_args()

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        sys.exit(f"interop: missing tools: {' '.join(missing)} (tools/setup.sh test installs them)")

    console = Console(args.plimsa, args.emulator, args.plugins, args.platform)
    console.folders = {"fixtures": args.fixtures, "samples": args.samples}
    scratch = tempfile.mkdtemp(prefix="sonomark-interop-")
    try:
        images = make_images(scratch)
        probe = os.path.join(scratch, "probe.mp3")
        shutil.copyfile(os.path.join(args.fixtures, "tone.mp3"), probe)
        with_pictures = console.has_message("pictures", probe, scratch)
        report = Report()
        we_read_theirs(console, scratch, images, with_pictures, report)
        they_read_ours(console, scratch, images, with_pictures, report)
        report.print()
    finally:
        if args.keep:
            print(f"interop: scratch kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())

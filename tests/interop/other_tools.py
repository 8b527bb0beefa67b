"""ffmpeg, kid3-cli and exiftool: each writes the seven keys and a picture
the way its users do, and reads back a file our box wrote. Keys are the
box's names; a picture is a dict of mime, type, description and data, None
where the tool does not show that field."""
import base64
import json
import os
import re
import subprocess

KEYS = ("TITLE", "ARTIST", "ALBUM", "COMMENT", "GENRE", "DATE", "TRACKNUMBER")
FFMPEG_NAMES = {"TITLE": "title", "ARTIST": "artist", "ALBUM": "album", "COMMENT": "comment",
                "GENRE": "genre", "DATE": "date", "TRACKNUMBER": "track"}
# ffprobe shows a format's own names for some keys.
FFPROBE_ALIASES = {"tracknumber": "track", "wm/year": "date", "year": "date", "description": "comment",
                   "author": "artist", "wm/albumtitle": "album", "wm/genre": "genre", "wm/tracknumber": "track"}
KID3_NAMES = {"TITLE": "title", "ARTIST": "artist", "ALBUM": "album", "COMMENT": "comment",
              "GENRE": "genre", "DATE": "date", "TRACKNUMBER": "track"}
KID3_LISTED = {"Title": "TITLE", "Artist": "ARTIST", "Album": "ALBUM", "Comment": "COMMENT",
               "Genre": "GENRE", "Date": "DATE", "Track Number": "TRACKNUMBER"}
EXIF_NAMES = {"TITLE": ["Title"], "ARTIST": ["Artist", "Author"], "ALBUM": ["Album", "AlbumTitle", "Product"],
              "COMMENT": ["Comment", "Description"], "GENRE": ["Genre"],
              "DATE": ["Year", "Date", "RecordingTime", "ContentCreateDate", "DateCreated"],
              "TRACKNUMBER": ["Track", "TrackNumber"]}
EXIF_PICTURES = ("Picture", "CoverArt", "CoverArtFront", "WM_Picture")
PICTURE_TYPE_NAMES = {3: "Cover (front)", 4: "Cover (back)", 0: "Other"}
APE_PICTURE_NAMES = {"COVER ART (FRONT)": 3, "COVER ART (BACK)": 4, "COVER ART (OTHER)": 0}
CODEC_MIME = {"png": "image/png", "mjpeg": "image/jpeg", "gif": "image/gif", "bmp": "image/bmp", "webp": "image/webp"}


def run(cmd):
    """Runs a tool; its failure is the test's failure, with what it said."""
    done = subprocess.run(cmd, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({done.returncode}): {done.stderr.decode('utf-8', 'replace').strip()}")
    return done.stdout.decode("utf-8")


# ffmpeg ---------------------------------------------------------------------

def ffmpeg_write(path, values, pic, pic_path):
    """Remuxes PATH with -metadata and, when PIC, the image as an attached
    picture stream (its title is the description, its comment the type)."""
    root, ext = os.path.splitext(path)
    out = root + "-ffmpeg" + ext
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path]
    if pic:
        cmd += ["-i", pic_path, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v", "attached_pic",
                "-metadata:s:v", "title=" + pic["description"],
                "-metadata:s:v", "comment=" + PICTURE_TYPE_NAMES[pic["type"]]]
    else:
        cmd += ["-map", "0", "-c", "copy"]
    # Ogg tags belong to the stream: a file-wide -metadata loses to the tags
    # the input's stream already has.
    where = "-metadata:s:a:0" if ext in (".ogg", ".opus") else "-metadata"
    for key in KEYS:
        cmd += [where, f"{FFMPEG_NAMES[key]}={values[key]}"]
    if ext in (".aif", ".aiff"):
        # Its AIFF text chunks hold no album or genre; the ID3 chunk does.
        cmd += ["-write_id3v2", "1"]
    run(cmd + [out])
    os.replace(out, path)


def ffprobe_read(path, scratch):
    """Keys from the format's and the audio stream's tags; pictures from the
    attached picture streams, their bytes copied out by ffmpeg."""
    info = json.loads(run(["ffprobe", "-v", "error", "-show_entries",
                           "format_tags:stream_tags:stream=index,codec_type,codec_name:stream_disposition=attached_pic",
                           "-of", "json", path]))
    tags = dict(info.get("format", {}).get("tags", {}))
    pictures = []
    for s in info["streams"]:
        if s["codec_type"] == "audio":
            tags.update(s.get("tags", {}))
        elif s.get("disposition", {}).get("attached_pic"):
            out = os.path.join(scratch, f"ffmpeg-picture-{s['index']}.bin")
            run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-map", f"0:{s['index']}",
                 "-c", "copy", "-f", "data", out])
            with open(out, "rb") as f:
                data = f.read()
            st = s.get("tags", {})
            kind = {v: k for k, v in PICTURE_TYPE_NAMES.items()}.get(st.get("comment"), st.get("comment"))
            description = st.get("title")
            # From an APE tag: the item's name, and the description as its value.
            for name, value in st.items():
                if name.upper() in APE_PICTURE_NAMES:
                    kind, description = APE_PICTURE_NAMES[name.upper()], value
            pictures.append({"mime": CODEC_MIME.get(s["codec_name"], s["codec_name"]), "type": kind,
                             "description": description, "data": data})
    keys = {}
    for name, value in tags.items():
        low = name.lower()
        low = FFPROBE_ALIASES.get(low, low)
        for key, ff in FFMPEG_NAMES.items():
            if ff == low and key not in keys:
                # ffmpeg joins a key's several values with ";".
                keys[key] = value.split(";")
    return keys, pictures


# kid3-cli -------------------------------------------------------------------

def kid3_quote(text):
    if "'" in text:
        raise ValueError(f"kid3-cli commands cannot quote {text!r}")
    return "'" + text + "'"


def kid3_write(path, values, pic, pic_path):
    cmd = ["kid3-cli"]
    for key in KEYS:
        cmd += ["-c", f"set {KID3_NAMES[key]} {kid3_quote(values[key])}"]
    if pic:
        cmd += ["-c", f"set picture:{kid3_quote(pic_path)} {kid3_quote(pic['description'])}"]
    run(cmd + [path])


def kid3_read(path, scratch):
    """The listing of kid3's main tag (its tag 2: ID3v2, Vorbis, APE, MP4,
    ASF), and the first picture's bytes exported by get picture:FILE."""
    out = os.path.join(scratch, "kid3-picture.bin")
    if os.path.exists(out):
        os.remove(out)
    text = run(["kid3-cli", "-c", "get", "-c", f"get picture:{kid3_quote(out)}", path])
    keys, picture, section = {}, None, None
    for line in text.splitlines():
        if re.match(r"^Tag \d", line):
            section = line.split(":")[0]
            continue
        m = re.match(r"^  (\S.*?)\s{2,}(.*)$", line)
        if not m or section != "Tag 2":
            continue
        name, value = m.groups()
        if name in KID3_LISTED:
            keys[KID3_LISTED[name]] = [value]
        elif name.startswith("Picture: ") and picture is None:
            kind = {v: k for k, v in PICTURE_TYPE_NAMES.items()}.get(name[len("Picture: "):], name)
            picture = {"mime": None, "type": kind, "description": value}
    pictures = []
    if picture is not None:
        with open(out, "rb") as f:
            picture["data"] = f.read()
        pictures.append(picture)
    return keys, pictures


# exiftool -------------------------------------------------------------------

def exiftool_write(path, values, pic, pic_path):
    """exiftool writes only MP4 among the families: its iTunes item list."""
    cmd = ["exiftool", "-q", "-overwrite_original", "-charset", "utf8",
           "-Title=" + values["TITLE"], "-Artist=" + values["ARTIST"], "-Album=" + values["ALBUM"],
           "-Comment=" + values["COMMENT"], "-Genre=" + values["GENRE"],
           # Without # it wants a full date and time.
           "-ContentCreateDate#=" + values["DATE"], "-TrackNumber=" + values["TRACKNUMBER"]]
    if pic:
        cmd.append("-CoverArt<=" + pic_path)
    run(cmd + [path])


def exiftool_read(path, scratch):
    """Keys and pictures as exiftool groups them (-G1), the ID3v1 group left
    out: it cannot hold most of these values. WAV INFO text is UTF-8, as
    TagLib and ffmpeg write it; exiftool takes it for Latin-1 unless told."""
    del scratch
    info = json.loads(run(["exiftool", "-j", "-b", "-n", "-G1", "-charset", "utf8", "-charset", "riff=utf8", path]))[0]
    found = {}
    for name, value in info.items():
        group, _, tag = name.partition(":")
        if group != "ID3v1":
            # Comment-xxx: a comment with its language.
            found.setdefault(tag.split("-")[0], (group, value))
    keys = {}
    for key, names in EXIF_NAMES.items():
        for name in names:
            if name in found:
                keys[key] = [str(found[name][1])]
                break
    pictures = []
    for name in EXIF_PICTURES:
        if name not in found:
            continue
        # An empty one counts too: a cover atom left with no image in it.
        group, value = found[name]
        value = str(value)
        data = base64.b64decode(value[len("base64:"):]) if value.startswith("base64:") else value.encode("utf-8")
        meta = lambda field: info.get(f"{group}:Picture{field}")
        pictures.append({"mime": meta("MIMEType"), "type": meta("Type"), "description": meta("Description"),
                         "data": data})
    return keys, pictures

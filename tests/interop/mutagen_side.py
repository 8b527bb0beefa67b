"""mutagen's side: writes the seven keys and pictures into a file in each
format's own names, and reads them back from a file our box wrote. A key is
one of the box's names (TITLE, ..., DATE, TRACKNUMBER); a picture is a dict
of mime, type, description and data, None where the format holds no such
field."""
import base64
import struct

import mutagen
from mutagen import apev2, asf, flac, id3, mp4

ID3_FRAMES = {"TITLE": "TIT2", "ARTIST": "TPE1", "ALBUM": "TALB", "GENRE": "TCON", "DATE": "TDRC", "TRACKNUMBER": "TRCK"}
VORBIS_KEYS = {k: k for k in ("TITLE", "ARTIST", "ALBUM", "COMMENT", "GENRE", "DATE", "TRACKNUMBER")}
MP4_KEYS = {"TITLE": "\xa9nam", "ARTIST": "\xa9ART", "ALBUM": "\xa9alb", "COMMENT": "\xa9cmt", "GENRE": "\xa9gen", "DATE": "\xa9day"}
APE_KEYS = {"TITLE": "Title", "ARTIST": "Artist", "ALBUM": "Album", "COMMENT": "Comment", "GENRE": "Genre", "DATE": "Year", "TRACKNUMBER": "Track"}
ASF_KEYS = {"TITLE": "Title", "ARTIST": "Author", "ALBUM": "WM/AlbumTitle", "COMMENT": "Description", "GENRE": "WM/Genre", "DATE": "WM/Year", "TRACKNUMBER": "WM/TrackNumber"}
APE_PICTURE_TYPES = {"Cover Art (Front)": 3, "Cover Art (Back)": 4, "Cover Art (Other)": 0}
APE_PICTURE_NAMES = {v: k for k, v in APE_PICTURE_TYPES.items()}


def open_file(path):
    f = mutagen.File(path)
    if f is None:
        raise RuntimeError(f"mutagen does not know {path}")
    if f.tags is None:
        f.add_tags()
    return f


def id3_form(path):
    """The ID3 tags of the MP3 at PATH as the box's tagtypes names them
    ("ID3v2.3 ID3v1"): the ID3v2 version as mutagen reads it, and whether the
    last 128 bytes are an ID3v1 tag."""
    form = []
    try:
        form.append("ID3v2.%d" % id3.ID3(path).version[1])
    except id3.ID3NoHeaderError:
        pass
    with open(path, "rb") as f:
        f.seek(-128, 2)
        if f.read(3) == b"TAG":
            form.append("ID3v1")
    return " ".join(form)


def flac_picture(pic):
    p = flac.Picture()
    p.mime, p.type, p.desc, p.data = pic["mime"], pic["type"], pic["description"], pic["data"]
    return p


def asf_picture(pic):
    # WM/Picture: type, size, then MIME and description as UTF-16 with a terminator.
    text = lambda s: s.encode("utf-16-le") + b"\0\0"
    blob = struct.pack("<BI", pic["type"], len(pic["data"])) + text(pic["mime"]) + text(pic["description"]) + pic["data"]
    return asf.ASFByteArrayAttribute(blob)


def parse_asf_picture(blob):
    ptype, size = struct.unpack_from("<BI", blob)
    fields, pos = [], 5
    for _ in range(2):
        end = pos
        while blob[end:end + 2] != b"\0\0":
            end += 2
        fields.append(blob[pos:end].decode("utf-16-le"))
        pos = end + 2
    return {"mime": fields[0], "type": ptype, "description": fields[1], "data": blob[pos:pos + size]}


def write(style, path, values, pics):
    """Writes VALUES and the pictures PICS with mutagen, in STYLE's names."""
    f = open_file(path)
    t = f.tags
    if style == "id3":
        for key, frame in ID3_FRAMES.items():
            t.add(getattr(id3, frame)(encoding=3, text=[values[key]]))
        t.add(id3.COMM(encoding=3, lang="eng", desc="", text=[values["COMMENT"]]))
        for pic in pics:
            t.add(id3.APIC(encoding=3, mime=pic["mime"], type=pic["type"], desc=pic["description"], data=pic["data"]))
        # ID3v2.3 in MP3, what most taggers still write; 2.4 in the IFF chunks.
        f.save(v2_version=3 if path.endswith(".mp3") else 4)
        return
    if style in ("vorbis", "flac"):
        for key, name in VORBIS_KEYS.items():
            t[name] = [values[key]]
        if style == "flac":
            for pic in pics:
                f.add_picture(flac_picture(pic))
        elif pics:
            t["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture(p).write()).decode("ascii") for p in pics]
    elif style == "mp4":
        for key, name in MP4_KEYS.items():
            t[name] = [values[key]]
        t["trkn"] = [(int(values["TRACKNUMBER"]), 0)]
        if pics:
            kind = lambda p: mp4.MP4Cover.FORMAT_PNG if p["mime"] == "image/png" else mp4.MP4Cover.FORMAT_JPEG
            t["covr"] = [mp4.MP4Cover(p["data"], imageformat=kind(p)) for p in pics]
    elif style == "ape":
        for key, name in APE_KEYS.items():
            t[name] = values[key]
        for pic in pics:
            blob = pic["description"].encode("utf-8") + b"\0" + pic["data"]
            t[APE_PICTURE_NAMES[pic["type"]]] = apev2.APEValue(blob, apev2.BINARY)
    elif style == "asf":
        for key, name in ASF_KEYS.items():
            t[name] = [values[key]]
        if pics:
            t["WM/Picture"] = [asf_picture(p) for p in pics]
    f.save()


def read(style, path):
    """(keys, pictures) as mutagen reads them in STYLE's names."""
    f = open_file(path)
    t = f.tags
    keys, pictures = {}, []
    if style == "id3":
        for key, frame in ID3_FRAMES.items():
            if frame in t:
                keys[key] = [str(v) for v in t[frame].text]
        comments = [c for c in t.getall("COMM") if c.desc == ""]
        if comments:
            keys["COMMENT"] = [str(v) for v in comments[0].text]
        pictures = [{"mime": a.mime, "type": int(a.type), "description": a.desc, "data": a.data} for a in t.getall("APIC")]
    elif style in ("vorbis", "flac"):
        for key, name in VORBIS_KEYS.items():
            if name in t:
                keys[key] = list(t[name])
        blocks = f.pictures if style == "flac" else [
            flac.Picture(base64.b64decode(b)) for b in t.get("METADATA_BLOCK_PICTURE", [])]
        pictures = [{"mime": p.mime, "type": int(p.type), "description": p.desc, "data": p.data} for p in blocks]
    elif style == "mp4":
        for key, name in MP4_KEYS.items():
            if name in t:
                keys[key] = list(t[name])
        if "trkn" in t:
            number, total = t["trkn"][0]
            keys["TRACKNUMBER"] = [f"{number}/{total}" if total else str(number)]
        for c in t.get("covr", []):
            mime = "image/png" if c.imageformat == mp4.MP4Cover.FORMAT_PNG else "image/jpeg"
            pictures.append({"mime": mime, "type": None, "description": None, "data": bytes(c)})
    elif style == "ape":
        lower = {k.lower(): k for k in t.keys()}
        for key, name in APE_KEYS.items():
            if name.lower() in lower:
                keys[key] = list(t[lower[name.lower()]])
        for name, ptype in APE_PICTURE_TYPES.items():
            if name.lower() in lower:
                desc, _, data = t[lower[name.lower()]].value.partition(b"\0")
                pictures.append({"mime": None, "type": ptype, "description": desc.decode("utf-8"), "data": data})
    elif style == "asf":
        for key, name in ASF_KEYS.items():
            if name in t:
                keys[key] = [str(v) for v in t[name]]
        pictures = [parse_asf_picture(v.value) for v in t.get("WM/Picture", [])]
    return keys, pictures

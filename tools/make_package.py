#!/usr/bin/env python3
"""Packs a built 32-bit Windows tree into the users' zip,
OUT_DIR/sonomark-VERSION-win32.zip, and prints its path. TagLib's source
tarball is copied beside it: the LGPL asks that the library's source be
offered from the same place as the work that links it.

What goes in is listed by the build in BUILD_DIR/package-inputs.txt (written
by host/CMakeLists.txt); the documents come from the source tree. The zip is
the same bytes for the same inputs: entries in name order, every time stamp
SOURCE_DATE_EPOCH or else the last commit's time, fixed modes.

Usage: tools/make_package.py BUILD_DIR OUT_DIR
"""
import io
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

# Files every TagLib licence notice is made of, as the tarball names them.
TAGLIB_LICENCES = ("COPYING.LGPL", "COPYING.MPL")
SAMPLES = ("session.plimsa", "chime.mp3", "drone.flac", "bell.ogg", "bell-cover.png")


def die(message):
    sys.exit(f"make_package: {message}")


def read_inputs(build):
    """The build's list: one 'key value' a line; 'objects' is ;-separated."""
    path = os.path.join(build, "package-inputs.txt")
    if not os.path.exists(path):
        die(f"{path} missing: configure {build} as a 32-bit Windows build first")
    inputs = {"library": []}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            if key == "library":
                inputs[key].append(value)
            elif key == "objects":
                inputs[key] = value.split(";")
            elif key:
                inputs[key] = value
    return inputs


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        die(f"cannot read {path}: {e.strerror}")


def stamp(source):
    """Seconds since 1970 for every entry; zip cannot store before 1980."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        run = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        epoch = run.stdout.strip() if run.returncode == 0 else ""
    seconds = max(int(epoch or 0), 315532800)
    return time.gmtime(seconds)[:6]


def taglib_licences(tarball):
    found = {}
    try:
        with tarfile.open(tarball) as tar:
            for member in tar.getmembers():
                name = os.path.basename(member.name)
                # Only the top folder's notices, not a bundled third party's.
                if name in TAGLIB_LICENCES and member.name.count("/") == 1:
                    found[name] = tar.extractfile(member).read()
    except (OSError, tarfile.TarError) as e:
        die(f"cannot read {tarball}: {e}")
    missing = [n for n in TAGLIB_LICENCES if n not in found]
    if missing:
        die(f"{tarball} has no {', '.join(missing)}")
    return found


def install_note(source, inputs, patches):
    text = read_file(os.path.join(source, "docs", "install.txt")).decode("utf-8")
    sha256, _, tarball = read_file(os.path.join(source, "cmake", "taglib.sha256")).decode().strip().partition("  ")
    compiler = inputs["compiler"].split(" ")
    for key, value in {
        "VERSION": inputs["version"],
        "TARBALL": tarball,
        "SHA256": sha256,
        "PATCHES": "\n".join(f"    taglib/cmake/taglib-patches/{p}" for p in patches),
        "COMPILER": f"{os.path.basename(compiler[0])}, GCC {compiler[1].split('.')[0]}",
    }.items():
        text = text.replace(f"@{key}@", value)
    return text.replace("\n", "\r\n").encode("utf-8")


def entries(inputs):
    """(name in the zip, bytes, executable) for every file."""
    source = inputs["source"]
    out = [("sonomark.dll", read_file(inputs["dll"]), False),
           ("sonomark.md", read_file(os.path.join(source, "docs", "sonomark.md")), False)]
    # The console host INSTALL.txt checks the plug-in with, and the API it
    # links (found beside it); a folder of its own, so the host never takes
    # PlimsaAPI.dll for a plug-in.
    out += [("console/plimsa.exe", read_file(inputs["console"]), False),
            ("console/PlimsaAPI.dll", read_file(inputs["api"]), False)]
    out += [(f"samples/{s}", read_file(os.path.join(source, "samples", s)), False) for s in SAMPLES]
    for name, data in taglib_licences(inputs["tarball"]).items():
        out.append((f"taglib/{name}", data, False))
    # TagLib's build as ours runs it: the script, the checked tarball's name
    # and hash, our patches and the toolchain.
    out.append(("taglib/tools/taglib.sh", read_file(os.path.join(source, "tools", "taglib.sh")), True))
    out.append(("taglib/cmake/taglib.sha256", read_file(os.path.join(source, "cmake", "taglib.sha256")), False))
    out.append(("taglib/cmake/mingw-i686.cmake", read_file(os.path.join(source, "cmake", "mingw-i686.cmake")), False))
    patch_dir = os.path.join(source, "cmake", "taglib-patches")
    patches = sorted(p for p in os.listdir(patch_dir) if p.endswith(".patch"))
    out += [(f"taglib/cmake/taglib-patches/{p}", read_file(os.path.join(patch_dir, p)), False) for p in patches]
    # Our objects, numbered so a glob links them in the build's order.
    out.append(("relink/relink.sh", read_file(os.path.join(source, "tools", "relink.sh")), True))
    for i, obj in enumerate(inputs["objects"], 1):
        base = os.path.basename(obj).replace(".cpp.obj", ".obj")
        out.append((f"relink/obj/{i:02d}-{base}", read_file(obj), False))
    for lib in inputs["library"] + [inputs["import"]]:
        out.append((f"relink/lib/{os.path.basename(lib)}", read_file(lib), False))
    out.append(("INSTALL.txt", install_note(source, inputs, patches), False))
    return out


def write_zip(path, top, files, when):
    part = path + ".part"
    with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data, executable in sorted(files):
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=when)
            info.create_system = 3  # modes below are Unix modes
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    os.replace(part, path)


def main():
    if len(sys.argv) != 3:
        die("usage: make_package.py BUILD_DIR OUT_DIR")
    build, out_dir = sys.argv[1:]
    inputs = read_inputs(build)
    top = f"sonomark-{inputs['version']}-win32"
    files = entries(inputs)
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, top + ".zip")
    write_zip(path, top, files, stamp(inputs["source"]))
    shutil.copyfile(inputs["tarball"], os.path.join(out_dir, os.path.basename(inputs["tarball"])))
    print(path)


if __name__ == "__main__":
    main()

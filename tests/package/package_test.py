#!/usr/bin/env python3
"""The users' zip, made from this build by tools/make_package.py twice (the
two must be the same bytes), then checked as a user gets it: its list of
files, the DLL's imports and exports, the install note, TagLib's source
beside the zip, the plug-in loaded from the unpacked folder by the console
host under Wine (the build's, and the zip's own as INSTALL.txt runs it:
every program INSTALL.txt runs must be in the zip), and the relink kit,
which must give the shipped DLL again over the build's TagLib, into a folder
that exists or not.

Usage: package_test.py --build DIR --plimsa PLIMSA.exe --emulator WINE_RUN
Prints every failed check and exits 1 if there is one.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# Files under the zip's top folder besides the patches and our objects,
# which are checked against the source tree and the build below.
FIXED = {
    "INSTALL.txt", "sonomark.dll", "sonomark.md", "console/plimsa.exe", "console/PlimsaAPI.dll",
    "samples/session.plimsa", "samples/chime.mp3", "samples/drone.flac", "samples/bell.ogg",
    "samples/bell-cover.png",
    "taglib/COPYING.LGPL", "taglib/COPYING.MPL",
    "taglib/tools/taglib.sh", "taglib/cmake/taglib.sha256", "taglib/cmake/mingw-i686.cmake",
    "relink/relink.sh", "relink/lib/libsonomark_tag.a", "relink/lib/libsonomark_tag_core.a",
    "relink/lib/libPlimsaAPI.dll.a",
}
EXECUTABLE = {"relink/relink.sh", "taglib/tools/taglib.sh"}
# The first line of each licence text, as the tarball's copies have it.
LICENCE_HEADS = {
    "taglib/COPYING.LGPL": "GNU LESSER GENERAL PUBLIC LICENSE",
    "taglib/COPYING.MPL": "MOZILLA PUBLIC LICENSE",
}

SESSION = """new s sonomark
s read chime.mp3
s get title
s title "Packed ✓"
s get title
new t sonomark
t read chime.mp3
t get title
"""
SESSION_OUT = 's: title Chime\ns: title "Packed ✓"\nt: title "Packed ✓"\n'

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def read(path):
    with open(path, "rb") as f:
        return f.read()


def build_inputs(build):
    inputs = {}
    with open(os.path.join(build, "package-inputs.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            inputs.setdefault(key, value)
    return inputs


def project_version(source):
    text = read(os.path.join(source, "CMakeLists.txt")).decode()
    return re.search(r"project\(sonomark VERSION (\S+)", text).group(1)


def make_zip(source, build, out):
    run = subprocess.run([sys.executable, os.path.join(source, "tools", "make_package.py"), build, out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"package_test: make_package.py failed: {run.stderr.strip()}")
    return run.stdout.strip()


def check_names(z, top, source, objects):
    names = set()
    for info in z.infolist():
        check(info.filename.startswith(top + "/"), f"{info.filename}: not under {top}/")
        name = info.filename[len(top) + 1:]
        names.add(name)
        mode = (info.external_attr >> 16) & 0o777
        want = 0o755 if name in EXECUTABLE else 0o644
        check(mode == want, f"{name}: mode {mode:o}, not {want:o}")
    patch_dir = os.path.join(source, "cmake", "taglib-patches")
    patches = {f"taglib/cmake/taglib-patches/{p}" for p in os.listdir(patch_dir) if p.endswith(".patch")}
    objs = {n for n in names if re.fullmatch(r"relink/obj/\d\d-[\w.-]+\.obj", n)}
    for name in sorted((FIXED | patches) - names):
        check(False, f"missing from the zip: {name}")
    for name in sorted(names - FIXED - patches - objs):
        check(False, f"not expected in the zip: {name}")
    check(len(objs) == objects, f"{len(objs)} objects in relink/obj, the DLL is linked from {objects}")
    return patches


def check_texts(top_dir, version, source, patches, zip_dir):
    def member(name):
        # A missing file is reported by the list check; here it reads as empty.
        path = os.path.join(top_dir, name)
        return read(path) if os.path.exists(path) else b""

    for name in patches:
        check(member(name) == read(os.path.join(source, "cmake", name[len("taglib/cmake/"):])),
              f"{name}: not the source tree's")
    check(member("sonomark.md") == read(os.path.join(source, "docs", "sonomark.md")),
          "sonomark.md: not docs/sonomark.md")
    for name, head in LICENCE_HEADS.items():
        check(head in member(name).decode(errors="replace"), f"{name}: no '{head}'")
    sha, _, tarball = member("taglib/cmake/taglib.sha256").decode().strip().partition("  ")
    beside = os.path.join(zip_dir, tarball)
    check(os.path.isfile(beside) and hashlib.sha256(read(beside)).hexdigest() == sha,
          f"no {tarball} with SHA-256 {sha} beside the zip")
    note = member("INSTALL.txt").decode()
    for word in [version, tarball, sha] + [os.path.basename(p) for p in patches]:
        check(word in note, f"INSTALL.txt does not name {word}")
    check(not re.search(r"@[A-Z0-9_]+@", note), "INSTALL.txt has a placeholder left")
    for program in programs_run(note):
        check(os.path.isfile(os.path.join(top_dir, program)), f"INSTALL.txt runs {program}, which the zip does not hold")


def programs_run(note):
    """The programs of ours INSTALL.txt's command lines run, as zip paths:
    the first word of an indented line, where it names an .exe or a script."""
    out = set()
    for line in note.splitlines():
        m = re.match(r" {4,}([\w./\\-]+\.(?:exe|sh))(?:\s|$)", line)
        if m:
            out.add(m.group(1).replace("\\", "/"))
    return out


def run_host(args, cwd, argv, stdin="", plimsa=None):
    run = subprocess.run([args.emulator, plimsa or args.plimsa] + argv, cwd=cwd, input=stdin.encode(),
                         capture_output=True, timeout=120)
    return run.returncode, run.stdout.decode().replace("\r\n", "\n"), run.stderr.decode().replace("\r\n", "\n")


def check_loads(args, top_dir, scratch):
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    shutil.copyfile(os.path.join(top_dir, "samples", "chime.mp3"), os.path.join(work, "chime.mp3"))
    rc, out, err = run_host(args, work, ["--plugins", top_dir, "--path", work, "-"], SESSION)
    check(rc == 0 and out == SESSION_OUT and err == "",
          f"session with the unpacked plug-in: status {rc}\nstdout:\n{out}stderr:\n{err}")
    # The install note's check, with the zip's own console host.
    own = os.path.join(top_dir, "console", "plimsa.exe")
    rc, out, err = run_host(args, top_dir, ["--plugins", ".", "-"], "new s sonomark\ns get file\n", own)
    check(rc == 0 and out == "s: file <none>\n" and err == "",
          f"INSTALL.txt's check with console/plimsa.exe: status {rc}\nstdout:\n{out}stderr:\n{err}")
    # The sample session as the install note runs it, in a copy of the folder.
    copy = os.path.join(scratch, "copy")
    shutil.copytree(top_dir, copy)
    rc, out, err = run_host(args, copy, ["--plugins", ".", "--path", "samples", "samples/session.plimsa"],
                            plimsa=os.path.join(copy, "console", "plimsa.exe"))
    check(rc == 0 and err == "" and "box: title Chime\n" in out,
          f"samples/session.plimsa as INSTALL.txt runs it: status {rc}\nstdout:\n{out}stderr:\n{err}")
    # The session writes the cover it embedded out again, into the folder it runs in.
    cover_out = os.path.join(copy, "bell-cover-out.png")
    check(os.path.exists(cover_out) and read(cover_out) == read(os.path.join(copy, "samples", "bell-cover.png")),
          "samples/session.plimsa did not write the embedded cover out equal to samples/bell-cover.png")


def check_relink(inputs, top_dir, scratch):
    # Into a folder made first, and into one that does not exist yet.
    made = os.path.join(scratch, "relinked", "sonomark.dll")
    os.makedirs(os.path.dirname(made))
    for out in (made, os.path.join(scratch, "relinked-new", "out", "sonomark.dll")):
        env = dict(os.environ, CXX=inputs["compiler"].split(" ")[0])
        run = subprocess.run(["sh", os.path.join(top_dir, "relink", "relink.sh"), inputs["taglib"], out],
                             env=env, capture_output=True, text=True)
        if check(run.returncode == 0, f"relink/relink.sh into {out} failed:\n{run.stderr}"):
            check(read(out) == read(os.path.join(top_dir, "sonomark.dll")),
                  "relink/relink.sh over the build's TagLib does not give the shipped sonomark.dll")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--plimsa", required=True)
    parser.add_argument("--emulator", required=True)
    # For a machine that cannot run 32-bit programs: every check but loading the plug-in.
    parser.add_argument("--no-load", action="store_true")
    args = parser.parse_args()
    inputs = build_inputs(args.build)
    source = inputs["source"]
    scratch = tempfile.mkdtemp(prefix="sonomark-package-")
    try:
        first = make_zip(source, args.build, os.path.join(scratch, "a"))
        second = make_zip(source, args.build, os.path.join(scratch, "b"))
        version = project_version(source)
        top = f"sonomark-{version}-win32"
        check(os.path.basename(first) == top + ".zip", f"zip named {os.path.basename(first)}, not {top}.zip")
        check(read(first) == read(second), "two zips of the same build differ")
        unpacked = os.path.join(scratch, "unpacked")
        with zipfile.ZipFile(first) as z:
            patches = check_names(z, top, source, len(inputs["objects"].split(";")))
            z.extractall(unpacked)
        top_dir = os.path.join(unpacked, top)
        check_texts(top_dir, version, source, patches, os.path.dirname(first))
        exports = subprocess.run(["bash", os.path.join(source, "tools", "check_exports.sh"),
                                  os.path.join(top_dir, "sonomark.dll")], capture_output=True, text=True)
        check(exports.returncode == 0, exports.stderr.strip())
        if args.no_load:
            print("package_test: the plug-in was not loaded (--no-load: this machine cannot run it)", file=sys.stderr)
        else:
            check_loads(args, top_dir, scratch)
        check_relink(inputs, top_dir, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print(f"package_test: {f}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

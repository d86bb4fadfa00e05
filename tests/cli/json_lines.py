#!/usr/bin/env python3
"""vantelle-clean --json: every line of standard output is one JSON object,
for a clean, a dry run, -nv, failures and names that are not UTF-8, and each
field says what the plain listing and the files on disk say.

    json_lines.py VANTELLE_CLEAN CORPUS_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

clean, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("json_lines: " + what, file=sys.stderr)


def run(arguments, cwd, stdin=None):
    return subprocess.run([clean] + arguments, cwd=cwd, input=stdin, capture_output=True)


def lines_of(result):
    """Every line parsed; a line that is no JSON object fails the test."""
    objects = []
    for line in result.stdout.split(b"\n")[:-1]:
        try:
            obj = json.loads(line)
        except ValueError as error:
            check(False, "not JSON: %r (%s)" % (line, error))
            continue
        check(isinstance(obj, dict), "not an object: %r" % line)
        objects.append(obj)
    check(result.stdout.endswith(b"\n") or not result.stdout, "output does not end in a newline")
    return objects


def listing_lines(part_list, prefix=""):
    return ["  %s%s%12d bytes" % (prefix + p["label"], " " * max(0, 28 - len(prefix + p["label"])), p["size"])
            for p in part_list]


gps = os.path.join(corpus, "jpeg", "exiftool-Google.jpg")
png = os.path.join(corpus, "png", "exiftool-PNG.png")
top = tempfile.mkdtemp()
try:
    os.makedirs(os.path.join(top, "pics", "sub"))
    names = {
        b"gps.jpg": gps,
        b"sub/picture.png": png,
        b"odd\xff name.jpg": gps,  # not UTF-8: the byte comes back as \udcff
        b"tab\tand \"quote\".jpg": gps,
    }
    for name, source in names.items():
        shutil.copyfile(source, os.path.join(os.fsencode(top), b"pics", name))
    with open(os.path.join(top, "pics", "text.jpg"), "w") as text:
        text.write("not an image")
    # A phone's video: its place, camera and date told the same way.
    names[b"clip.mp4"] = None
    made = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=2:duration=1",
                           "-c:v", "mpeg4", "-metadata", "location=+48.8584+002.2945/", "-metadata", "make=Acme",
                           "-metadata", "creation_time=2024-05-01T10:00:00Z", "-movflags", "+use_metadata_tags",
                           os.path.join(top, "pics", "clip.mp4")], capture_output=True)
    check(made.returncode == 0, "ffmpeg: %r" % made.stderr)
    # Files a search finds are shown by their full path, as the plain output does.
    pics = os.path.join(top, "pics") + "/"
    shown = {pics + os.fsdecode(name) for name in names} | {pics + "text.jpg"}

    # The table of runs: arguments, the outcome of a good file, whether
    # gives_away is there, the exit status.
    runs = [
        (["-n", "--json", "-j", "1", "pics"], "listed", False, 1),
        (["-nv", "--json", "-j", "2", "pics"], "listed", True, 1),
        (["-o", "out", "--json", "-j", "2", "pics"], "cleaned", False, 1),
        (["-i", "--json", "-j", "1", "pics"], "cleaned", False, 1),
    ]
    sizes_before = {}
    for path in shown:
        sizes_before[path] = os.path.getsize(os.fsencode(path))
    for arguments, outcome, telling, status in runs:
        what = " ".join(arguments)
        result = run(arguments, top)
        check(result.returncode == status, "%s: status %d" % (what, result.returncode))
        check(result.stderr == b"", "%s: standard error %r" % (what, result.stderr))
        objects = lines_of(result)
        check(sorted(o.get("path") for o in objects) == sorted(shown),
              "%s: paths %r" % (what, [o.get("path") for o in objects]))
        plain = run([a for a in arguments if a != "--json"], top)
        for obj in objects:
            path = obj["path"]
            label = "%s: %r" % (what, path)
            if path == pics + "text.jpg":
                check(obj["outcome"] == "failed" and obj["error"] == "not_an_image", label + ": " + repr(obj))
                # The same words as the plain run's failure line.
                check((path + ": " + obj["reason"]).encode() in plain.stderr,
                      label + ": reason %r not in %r" % (obj["reason"], plain.stderr))
                check(set(obj) == {"path", "outcome", "error", "reason"}, label + ": fields " + repr(sorted(obj)))
                continue
            check(obj["outcome"] == outcome, label + ": outcome " + obj["outcome"])
            check(obj["format"] == {"png": "PNG", "mp4": "MP4/MOV"}.get(path[-3:], "JPEG"), label + ": format")
            check(obj["bytes_read"] == sizes_before[path], label + ": bytes_read")
            removed = obj["removed"]
            check(all(set(p) == {"label", "offset", "size"} for p in removed), label + ": part fields")
            check(obj["removed_count"] >= len(removed) and obj["bytes_removed"] > 0, label + ": counts")
            offsets = [p["offset"] for p in removed]
            check(offsets == sorted(offsets), label + ": parts out of file order")
            check(("gives_away" in obj) == telling, label + ": gives_away present: " + str("gives_away" in obj))
            if outcome == "listed":
                # Each part and field as the plain listing shows it, in order.
                check(sum(p["size"] for p in removed) == obj["bytes_removed"], label + ": sizes sum")
                text = plain.stdout.decode("utf-8", "surrogateescape")
                expected = listing_lines(removed)
                for field in obj.get("gives_away", []):
                    key = ' "%s"' % field["key"] if "key" in field else ""
                    expected.append("  %s%s: %s" % (field["what"], key, field["value"]))
                at = 0
                for line in expected:
                    found = text.find(line + "\n", at)
                    check(found >= 0, label + ": %r not in the plain listing after %d" % (line, at))
                    at = max(at, found)
            else:
                # The file on disk is the input less what was removed.
                target = os.path.join(os.fsencode(top), b"out" if "-o" in arguments else b"pics",
                                      os.fsencode(path[len(pics):]))
                check(os.path.getsize(target) == obj["bytes_read"] - obj["bytes_removed"],
                      label + ": cleaned size %d" % os.path.getsize(target))
            if telling and path.endswith(".jpg"):
                whats = [f["what"] for f in obj["gives_away"]]
                check("GPS position" in whats, label + ": no GPS position in " + repr(whats))
            if telling and path.endswith(".mp4"):
                told = {f["what"]: f["value"] for f in obj["gives_away"]}
                check(told.get("GPS position") == "48.858400 N, 2.294500 E" and told.get("Camera make") == "Acme"
                      and told.get("Date taken") == "2024-05-01 10:00:00 UTC", label + ": told " + repr(told))
        if "-i" in arguments:
            sizes_before = {p: os.path.getsize(os.fsencode(p)) for p in shown}

    # Standard input: a listing with -n; --json without -n is a usage error,
    # the image being standard output.
    with open(gps, "rb") as image:
        data = image.read()
    result = run(["-nv", "--json", "-"], top, data)
    objects = lines_of(result)
    check(result.returncode == 0 and len(objects) == 1 and objects[0]["path"] == "-"
          and objects[0]["outcome"] == "listed" and objects[0]["bytes_read"] == len(data)
          and "gives_away" in objects[0], "-nv --json -: " + repr(objects))
    result = run(["-n", "--json", "-"], top, b"text")
    objects = lines_of(result)
    check(result.returncode == 1 and len(objects) == 1 and objects[0]["outcome"] == "failed",
          "-n --json - of text: " + repr(objects))
    result = run(["--json", "-"], top, data)
    check(result.returncode == 2 and result.stdout == b"" and b"--json" in result.stderr,
          "--json - without -n: %d %r" % (result.returncode, result.stderr))
finally:
    shutil.rmtree(top)

if failures:
    sys.exit("json_lines: %d failed" % len(failures))
print("json_lines: passed")

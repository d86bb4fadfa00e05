"""The Python module against vantelle-clean: the same bytes, the same
reports, the same failures. Run by ctest (python_module) with
VANTELLE_LIBRARY, VANTELLE_CLEAN, VANTELLE_CORPUS and VANTELLE_PYTHON_SOURCE
set; the module is imported from the source folder."""

import json
import os
import pickle
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE = os.environ["VANTELLE_PYTHON_SOURCE"]
sys.path.insert(0, SOURCE)
import vantelle  # noqa: E402

CLI = os.environ["VANTELLE_CLEAN"]
CORPUS = os.environ["VANTELLE_CORPUS"]
KEEPS = ["keep_orientation", "keep_color", "keep_hdr", "keep_date", "keep_credit", "keep_motion"]
KEEP_FLAGS = ["--" + k.replace("_", "-") for k in KEEPS]
# The CLI's failure names and the status each comes back as.
CODES = {"not_an_image": "NOT_IMAGE", "damaged": "DAMAGED", "unsupported": "UNSUPPORTED",
         "unsupported_type": "UNSUPPORTED", "cannot_read": "READ", "not_found": "NOT_FOUND",
         "target_exists": "TARGET_EXISTS"}


def corpus_files():
    found = []
    for folder in sorted(os.listdir(CORPUS)):
        full = os.path.join(CORPUS, folder)
        if os.path.isdir(full):
            found += [os.path.join(full, name) for name in sorted(os.listdir(full))]
    return found


def run_cli(*args, stdin=None):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True)


def json_lines(text):
    return [json.loads(line) for line in text.decode().splitlines() if line]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class CorpusAgainstCli(unittest.TestCase):
    """clean() over every corpus file, with and without the keep options:
    the bytes vantelle-clean writes, or the failure it reports."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.files = corpus_files()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def check_corpus(self, flags, keeps):
        out = os.path.join(self.work, "out" + "".join(flags))
        # One process for every file; it names each output after the file.
        result = run_cli("-o", out, "--json", "-j", "2", *flags, *self.files)
        reports = {r["path"]: r for r in json_lines(result.stdout)}
        self.assertEqual(len(reports), len(self.files), result.stderr)
        cleaned = failed = 0
        for path in self.files:
            report = reports[path]
            data = read(path)
            if report["outcome"] == "failed" and report["error"] == "unsupported_type":
                # A name without an image suffix (.mpo, .apng): the stream
                # itself is what -o refused to look at, so ask `-`.
                piped = run_cli(*flags, "-", stdin=data)
                report = ({"outcome": "cleaned"} if piped.returncode == 0 else
                          {"outcome": "failed", "reason": piped.stderr.decode().split(": ", 1)[1].strip()})
                expected = piped.stdout
            else:
                expected = None
            with self.subTest(path=os.path.relpath(path, CORPUS), flags=flags):
                if report["outcome"] == "cleaned":
                    if expected is None:
                        expected = read(os.path.join(out, os.path.basename(path)))
                    self.assertEqual(vantelle.clean(data, **keeps), expected)
                    # What an upload handler relies on not to clean its own
                    # writes again: a cleaned file cleans to itself, and
                    # without keep options its plan removes nothing.
                    self.assertEqual(vantelle.clean(expected, **keeps), expected)
                    if not keeps:
                        self.assertEqual(vantelle.inspect(expected)["bytes_removed"], 0)
                    cleaned += 1
                else:
                    with self.assertRaises(vantelle.Error) as caught:
                        vantelle.clean(data, **keeps)
                    self.assertEqual(str(caught.exception), report["reason"])
                    if "error" in report:
                        self.assertEqual(caught.exception.code, CODES[report["error"]])
                    failed += 1
        # The corpus holds both kinds; a run that cleaned nothing proves nothing.
        self.assertGreater(cleaned, 300)
        self.assertGreater(failed, 30)

    def test_default(self):
        self.check_corpus([], {})

    def test_every_keep(self):
        self.check_corpus(KEEP_FLAGS, {k: True for k in KEEPS})

    def test_each_keep_alone_on_hdr(self):
        # The HDR photos carry orientation, colour, date and gain map: each
        # option alone changes what stays.
        files = sorted(os.path.join(CORPUS, "hdr", n) for n in os.listdir(os.path.join(CORPUS, "hdr")))
        for keep, flag in zip(KEEPS, KEEP_FLAGS):
            for path in files:
                with self.subTest(keep=keep, path=os.path.basename(path)):
                    data = read(path)
                    piped = run_cli(flag, "-", stdin=data)
                    self.assertEqual(piped.returncode, 0, piped.stderr)
                    self.assertEqual(vantelle.clean(data, **{keep: True}), piped.stdout)


class Files(unittest.TestCase):
    """clean_file: in place and to another name, as vantelle-clean -i and -o write."""

    SAMPLES = ["jpeg/exifsamples-45-gps_ifd.jpg", "png/pngsuite-ct1n0g04.png", "webp/exiftool-RIFF.webp",
               "gif/exiftool-GIF.gif", "heif/exiv2-Stonehenge.heic", "hdr/uhdr-made-gainmap-exif-gps.jpg"]

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.samples = [os.path.join(CORPUS, s) for s in self.SAMPLES]
        for path in self.samples:
            self.assertTrue(os.path.exists(path), path)
        expected = os.path.join(self.work, "expected")
        result = run_cli("-o", expected, *self.samples)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.expected = {p: read(os.path.join(expected, os.path.basename(p))) for p in self.samples}

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_in_place_and_to_a_destination(self):
        for path in self.samples:
            name = os.path.basename(path)
            with self.subTest(name=name):
                copy = os.path.join(self.work, "in-place-" + name)
                shutil.copyfile(path, copy)
                os.chmod(copy, 0o640)
                self.assertIsNone(vantelle.clean_file(copy))
                self.assertEqual(read(copy), self.expected[path])
                self.assertEqual(os.stat(copy).st_mode & 0o777, 0o640)

                original = read(path)
                target = os.path.join(self.work, "new", "folder", name)  # folders made
                report = vantelle.clean_file(path, target, report=True)
                self.assertEqual(read(target), self.expected[path])
                self.assertEqual(report, vantelle.inspect(path))
                self.assertEqual(report["bytes_read"] - report["bytes_removed"] + sum(
                    p["size"] for p in report.get("written", [])), len(self.expected[path]))
                self.assertEqual(read(path), original)  # the source stays as it was

    def test_existing_destination(self):
        path = self.samples[0]
        target = os.path.join(self.work, "taken.jpg")
        with open(target, "wb") as f:
            f.write(b"mine")
        with self.assertRaises(vantelle.Error) as caught:
            vantelle.clean_file(path, target)
        self.assertEqual(caught.exception.code, "TARGET_EXISTS")
        self.assertEqual(read(target), b"mine")
        vantelle.clean_file(path, target, replace=True)
        self.assertEqual(read(target), self.expected[path])

    def test_names_and_paths_of_every_kind(self):
        # str, bytes that are not UTF-8, and pathlib all name the same file.
        import pathlib
        path = self.samples[1]
        for name in ["plain.png", b"caf\xe9 \xff.png", pathlib.Path(self.work) / "lib.png"]:
            with self.subTest(name=name):
                full = name if isinstance(name, pathlib.Path) else os.path.join(os.fsencode(self.work) if
                                                                                isinstance(name, bytes) else self.work, name)
                shutil.copyfile(path, full)
                vantelle.clean_file(full)
                self.assertEqual(read(full), self.expected[path])


class Inspect(unittest.TestCase):
    def test_matches_the_cli_report(self):
        files = [os.path.join(CORPUS, s) for s in Files.SAMPLES]
        for flags, keeps in [([], {}), (KEEP_FLAGS, {k: True for k in KEEPS})]:
            result = run_cli("-nv", "--json", *flags, *files)
            self.assertEqual(result.returncode, 0, result.stderr)
            for path, cli in zip(files, json_lines(result.stdout)):
                with self.subTest(path=os.path.basename(path), flags=flags):
                    self.assertEqual(vantelle.inspect(path, **keeps), cli)
                    self.assertEqual(vantelle.inspect(os.fsencode(path).decode(), **keeps), cli)
                    from_memory = vantelle.inspect(read(path), **keeps)
                    self.assertEqual(from_memory["path"], "")
                    self.assertEqual(dict(from_memory, path=path), cli)


class Errors(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_failures_raise_one_error_with_its_code(self):
        damaged = os.path.join(CORPUS, "bad", "jpegdec-missing-sof.jpg")
        text = os.path.join(self.work, "text.jpg")
        with open(text, "wb") as f:
            f.write(b"not an image")
        missing = os.path.join(self.work, "missing.jpg")
        cases = [  # (what, call, code, the CLI's file for the reason or None)
            ("text in memory", lambda: vantelle.clean(b"not an image"), "NOT_IMAGE", text),
            ("empty bytes", lambda: vantelle.clean(b""), "NOT_IMAGE", None),
            ("damaged in memory", lambda: vantelle.clean(read(damaged)), "DAMAGED", damaged),
            ("damaged file", lambda: vantelle.clean_file(damaged, os.path.join(self.work, "d.jpg")),
             "DAMAGED", damaged),
            ("text file inspected", lambda: vantelle.inspect(text), "NOT_IMAGE", text),
            ("missing file", lambda: vantelle.clean_file(missing), "NOT_FOUND", missing),
            ("missing file inspected", lambda: vantelle.inspect(missing), "NOT_FOUND", missing),
            ("no image suffix", lambda: vantelle.clean_file(os.path.join(CORPUS, "jpeg", "pillow-frozenpond.mpo")),
             "UNSUPPORTED", os.path.join(CORPUS, "jpeg", "pillow-frozenpond.mpo")),
        ]
        for what, call, code, cli_file in cases:
            with self.subTest(what):
                with self.assertRaises(vantelle.Error) as caught:
                    call()
                error = caught.exception
                self.assertEqual(error.code, code)
                self.assertIsInstance(error.status, int)
                self.assertTrue(str(error))
                # Whole after crossing a process boundary (multiprocessing, Dask).
                copy = pickle.loads(pickle.dumps(error))
                self.assertEqual((type(copy), copy.code, copy.status, str(copy)),
                                 (vantelle.Error, error.code, error.status, str(error)))
                if cli_file:
                    cli = json_lines(run_cli("-n", "--json", cli_file).stdout)[0]
                    self.assertEqual(str(error), cli["reason"])
                    self.assertEqual(CODES[cli["error"]], code)
        self.assertTrue(issubclass(vantelle.Error, Exception))

    def test_bad_arguments(self):
        with self.assertRaises(TypeError):
            vantelle.clean(b"", keep_everything=True)  # pylint: disable=unexpected-keyword-arg


class Threads(unittest.TestCase):
    def test_threads_clean_at_once(self):
        # Each thread cleans every sample many times; all must agree with one
        # serial run (the library has no shared state, ctypes drops the GIL).
        datas = [read(os.path.join(CORPUS, s)) for s in Files.SAMPLES]
        expected = [vantelle.clean(d) for d in datas]
        wrong = []

        def work():
            for _ in range(20):
                for data, want in zip(datas, expected):
                    if vantelle.clean(data) != want:
                        wrong.append(1)
        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


class Installing(unittest.TestCase):
    """pip installs the package offline with Debian's setuptools, and the
    installed module finds a library placed beside it."""

    def test_pip_install_offline(self):
        work = tempfile.mkdtemp()
        try:
            source = os.path.join(work, "source")
            shutil.copytree(SOURCE, source)
            target = os.path.join(work, "site")
            result = subprocess.run(
                [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                 "--disable-pip-version-check", "--target", target, source],
                capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            shutil.copy(os.environ["VANTELLE_LIBRARY"], os.path.join(target, "vantelle", "libvantelle.so.1"))
            env = {k: v for k, v in os.environ.items() if k not in ("VANTELLE_LIBRARY", "LD_LIBRARY_PATH")}
            env["PYTHONPATH"] = target
            probe = subprocess.run(
                [sys.executable, "-c", "import vantelle, sys; print(vantelle.__file__, vantelle.version(),"
                 " vantelle._lib._name); sys.stdout.write(repr(vantelle.clean(open(sys.argv[1], 'rb').read())[:2]))",
                 os.path.join(CORPUS, Files.SAMPLES[0])],
                capture_output=True, text=True, env=env, cwd=work)
            self.assertEqual(probe.returncode, 0, probe.stderr)
            module, version, library = probe.stdout.splitlines()[0].split(" ")
            self.assertTrue(module.startswith(target), module)
            self.assertEqual(version, vantelle.version())
            self.assertEqual(library, os.path.join(target, "vantelle", "libvantelle.so.1"))
            self.assertIn("b'\\xff\\xd8'", probe.stdout)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(verbosity=1)

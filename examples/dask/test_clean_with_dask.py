"""The Dask example against vantelle-clean: a LocalCluster of two worker
processes cleans a few thousand files (corpus files copied under other
names, and broken ones); every output must equal `vantelle-clean -o`'s, and
the failed records must be the command line's failures. Run by ctest
(python_dask, label dask) with VANTELLE_LIBRARY, VANTELLE_CLEAN,
VANTELLE_CORPUS and VANTELLE_PYTHON_SOURCE set. Prints both runs' files per
second; asserts nothing about speed."""

import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ["VANTELLE_PYTHON_SOURCE"]
CLI = os.environ["VANTELLE_CLEAN"]
CORPUS = os.environ["VANTELLE_CORPUS"]
# The workers are new processes: they find the module and this example here.
os.environ["PYTHONPATH"] = os.pathsep.join([SOURCE, HERE] + [p for p in [os.environ.get("PYTHONPATH")] if p])
sys.path[:0] = [SOURCE, HERE]
import clean_with_dask  # noqa: E402

FILES = 3000
# The CLI's failure names and the module's codes.
CODES = {"not_an_image": "NOT_IMAGE", "damaged": "DAMAGED", "unsupported": "UNSUPPORTED", "cannot_read": "READ"}


def make_tree(root):
    """FILES copies of the corpus's well-formed files in 10 folders, each
    under a new name, plus every broken file of the corpus and two of our
    own."""
    good = []
    for folder in ("jpeg", "png", "webp", "gif", "heif", "hdr"):
        for name in sorted(os.listdir(os.path.join(CORPUS, folder))):
            path = os.path.join(CORPUS, folder, name)
            if os.path.splitext(name)[1].lower() in clean_with_dask.IMAGE_SUFFIXES \
                    and os.path.getsize(path) < 300_000:
                good.append(path)
    for i in range(FILES):
        source = good[i % len(good)]
        folder = os.path.join(root, "set%02d" % (i % 10))
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(source, os.path.join(folder, "%04d-%s" % (i, os.path.basename(source))))
    broken = os.path.join(root, "broken")
    os.makedirs(broken)
    for name in sorted(os.listdir(os.path.join(CORPUS, "bad"))):
        shutil.copyfile(os.path.join(CORPUS, "bad", name), os.path.join(broken, name))
    with open(os.path.join(broken, "text.jpg"), "wb") as f:
        f.write(b"not an image")
    open(os.path.join(broken, "empty.png"), "wb").close()


def listing(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(root) for n in names)


class DaskAgainstCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.tree = os.path.join(cls.work, "photos")
        make_tree(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_cli(self, output, *flags):
        started = time.monotonic()
        result = subprocess.run([CLI, "-o", output, "--json", "-j", "2", *flags, self.tree], capture_output=True)
        seconds = time.monotonic() - started
        self.assertEqual(result.returncode, 1, result.stderr)  # the broken files fail
        records = [json.loads(line) for line in result.stdout.decode().splitlines()]
        return {r["path"]: r for r in records}, seconds

    def test_cluster_equals_the_command_line(self):
        from distributed import Client, LocalCluster

        cases = [([], {}), (["--keep-orientation", "--keep-color", "--keep-hdr", "--keep-date", "--keep-credit"],
                            {k: True for k in clean_with_dask.KEEPS})]
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            for flags, keeps in cases:
                with self.subTest(flags=flags):
                    suffix = "-keep" if flags else ""
                    cli_out = os.path.join(self.work, "cli" + suffix)
                    expected, cli_seconds = self.run_cli(cli_out, *flags)
                    dask_out = os.path.join(self.work, "dask" + suffix)
                    pairs = list(clean_with_dask.find_files([self.tree], dask_out))
                    started = time.monotonic()
                    records = list(clean_with_dask.clean_all(client, pairs, keeps, batch_size=100))
                    dask_seconds = time.monotonic() - started
                    print("\n%d files%s: vantelle-clean -o -j 2 %.2f s (%.0f files/s); Dask, 2 workers %.2f s "
                          "(%.0f files/s)" % (len(pairs), " " + " ".join(flags) if flags else "", cli_seconds,
                                              len(pairs) / cli_seconds, dask_seconds, len(pairs) / dask_seconds),
                          file=sys.stderr)
                    self.check(records, expected, dask_out, cli_out)

    def check(self, records, expected, dask_out, cli_out):
        # One record a file, for the very files the command line found.
        by_path = {r["path"]: r for r in records}
        self.assertEqual(len(by_path), len(records))
        self.assertEqual(sorted(by_path), sorted(expected))
        self.assertGreaterEqual(len(records), FILES)
        failed = {p: r for p, r in by_path.items() if r["outcome"] == "failed"}
        expected_failed = {p: r for p, r in expected.items() if r["outcome"] == "failed"}
        # The failed records are the command line's failures, with its reasons.
        self.assertEqual({p: r["reason"] for p, r in failed.items()},
                         {p: r["reason"] for p, r in expected_failed.items()})
        for path, record in failed.items():
            self.assertEqual(record["error"], CODES[expected_failed[path]["error"]], path)
            self.assertIsNone(record["output"])
        self.assertGreater(len(failed), 30)
        # Every output equals the command line's, byte for byte, and nothing else is written.
        self.assertEqual(listing(dask_out), listing(cli_out))
        for path, record in by_path.items():
            if record["outcome"] == "cleaned":
                relative = os.path.relpath(record["output"], dask_out)
                self.assertTrue(filecmp.cmp(record["output"], os.path.join(cli_out, relative), shallow=False),
                                relative)
                self.assertEqual(record["bytes_removed"], expected[path]["bytes_removed"], path)

    def test_the_program(self):
        # The example as a program, on the broken files and a few good ones:
        # records in a file, exit status 1 for the failures, the summary line.
        records = os.path.join(self.work, "records.jsonl")
        output = os.path.join(self.work, "program-out")
        good = os.path.join(self.tree, "set00")
        picked = [os.path.join(good, n) for n in sorted(os.listdir(good))[:20]]
        result = subprocess.run([sys.executable, os.path.join(HERE, "clean_with_dask.py"), "-o", output,
                                 "--records", records, "--batch", "7", os.path.join(self.tree, "broken"), *picked],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(records, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        broken = len(os.listdir(os.path.join(self.tree, "broken")))
        self.assertEqual(len(lines), broken + 20)
        cleaned = [r for r in lines if r["outcome"] == "cleaned"]
        self.assertGreaterEqual(len(cleaned), 20)
        self.assertRegex(result.stderr, r"%d files: %d cleaned, %d failed, \d+ bytes removed; [\d.]+ s, \d+ files/s"
                         % (len(lines), len(cleaned), len(lines) - len(cleaned)))
        for name in sorted(os.listdir(good))[:20]:  # named directly: straight into the output folder
            self.assertTrue(os.path.exists(os.path.join(output, name)), name)


if __name__ == "__main__":
    unittest.main(verbosity=1)

#!/usr/bin/env python3
"""Cleans a large set of image files on a Dask cluster through the vantelle
module: the files are cut into batches, each batch cleaned by one task on
some worker, and every file gives one record, whether it was cleaned or not.

    python3 clean_with_dask.py -o OUT [--scheduler ADDRESS | --workers N]
                               [--batch N] [--records FILE] [--keep-...] PATH...

The outputs are laid out as ``vantelle-clean -o OUT PATH...`` lays them out:
a file named directly goes straight into OUT, a file found in a folder keeps
its path below that folder. Without --scheduler a LocalCluster of N worker
processes (one thread each) runs on this machine. The records go to --records
(JSON Lines) or standard output; one summary line, with files per second, to
standard error. Exit status 1 when any file failed.

Every worker must be able to ``import vantelle`` (installed, or on
PYTHONPATH) and load libvantelle.so.1.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time
from typing import Dict, Iterable, Iterator, List, Optional, Tuple

# The suffixes vantelle cleans (lower case); other names are not searched.
IMAGE_SUFFIXES = {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".webp", ".gif", ".heic", ".heif", ".hif", ".avif",
                  ".heics", ".heifs", ".avifs", ".mp4", ".m4v", ".mov", ".qt", ".3gp", ".3g2"}
KEEPS = ("keep_orientation", "keep_color", "keep_hdr", "keep_date", "keep_credit")


def find_files(paths: Iterable[str], output: str) -> Iterator[Tuple[str, str]]:
    """(source, destination) for every image file below paths, in a stable
    order; hidden entries are skipped, as vantelle-clean skips them."""
    for path in paths:
        if os.path.isdir(path):
            for folder, folders, names in os.walk(path, followlinks=True):
                folders[:] = sorted(f for f in folders if not f.startswith("."))
                for name in sorted(names):
                    if name.startswith(".") or os.path.splitext(name)[1].lower() not in IMAGE_SUFFIXES:
                        continue
                    source = os.path.join(folder, name)
                    yield source, os.path.join(output, os.path.relpath(source, path))
        else:
            yield path, os.path.join(output, os.path.basename(path))


def batches(items: List[Tuple[str, str]], size: int) -> List[List[Tuple[str, str]]]:
    return [items[i:i + size] for i in range(0, len(items), size)]


def clean_batch(pairs: List[Tuple[str, str]], keeps: Dict[str, bool], replace: bool = False) -> List[dict]:
    """Runs on a worker: cleans each (source, destination) pair and returns
    one record per file. A failure is a record, never an exception, so that
    one bad file does not fail the batch or cost a retry."""
    import vantelle  # on the worker

    records = []
    for source, destination in pairs:
        record = {"path": source, "output": destination, "outcome": "cleaned", "bytes_removed": 0,
                  "error": None, "reason": None}
        try:
            report = vantelle.clean_file(source, destination, replace=replace, report=True, **keeps)
            record["bytes_removed"] = report["bytes_removed"] if report else 0
        except vantelle.Error as error:
            record.update(outcome="failed", error=error.code, reason=str(error), output=None)
        except Exception as error:  # noqa: BLE001 - anything else is still a record
            record.update(outcome="failed", error=type(error).__name__, reason=str(error), output=None)
        records.append(record)
    return records


def clean_all(client, pairs: List[Tuple[str, str]], keeps: Dict[str, bool], batch_size: int = 200,
              replace: bool = False) -> Iterator[dict]:
    """Every file's record, batch by batch as the batches finish."""
    from distributed import as_completed

    # pure=False: two runs over the same files are two runs, not a cached result.
    futures = client.map(clean_batch, batches(pairs, batch_size), keeps=keeps, replace=replace, pure=False)
    for future in as_completed(futures):
        yield from future.result()
        future.release()


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("-o", "--output", required=True, help="folder of the cleaned copies")
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes (default 2)")
    parser.add_argument("--batch", type=int, default=200, help="files per task (default 200)")
    parser.add_argument("--records", help="write the records here (JSON Lines) instead of standard output")
    parser.add_argument("-f", "--force", action="store_true", help="replace existing outputs")
    for keep in KEEPS:
        parser.add_argument("--" + keep.replace("_", "-"), dest=keep, action="store_true")
    args = parser.parse_args(argv)
    keeps = {keep: getattr(args, keep) for keep in KEEPS}

    from distributed import Client, LocalCluster

    pairs = list(find_files(args.paths, args.output))
    out = open(args.records, "w", encoding="utf-8") if args.records else sys.stdout
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    counts = {"cleaned": 0, "failed": 0}
    removed = 0
    started = time.monotonic()
    try:
        for record in clean_all(client, pairs, keeps, args.batch, args.force):
            counts[record["outcome"]] += 1
            removed += record["bytes_removed"]
            out.write(json.dumps(record) + "\n")
    finally:
        seconds = time.monotonic() - started
        client.close()
        if cluster is not None:
            cluster.close()
        if out is not sys.stdout:
            out.close()
    print("%d files: %d cleaned, %d failed, %d bytes removed; %.2f s, %.0f files/s"
          % (len(pairs), counts["cleaned"], counts["failed"], removed, seconds,
             len(pairs) / seconds if seconds > 0 else 0), file=sys.stderr)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Converts a folder tree of SVG files into PNG files on a Dask cluster.

Each file is one task with its own rastrel.Document; the PNG goes beside its
SVG file or to the same place below an output folder. Files that fail are
collected and reported one per line; the exit status is then 1.

    python3 dask_convert.py art/ -o png/                   # two local workers
    python3 dask_convert.py art/ -o png/ --workers 8 --size 512
    python3 dask_convert.py /shared/art -o /shared/png --scheduler tcp://host:8786

With --scheduler the same code runs on an existing Dask cluster: every worker
needs the rastrel module, and the folders must be reachable under the same
paths from every worker (a shared file system).
"""
import argparse
import os
import sys

import dask.bag as db
from dask.distributed import Client, LocalCluster


def find_svg_files(root):
    """Paths of the .svg and .svgz files below root, relative and sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in files:
            if name.lower().endswith((".svg", ".svgz")):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def png_path(relative, source_root, output_root):
    base = os.path.splitext(relative)[0] + ".png"
    return os.path.join(output_root if output_root else source_root, base)


def convert(relative, source_root, output_root, options):
    """One task: renders one file; returns (relative path, error or None)."""
    import rastrel  # imported on the worker

    target = png_path(relative, source_root, output_root)
    try:
        with rastrel.Document(os.path.join(source_root, relative)) as doc:
            png = doc.render(**options)
        os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
        # Written under another name and renamed, so a failed write never
        # leaves a truncated file in place of a good one.
        partial = "%s.%d.part" % (target, os.getpid())
        with open(partial, "wb") as f:
            f.write(png)
        os.replace(partial, target)
        return relative, None
    except Exception as e:  # reported per file by the caller
        return relative, str(e) or type(e).__name__


def convert_tree(client, source_root, output_root, options, partitions=None):
    """Converts every SVG file below source_root on the client's cluster and
    returns (files converted, [(relative path, error), ...])."""
    files = find_svg_files(source_root)
    if not files:
        return 0, []
    n = partitions or max(1, min(len(files), 4 * len(client.scheduler_info()["workers"])))
    bag = db.from_sequence(files, npartitions=n)
    results = bag.map(convert, source_root, output_root, options).compute()
    failures = [(path, error) for path, error in results if error is not None]
    return len(results) - len(failures), failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="folder of SVG files (searched with its subfolders)")
    parser.add_argument("-o", "--output", help="output folder (default: beside each file)")
    parser.add_argument("-s", "--size", type=int, default=256, help="length of the fixed side")
    parser.add_argument("-f", "--fixed", default="longest", choices=["width", "height", "longest"])
    parser.add_argument("--box", help="WxH: exactly this many pixels, fitted and centred")
    parser.add_argument("-b", "--background", help="colour under the picture")
    parser.add_argument("--antialias", default="exact", choices=["exact", "full"])
    parser.add_argument("--workers", type=int, default=2, help="local workers (default 2)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    args = parser.parse_args(argv)

    options = {"fixed": args.fixed, "antialias": args.antialias,
               "background": args.background}
    if args.box:
        w, _, h = args.box.lower().partition("x")
        options["box"] = (int(w), int(h))
    else:
        options["size"] = args.size
    source = os.path.abspath(args.source)
    output = os.path.abspath(args.output) if args.output else None

    if args.scheduler:
        with Client(args.scheduler) as client:
            done, failures = convert_tree(client, source, output, options)
    else:
        # Processes, one thread each: the workers of a real cluster, here.
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            done, failures = convert_tree(client, source, output, options)

    for path, error in failures:
        print("%s: %s" % (path, error), file=sys.stderr)
    print("%d files converted, %d failed" % (done, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

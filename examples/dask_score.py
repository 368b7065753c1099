"""Scores a folder of CSV files with a VORBIX model on a Dask cluster.

    python examples/dask_score.py MODEL.enn INPUT_DIR OUTPUT_DIR [--workers 2]
                                  [--scheduler tcp://HOST:8786] [--key COLUMN] [--outputs all]

Reads every INPUT_DIR/*.csv (one partition per file; numbers read correctly rounded, as
`vorbix score` reads them, a field that is not a number making its row give no result; the
inputs matched to the model's input names by the header, or taken by position when the header
names none), scores the rows with
vorbix.dask.predict on a distributed.LocalCluster of worker processes (or on the running cluster
whose scheduler --scheduler names) and writes OUTPUT_DIR/part-N.csv: each row's key, then its
results. The key is the row's source file and its row number there (0 for the first row after
the header), or the value of --key COLUMN. Results are written with 17 significant digits, which
give back the same double; a row without a number is written as NaN.

Parquet: where pyarrow is installed (not on Debian 12), a folder of *.parquet files is read with
dask.dataframe.read_parquet instead; nothing else changes.
"""

import argparse
import glob
import os
import sys

import dask
import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd

import vorbix
import vorbix.dask


def number(text):
    """A field as a double, correctly rounded as `vorbix score` reads it; NaN (a row without a
    number there) for anything else."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return np.nan


def read_file(path, key):
    """One CSV file as a partition: the fields read correctly rounded ("round_trip"), every
    column but the key as float64 (a column with a text in it cleaned field by field), and the
    file's name for the rows' keys."""
    frame = pd.read_csv(path, float_precision="round_trip")
    for column in frame.columns:
        if column == key:
            frame[column] = frame[column].astype(str)
        elif frame[column].dtype == object:
            frame[column] = frame[column].map(number).astype(np.float64)
        else:
            frame[column] = frame[column].astype(np.float64)
    frame.insert(0, "source_file", os.path.basename(path))
    return frame


def read_rows(folder, key):
    parquet = sorted(glob.glob(os.path.join(folder, "*.parquet")))
    if parquet:
        try:
            import pyarrow  # noqa: F401
        except ImportError:
            sys.exit("dask_score: reading Parquet needs pyarrow, which is not installed")
        rows = dd.read_parquet(parquet)
        return rows.assign(source_file=rows.index.astype(str)), "parquet"
    files = sorted(glob.glob(os.path.join(folder, "*.csv")))
    if not files:
        sys.exit(f"dask_score: no *.csv or *.parquet files in {folder}")
    meta = read_file(files[0], key).iloc[:0]
    parts = [dask.delayed(read_file)(path, key) for path in files]
    return dd.from_delayed(parts, meta=meta), "csv"


def with_keys(part, scored, key):
    """The partition's keys beside its results."""
    if key is not None:
        keys = part[[key]]
    else:
        keys = part[["source_file"]].copy()
        keys["row"] = part.index
    frame = scored.to_frame() if hasattr(scored, "to_frame") else scored
    return keys.join(frame)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("model")
    parser.add_argument("input_dir")
    parser.add_argument("output_dir")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--scheduler", help="address of a running cluster's scheduler")
    parser.add_argument("--key", help="the column that identifies each row")
    parser.add_argument("--outputs", choices=("first", "all"), default="first")
    args = parser.parse_args()

    model = vorbix.Model(args.model)
    rows, kind = read_rows(args.input_dir, args.key)
    if args.key is not None and args.key not in rows.columns:
        sys.exit(f"dask_score: no column {args.key!r} in the rows")
    inputs = rows.drop(columns=["source_file"]) if "source_file" in rows.columns else rows
    if args.key is not None:
        inputs = inputs.drop(columns=[args.key])

    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        cluster = distributed.LocalCluster(
            n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=":0"
        )
        client = distributed.Client(cluster)
    try:
        scored = vorbix.dask.predict(inputs, model, outputs=args.outputs)
        keyed = rows.map_partitions(
            lambda part, res: with_keys(part, res, args.key),
            scored,
            meta=with_keys(rows._meta, scored._meta, args.key),
        )
        os.makedirs(args.output_dir, exist_ok=True)
        keyed.to_csv(
            os.path.join(args.output_dir, "part-*.csv"),
            index=False,
            float_format="%.17g",
            na_rep="NaN",
        )
        print(
            f"dask_score: {rows.npartitions} {kind} partitions scored on "
            f"{len(client.scheduler_info()['workers'])} workers into {args.output_dir}"
        )
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()

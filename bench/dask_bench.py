"""Throughput of vorbix.dask.predict on 2 worker processes against 1, on 4,000,000 rows of 28
inputs (28-20-1), both clusters alive at once and timed in alternating pairs.

    /usr/bin/python3 bench/dask_bench.py [--rows 4000000] [--pairs 5]

Not part of the tests. The rows are made and kept (persisted) on each cluster's workers first,
so that a timing covers the scoring, not moving the table; the result of each run is the sum of
the outputs, checked equal on both clusters.
"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "build" / "native" / "python"))
sys.path.insert(0, str(ROOT / "bench"))

import dask  # noqa: E402
import dask.dataframe as dd  # noqa: E402
import distributed  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import vorbix  # noqa: E402
import vorbix.dask  # noqa: E402
from python_bench import write_model  # noqa: E402

NAMES = [f"in{i}" for i in range(28)]


def make_part(index, rows):
    rng = np.random.default_rng(index)
    return pd.DataFrame(rng.uniform(-2, 2, (rows, 28)).astype(np.float32), columns=NAMES)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=4_000_000)
    parser.add_argument("--parts", type=int, default=16)
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "m.enn")
        write_model(path, 28, 20, 1, 1)
        model = vorbix.Model(path)
        per = args.rows // args.parts
        meta = make_part(0, 0)
        clusters = {}
        for workers in (1, 2):
            cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0"
            )
            client = distributed.Client(cluster, set_as_default=False)
            parts = [dask.delayed(make_part)(i, per) for i in range(args.parts)]
            rows = client.persist(dd.from_delayed(parts, meta=meta))
            client.compute(rows["in0"].count()).result()
            clusters[workers] = (cluster, client, rows)
        times = {1: [], 2: []}
        sums = {}
        ratios = []
        for _ in range(args.pairs):
            for workers in (1, 2):
                cluster, client, rows = clusters[workers]
                start = time.perf_counter()
                sums[workers] = client.compute(vorbix.dask.predict(rows, model).sum()).result()
                times[workers].append(time.perf_counter() - start)
            ratios.append(times[1][-1] / times[2][-1])
        assert sums[1] == sums[2]
        for cluster, client, _ in clusters.values():
            client.close()
            cluster.close()
    rate = {w: args.rows / np.median(t) for w, t in times.items()}
    print(f"{args.rows:,} rows of 28 inputs (28-20-1), {args.parts} partitions:")
    print(f"  1 worker process:  {rate[1]:,.0f} rows/s")
    print(f"  2 worker processes: {rate[2]:,.0f} rows/s")
    print(f"  throughput 2 / 1: {np.median(ratios):.2f} (pairs: "
          + ", ".join(f"{r:.2f}" for r in ratios) + ")")
    print(f"  machine load (1, 5, 15 min): {os.getloadavg()}")


if __name__ == "__main__":
    main()

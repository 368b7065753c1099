#!/usr/bin/env python3
"""A CSV scorer in numpy, for scripts/compare-scorers.sh: reads the rows with pandas, computes a
NIN-NHID-1 feed-forward network (logistic units) as two matrix products over all rows at once,
and writes one "%.9g" line per row, as `vorbix score` does. Random weights: the figures compare
speed, not results. Prints rows per second on stderr, and the time of each step.

    numpy_scorer.py NIN NHID ROWS.csv > results
"""
import sys
import time

import numpy as np
import pandas as pd


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: numpy_scorer.py NIN NHID ROWS.csv")
    nin, nhid, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    start = time.perf_counter()
    rows = pd.read_csv(path).to_numpy(dtype=np.float64)[:, :nin]
    read = time.perf_counter()

    random = np.random.default_rng(13)
    hidden_weights = random.uniform(-1, 1, (nin, nhid))
    hidden_bias = random.uniform(-1, 1, nhid)
    output_weights = random.uniform(-1, 1, (nhid, 1))
    output_bias = random.uniform(-1, 1, 1)
    hidden = 1.0 / (1.0 + np.exp(-(rows @ hidden_weights + hidden_bias)))
    outputs = 1.0 / (1.0 + np.exp(-(hidden @ output_weights + output_bias)))
    computed = time.perf_counter()

    np.savetxt(sys.stdout.buffer, outputs, fmt="%.9g")
    sys.stdout.flush()
    written = time.perf_counter()
    count = rows.shape[0]
    print(f"numpy_scorer: {count} rows in {written - start:.3f} s: "
          f"{count / (written - start):.0f} rows/s (read {read - start:.3f} s, "
          f"compute {computed - read:.3f} s, write {written - computed:.3f} s)",
          file=sys.stderr)


if __name__ == "__main__":
    main()

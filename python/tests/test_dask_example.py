"""examples/dask_score.py on a LocalCluster of 2 worker processes, over several CSV files (one
partition each), against `vorbix score` on the same rows."""

import csv
import os
import subprocess
import sys

import numpy as np

import vorbix
from conftest import ROOT, SAMPLE
from test_model import random_rows


def test_dask_score_example_gives_vorbix_score_results(cli, tmp_path):
    model = vorbix.Model(SAMPLE)
    inputs = tmp_path / "in"
    inputs.mkdir()
    files = {}
    order = ["Time", "Temp", "Pressure", "Catalyst"]  # not the model's order: matched by name
    bad = ("rows2.csv", 7)  # a field that is not a number: no result for that row
    for f in range(5):
        rows = random_rows(model, 400 + 61 * f, seed=20 + f)
        name = f"rows{f}.csv"
        with open(inputs / name, "w") as out:
            out.write(",".join(order) + "\n")
            for r, row in enumerate(rows):
                values = {n: repr(v) for n, v in zip(model.input_names, row)}
                if (name, r) == bad:
                    values["Pressure"] = "x"
                out.write(",".join(values[c] for c in order) + "\n")
        files[name] = rows
    # vorbix score reads the inputs in the model's order.
    expected = {}
    for name, rows in files.items():
        lines = []
        for r, row in enumerate(rows):
            fields = [repr(v) for v in row]
            if (name, r) == bad:
                fields[1] = "x"
            lines.append(",".join(fields) + "\n")
        tool = cli("score", SAMPLE, "-", stdin="".join(lines))
        assert tool.returncode == (1 if name == bad[0] else 0)
        expected[name] = tool.stdout.splitlines()
    assert expected[bad[0]][bad[1]] == "#VALUE!"

    outputs = tmp_path / "out"
    env = dict(os.environ)
    run = subprocess.run(
        [
            sys.executable,
            str(ROOT / "examples" / "dask_score.py"),
            str(SAMPLE),
            str(inputs),
            str(outputs),
            "--workers",
            "2",
        ],
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr
    assert "5 csv partitions scored on 2 workers" in run.stdout

    seen = {name: {} for name in files}
    for part in sorted(outputs.glob("part-*.csv")):
        with open(part) as f:
            for record in csv.DictReader(f):
                seen[record["source_file"]][int(record["row"])] = float(record["Yield"])
    for name, rows in files.items():
        assert sorted(seen[name]) == list(range(len(rows)))
        results = [seen[name][r] for r in range(len(rows))]
        # Each result is the tool's number, and to the last bit what Vorbix gives for the row.
        printed = ["#VALUE!" if np.isnan(v) else "%.9g" % v for v in results]
        assert printed == expected[name]
        vorbix_bits = [model._loaded.evaluate_numbers(list(map(float, row)))[0] for row in rows]
        if name == bad[0]:
            vorbix_bits[bad[1]] = np.nan
        assert np.array(results).tobytes() == np.array(vorbix_bits).tobytes()

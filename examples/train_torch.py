#!/usr/bin/env python3
"""Trains a small network with PyTorch on reactor-yield data like examples/sample_rows.csv,
converts it with vorbix.from_torch, writes it as an ENN file and scores rows with `vorbix score`.

Usage: python3 examples/train_torch.py [--epochs N] [--out DIR] [--vorbix PATH]

DIR (default: the current folder) receives torch_model.enn, torch_rows.csv (a header and the
test rows) and torch_scores.txt (what `vorbix score` printed for them). The ENN file loads in
Excel's VORBIX add-ins as it is: copy it to c:\\vorbix\\ and call =Vorbix("torch_model", ...).
"""

import argparse
import math
import os
import shutil
import subprocess
import sys

import numpy as np

# name (at most 8 characters), unit (at most 9), lowest and highest value
INPUTS = [
    ("Temp", "degC", 150.0, 250.0),
    ("Pressure", "bar", 1.0, 10.0),
    ("Catalyst", "gram", 0.5, 5.0),
    ("Time", "minutes", 10.0, 120.0),
]
OUTPUT = ("Yield", "percent")


def reactor_yield(X):
    temp, pressure, catalyst, time = X.T
    return (
        20
        + 50 * (1 - np.exp(-time / 45)) * np.exp(-(((temp - 205) / 40) ** 2))
        + 4 * np.log1p(pressure)
        + 3 * np.sqrt(catalyst)
    )


def make_data(rows, rng):
    low = np.array([i[2] for i in INPUTS])
    high = np.array([i[3] for i in INPUTS])
    X = np.round(rng.uniform(low, high, size=(rows, len(INPUTS))), 2)
    return X, np.round(reactor_yield(X), 3)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--epochs", type=int, default=3000)
    parser.add_argument("--hidden", type=int, default=6)
    parser.add_argument("--out", default=".")
    parser.add_argument("--vorbix", help="the vorbix tool (default: on PATH, else python -m vorbix)")
    args = parser.parse_args(argv)

    import torch

    import vorbix

    rng = np.random.default_rng(1234)
    X_train, y_train = make_data(200, rng)
    X_test, y_test = make_data(50, rng)

    # ENN's scaling: network input = (offset + x) * scale maps each input's range onto 0..1;
    # the output's range onto 0.1..0.9, inside the logistic output's reach.
    low = np.array([i[2] for i in INPUTS])
    high = np.array([i[3] for i in INPUTS])
    input_offset = -low
    input_scale = 1.0 / (high - low)
    y_low, y_high = float(y_train.min()), float(y_train.max())
    output_scale = 0.8 / (y_high - y_low)
    output_offset = 0.1 / output_scale - y_low

    torch.manual_seed(0)
    torch.set_num_threads(1)
    net = torch.nn.Sequential(
        torch.nn.Linear(len(INPUTS), args.hidden),
        torch.nn.Sigmoid(),
        torch.nn.Linear(args.hidden, 1),
        torch.nn.Sigmoid(),
    )
    xs = torch.tensor((X_train + input_offset) * input_scale, dtype=torch.float32)
    ys = torch.tensor(((y_train + output_offset) * output_scale).reshape(-1, 1),
                      dtype=torch.float32)
    optimizer = torch.optim.Adam(net.parameters(), lr=0.05)
    for epoch in range(args.epochs):
        optimizer.zero_grad()
        loss = torch.mean((net(xs) - ys) ** 2)
        loss.backward()
        optimizer.step()
    print(f"trained {args.epochs} epochs, training loss {float(loss):.3g} (network units)")

    model = vorbix.from_torch(
        net,
        input_scale=input_scale,
        input_offset=input_offset,
        output_scale=[output_scale],
        output_offset=[output_offset],
        input_names=[i[0] for i in INPUTS],
        input_units=[i[1] for i in INPUTS],
        output_names=[OUTPUT[0]],
        output_units=[OUTPUT[1]],
        titles=["Reactor_yield", "PyTorch", f"{args.epochs}_epochs", "train_torch.py"],
        train=(X_train, y_train),
        test=(X_test, y_test),
    )
    os.makedirs(args.out, exist_ok=True)
    enn = os.path.join(args.out, "torch_model.enn")
    model.save(enn)
    figures = vorbix.Model(enn).check()
    for name, figures_of_set in figures.items():
        out = figures_of_set["outputs"][0]
        print(f"{name}: RMSE {out['rmse_data']:.4g} {OUTPUT[1]}, R² {out['r2']:.4f}")

    rows = os.path.join(args.out, "torch_rows.csv")
    with open(rows, "w") as f:
        f.write(",".join(i[0] for i in INPUTS) + "\n")
        for row in X_test:
            f.write(",".join(f"{v:g}" for v in row) + "\n")
    tool = args.vorbix or shutil.which("vorbix")
    command = [tool] if tool else [sys.executable, "-m", "vorbix"]
    result = subprocess.run(command + ["score", enn, rows], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stderr, file=sys.stderr)
        return result.returncode
    scores = os.path.join(args.out, "torch_scores.txt")
    with open(scores, "w") as f:
        f.write(result.stdout)
    values = [float(line) for line in result.stdout.split()]
    worst = max(abs(v - t) for v, t in zip(values, y_test))
    print(f"vorbix score: {len(values)} rows of {rows}, largest error {worst:.4g} {OUTPUT[1]}")
    print(f"wrote {enn}")
    return 0 if len(values) == len(X_test) and all(math.isfinite(v) for v in values) else 1


if __name__ == "__main__":
    sys.exit(main())

"""Speed of vorbix.Model.predict against the core's batch pass and against what a Python user
would use instead (numpy with OpenBLAS, PyTorch), one thread each, the same weights and rows.

    /usr/bin/python3 bench/python_bench.py [--pairs 5] [--skip-torch] [--shapes 28-20-1,...]

Not part of the tests: it takes minutes, and installs Debian's python3-torch with apt-get when
PyTorch is missing (run as root). Uses the module of build/native (PYTHONPATH may name another).
Every ratio is the median over pairs of runs made one right after the other, so that a change
of clock speed or a busy neighbour falls on both sides of each pair.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

# One thread everywhere, set before numpy or torch load OpenBLAS.
THREADS = {"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1", "MKL_NUM_THREADS": "1"}
if any(os.environ.get(k) != v for k, v in THREADS.items()):
    os.environ.update(THREADS)
    os.execv(sys.executable, [sys.executable] + sys.argv)
sys.path.insert(0, str(ROOT / "build" / "native" / "python"))

import numpy as np  # noqa: E402

import vorbix  # noqa: E402
from vorbix import _vorbix  # noqa: E402


def write_model(path, nin, nhid, nout, seed):
    """An ENN file of the shape with random weights (scale 1, offset 0 columns) and the weights
    as numpy arrays: W1 (nin x nhid), b1, W2 (nhid x nout), b2."""
    rng = np.random.default_rng(seed)
    w1 = (rng.uniform(-1, 1, (nin, nhid)) / np.sqrt(nin)).astype(np.float32)
    b1 = rng.uniform(-0.5, 0.5, nhid).astype(np.float32)
    w2 = (rng.uniform(-1, 1, (nhid, nout)) / np.sqrt(nhid)).astype(np.float32)
    b2 = rng.uniform(-0.5, 0.5, nout).astype(np.float32)

    def section(tag, values):
        return tag + " " + " ".join(repr(float(v)) for v in values)

    lines = ["P00 4", "P01 0 0 0 0 0 0", "P02 0 0 0 0 0 0 0", "P03 0 0 0 0 0 0 0 0"]
    lines.append(f"N1 2 {nin} {nhid} {nout} 0")
    lines.append(section("N2", w1.reshape(-1)))  # input by input
    lines.append(section("N4", w2.T.reshape(-1)))  # output by output
    lines.append(section("N3", b1))
    lines.append(section("N5", b2))
    lines.append("N99")
    lines.append(f"D1 2 {nin + nout} 0 {nin} {nout} 0 0 0")
    lines += [f"D6 {i} 0 0 1 0 0 0 I in{i} x" for i in range(nin)]
    lines += [f"D7 {o} 0 0 1 0 0 0 O out{o} y" for o in range(nout)]
    Path(path).write_text("\r\n".join(lines) + "\r\n")
    return w1, b1, w2, b2


def numpy_scorer(w1, b1, w2, b2):
    def score(x32):
        h = x32 @ w1
        h += b1
        np.negative(h, out=h)
        np.exp(h, out=h)
        h += 1
        np.reciprocal(h, out=h)
        o = h @ w2
        o += b2
        return 1 / (1 + np.exp(-o))

    return score


def torch_scorer(torch, w1, b1, w2, b2):
    t1, tb1 = torch.from_numpy(w1), torch.from_numpy(b1)
    t2, tb2 = torch.from_numpy(w2), torch.from_numpy(b2)

    def score(x):
        with torch.no_grad():
            return torch.sigmoid(torch.addmm(tb2, torch.sigmoid(torch.addmm(tb1, x, t1)), t2))

    return score


def timed(fn, *args):
    start = time.perf_counter()
    fn(*args)
    return time.perf_counter() - start


def install_anchors(skip_torch):
    """OpenBLAS for numpy (Debian's numpy otherwise runs the reference BLAS) and, unless
    skipped, PyTorch: Debian packages, installed here only."""
    wanted = ["libopenblas0-pthread"] + ([] if skip_torch else ["python3-torch"])
    missing = [
        p for p in wanted
        if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                          text=True).stdout != "install ok installed"
    ]
    if missing:
        print(f"installing {' '.join(missing)} with apt-get ...", flush=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True,
                       stdout=subprocess.DEVNULL)
        # Start again, so that numpy loads the BLAS just installed.
        os.execv(sys.executable, [sys.executable] + sys.argv)


def load_torch(skip):
    if skip:
        return None
    import torch

    torch.set_num_threads(1)
    return torch


def blas_of_numpy():
    try:
        from threadpoolctl import threadpool_info

        libs = [f"{i['internal_api']} {i.get('version') or ''}".strip()
                for i in threadpool_info() if i.get("user_api") == "blas"]
        return ", ".join(libs) or "unknown BLAS"
    except ImportError:
        return "unknown BLAS"


def binding_cost(pairs):
    """predict on 1,000,000 rows of 28 inputs (28-20-1) against the batch pass from C++."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "m.enn")
        write_model(path, 28, 20, 1, 1)
        model = vorbix.Model(path)
        x = np.random.default_rng(2).uniform(-2, 2, (1_000_000, 28))
        model.predict(x[:1000])
        ours, bare, driver, to_bare, to_driver = [], [], [], [], []
        for _ in range(pairs):
            a = timed(model.predict, x)
            b = _vorbix._time_batch_pass(model._loaded, x)
            c = _vorbix._time_row_driver(model._loaded, x)
            ours.append(a)
            bare.append(b)
            driver.append(c)
            to_bare.append(a / b)
            to_driver.append(a / c)

        def listed(values):
            return ", ".join(f"{v:.3f}" for v in values)

        print("predict, 1,000,000 rows of 28 inputs (28-20-1), against the core from C++ in "
              "this process on the same rows:")
        print(f"  predict {np.median(ours) * 1e3:.1f} ms; bare batch pass (inputs scaled "
              f"beforehand) {np.median(bare) * 1e3:.1f} ms; row driver (scaling, batch pass, "
              f"results in data units) {np.median(driver) * 1e3:.1f} ms")
        print(f"  predict / bare batch pass: {np.median(to_bare):.3f} ({listed(to_bare)})")
        print(f"  predict / row driver:      {np.median(to_driver):.3f} ({listed(to_driver)})")


def against_others(shapes, pairs, torch):
    print("predict per row against numpy + OpenBLAS (float32) and PyTorch (float32), one thread:")
    print("| shape | rows | predict ns/row | bare batch pass ns/row | numpy ns/row | torch ns/row "
          "| predict / faster | bare pass / faster |")
    print("|---|---|---|---|---|---|---|---|")
    for shape in shapes:
        nin, nhid, nout = map(int, shape.split("-"))
        rows = max(2000, min(200_000, int(2e9 / (nin * nhid + nhid * nout) / 50)))
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "m.enn")
            w1, b1, w2, b2 = write_model(path, nin, nhid, nout, 3)
            model = vorbix.Model(path)
            x = np.random.default_rng(4).uniform(-2, 2, (rows, nin))
            x32 = x.astype(np.float32)
            npy = numpy_scorer(w1, b1, w2, b2)
            # The same weights: numpy's float32 layers give our outputs to float32's precision.
            ours = model.predict(x32[:200], outputs="all")
            assert np.allclose(ours, npy(x32[:200]), atol=1e-4), "not the same network"
            scorers = {"numpy": lambda: npy(x32)}
            if torch is not None:
                tx = torch.from_numpy(x32)
                tsc = torch_scorer(torch, w1, b1, w2, b2)
                assert np.allclose(tsc(tx[:200]).numpy(), ours, atol=1e-4)
                scorers["torch"] = lambda: tsc(tx)
            for fn in scorers.values():
                fn()
            x64 = x32.astype(np.float64)
            times = {"predict": [], "bare": [], **{k: [] for k in scorers}}
            ratios, bare_ratios = [], []
            for _ in range(pairs):
                t = {"predict": timed(model.predict, x32, "all")}
                t["bare"] = _vorbix._time_batch_pass(model._loaded, x64)
                for name, fn in scorers.items():
                    t[name] = timed(fn)
                for k, v in t.items():
                    times[k].append(v)
                faster = min(t[k] for k in scorers)
                ratios.append(t["predict"] / faster)
                bare_ratios.append(t["bare"] / faster)
            per_row = {k: np.median(v) / rows * 1e9 for k, v in times.items()}
            print(f"| {shape} | {rows:,} | {per_row['predict']:.1f} | {per_row['bare']:.1f} | "
                  f"{per_row['numpy']:.1f} | {per_row.get('torch', float('nan')):.1f} | "
                  f"{np.median(ratios):.2f} | {np.median(bare_ratios):.2f} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--skip-torch", action="store_true")
    parser.add_argument("--shapes", default="28-20-1,28-100-1,200-200-10,1000-1000-1")
    parser.add_argument("--only", choices=("binding", "others"))
    args = parser.parse_args()
    if args.only != "binding":
        install_anchors(args.skip_torch)
    print(f"vorbix {vorbix.__version__}, numpy {np.__version__} ({blas_of_numpy()})", flush=True)
    if args.only != "others":
        binding_cost(args.pairs)
    if args.only != "binding":
        against_others(args.shapes.split(","), args.pairs, load_torch(args.skip_torch))


if __name__ == "__main__":
    main()

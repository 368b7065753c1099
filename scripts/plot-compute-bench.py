#!/usr/bin/env python3
"""Plots time per forward pass against the number of weights from compute_bench's output.

    build/native/bench/compute_bench > bench.txt
    scripts/plot-compute-bench.py bench.txt docs/compute_speed.svg

Four lines on log-log axes: ours and FANN's fann_run (the Google Benchmark real times per
shape), the streaming limit (each shape's weights at the rate that compute_bench measures for
streaming that many floats, widening them and multiplying and adding) and the register-only limit
(the weights at the multiply-add rate with both operands in registers). Plain SVG, no plotting
library needed.
"""
import math
import re
import sys


def read(path):
    ours, fann, stream, limit_rate = {}, {}, {}, None
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    with open(path) as f:
        for line in f:
            m = re.match(r"^(ours|fann)/(\d+)-(\d+)-(\d+)\s+([\d.]+) (ns|us|ms|s)\b", line)
            if m:
                nin, nhid, nout = (int(m.group(k)) for k in (2, 3, 4))
                weights = nin * nhid + nhid * nout
                seconds = float(m.group(5)) * units[m.group(6)]
                (ours if m.group(1) == "ours" else fann)[weights] = seconds
                continue
            m = re.match(r"^streaming limit (\d+)-(\d+)-(\d+) \[\w+\]: ([\d.]+) G weights/s",
                         line)
            if m:
                nin, nhid, nout = (int(m.group(k)) for k in (1, 2, 3))
                weights = nin * nhid + nhid * nout
                stream[weights] = weights / (float(m.group(4)) * 1e9)
                continue
            m = re.match(r"^limit \[\w+\]: ([\d.]+) G multiply-adds/s", line)
            if m:
                limit_rate = float(m.group(1)) * 1e9
    if not ours or not fann or limit_rate is None:
        sys.exit("plot-compute-bench: no ours/fann times or no limit line in " + path)
    limit = {w: w / limit_rate for w in ours}
    return ours, fann, stream, limit


def svg(series, out):
    width, height, margin = 640, 420, 60
    xs = [w for s in series.values() for w in s]
    ys = [t for s in series.values() for t in s.values()]
    x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))

    def px(w):
        return margin + (math.log10(w) - x0) / (x1 - x0) * (width - 2 * margin)

    def py(t):
        return height - margin - (math.log10(t) - y0) / (y1 - y0) * (height - 2 * margin)

    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             'font-family="sans-serif" font-size="12">',
             f'<rect width="{width}" height="{height}" fill="white"/>']
    for e in range(x0, x1 + 1):
        x = px(10 ** e)
        parts.append(f'<line x1="{x:.1f}" y1="{margin}" x2="{x:.1f}" y2="{height - margin}" '
                     'stroke="#ddd"/>')
        parts.append(f'<text x="{x:.1f}" y="{height - margin + 16}" text-anchor="middle">'
                     f'1e{e}</text>')
    for e in range(y0, y1 + 1):
        y = py(10 ** e)
        parts.append(f'<line x1="{margin}" y1="{y:.1f}" x2="{width - margin}" y2="{y:.1f}" '
                     'stroke="#ddd"/>')
        parts.append(f'<text x="{margin - 6}" y="{y + 4:.1f}" text-anchor="end">1e{e}</text>')
    parts.append(f'<text x="{width / 2}" y="{height - 16}" text-anchor="middle">weights</text>')
    parts.append(f'<text x="16" y="{height / 2}" transform="rotate(-90 16 {height / 2})" '
                 'text-anchor="middle">seconds per pass</text>')
    colours = {"ours": "#1f77b4", "FANN fann_run": "#d62728", "streaming limit": "#ff7f0e",
               "register-only limit": "#2ca02c"}
    for k, (name, points) in enumerate(series.items()):
        path = " ".join(f"{px(w):.1f},{py(points[w]):.1f}" for w in sorted(points))
        parts.append(f'<polyline points="{path}" fill="none" stroke="{colours[name]}" '
                     'stroke-width="2"/>')
        for w in sorted(points):
            parts.append(f'<circle cx="{px(w):.1f}" cy="{py(points[w]):.1f}" r="3" '
                         f'fill="{colours[name]}"/>')
        parts.append(f'<text x="{margin + 10}" y="{margin + 16 * (k + 1)}" '
                     f'fill="{colours[name]}">{name}</text>')
    parts.append("</svg>")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot-compute-bench.py BENCH_OUTPUT OUT.svg")
    ours, fann, stream, limit = read(sys.argv[1])
    series = {"ours": ours, "FANN fann_run": fann}
    if stream:  # outputs from before the streaming limit lack it
        series["streaming limit"] = stream
    series["register-only limit"] = limit
    svg(series, sys.argv[2])


if __name__ == "__main__":
    main()

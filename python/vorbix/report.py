"""The model report: `python -m vorbix report MODEL.enn -o report.html` (one self-contained HTML
file with SVG figures) or `-o DIR` (each figure as PNG and SVG, the column table as CSV).

report_data(model) gives the numbers behind every figure, from Model.predict and Model.check():
the response curves, actual against network with RMSE and R², the residuals, the network's
weights and the column table.
"""

import argparse
import html
import io
import os
import sys

import numpy as np

_CURVE_POINTS = 101
_PANELS_PER_ROW = 4


def _ranges(model, arrays):
    """Per input: (low, high, source) over the training patterns, or, without them, the data
    values that scale to network units 0 and 1."""
    out = []
    for i in range(model.n_inputs):
        r = model.input_ranges[i] if model.input_ranges else None
        if r is not None and r[1] > r[0]:
            out.append((float(r[0]), float(r[1]), "training"))
            continue
        scale = float(arrays["input_scale"][i])
        offset = float(arrays["input_offset"][i])
        a, b = -offset, 1.0 / scale - offset
        out.append((min(a, b), max(a, b), "scaling"))
    return out


def report_data(model):
    """The numbers behind every figure of the report, as plain numpy arrays and floats."""
    arrays = model.to_arrays()
    train = arrays["train"]
    test = arrays["test"]
    ranges = _ranges(model, arrays)
    if train is not None and len(train[0]):
        base = np.median(train[0].astype(np.float64), axis=0)
    else:
        base = np.array([(lo + hi) / 2.0 for lo, hi, _ in ranges])
    response = []
    for i, (lo, hi, source) in enumerate(ranges):
        grid = np.linspace(lo, hi, _CURVE_POINTS)
        rows = np.tile(base, (_CURVE_POINTS, 1))
        rows[:, i] = grid
        response.append(
            {
                "input": i,
                "x": grid,
                "rows": rows,
                "y": model.predict(rows, outputs="all"),
                "range_source": source,
            }
        )
    checks = model.check()
    sets = {}
    for key, pair, check_key in (("training", train, "training"), ("test", test, "test")):
        if pair is None or not len(pair[0]):
            continue
        X = pair[0].astype(np.float64)
        actual = pair[1].astype(np.float64)
        network = model.predict(X, outputs="all")
        figures = checks.get(check_key, {}).get("outputs", [])
        sets[key] = {
            "X": X,
            "actual": actual,
            "network": network,
            "residual": actual - network,
            "rmse": [f.get("rmse_data", np.nan) for f in figures],
            "r2": [f.get("r2", np.nan) for f in figures],
        }
    columns = []
    for i in range(model.n_inputs):
        lo, hi, source = ranges[i]
        columns.append(
            {
                "kind": "input",
                "name": model.input_names[i],
                "unit": model.input_units[i],
                "low": lo,
                "high": hi,
                "range_source": source,
                "scale": float(arrays["input_scale"][i]),
                "offset": float(arrays["input_offset"][i]),
            }
        )
    for o in range(model.n_outputs):
        if train is not None and len(train[1]):
            lo, hi, source = float(train[1][:, o].min()), float(train[1][:, o].max()), "training"
        else:
            scale = float(arrays["output_scale"][o])
            offset = float(arrays["output_offset"][o])
            a, b = -offset, 1.0 / scale - offset
            lo, hi, source = min(a, b), max(a, b), "scaling"
        columns.append(
            {
                "kind": "output",
                "name": model.output_names[o],
                "unit": model.output_units[o],
                "low": lo,
                "high": hi,
                "range_source": source,
                "scale": float(arrays["output_scale"][o]),
                "offset": float(arrays["output_offset"][o]),
            }
        )
    return {
        "base": base,
        "response": response,
        "sets": sets,
        "weights": {k: arrays[k] for k in ("w_ih", "hidbias", "w_ho", "outbias", "w_io")},
        "columns": columns,
    }


# ----- figures -----


def _pyplot():
    import matplotlib

    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["svg.hashsalt"] = "vorbix"
    import matplotlib.pyplot as plt

    return plt


def _label(name, unit):
    return f"{name} [{unit}]" if unit and unit != "-" else name


def _grid(plt, count):
    cols = max(1, min(_PANELS_PER_ROW, count))
    rows = max(1, (count + cols - 1) // cols)
    fig, axes = plt.subplots(rows, cols, figsize=(3.4 * cols, 2.8 * rows), squeeze=False)
    flat = axes.ravel()
    for ax in flat[count:]:
        ax.set_visible(False)
    return fig, flat


def _response_figure(plt, model, data, o):
    fig, axes = _grid(plt, model.n_inputs)
    train = data["sets"].get("training")
    for curve, ax in zip(data["response"], axes):
        i = curve["input"]
        ax.plot(curve["x"], curve["y"][:, o], color="#1f5fa8", lw=2, label="network")
        if train is not None:
            ax.plot(train["X"][:, i], train["actual"][:, o], "o", ms=3, color="#e07b00",
                    alpha=0.6, label="training patterns")
        ax.set_xlabel(_label(model.input_names[i], model.input_units[i]))
        ax.set_ylabel(_label(model.output_names[o], model.output_units[o]))
        ax.grid(alpha=0.3)
    axes[0].legend(fontsize=7)
    fig.suptitle(
        f"Response of {model.output_names[o]} to each input (others at their "
        + ("training medians)" if train is not None else "mid-range)")
    )
    fig.tight_layout()
    return fig


def _actual_figure(plt, model, data, o):
    sets = data["sets"]
    fig, axes = plt.subplots(1, max(1, len(sets)), figsize=(4.2 * max(1, len(sets)), 4),
                             squeeze=False)
    axes = axes.ravel()
    for ax, (key, s) in zip(axes, sets.items()):
        a, n = s["actual"][:, o], s["network"][:, o]
        lo, hi = float(min(a.min(), n.min())), float(max(a.max(), n.max()))
        ax.plot([lo, hi], [lo, hi], color="#888", lw=1)
        ax.plot(a, n, "o", ms=3, color="#1f5fa8" if key == "training" else "#2a9d3a")
        rmse = s["rmse"][o] if o < len(s["rmse"]) else np.nan
        r2 = s["r2"][o] if o < len(s["r2"]) else np.nan
        ax.set_title(f"{key}: RMSE {rmse:.4g}, R² {r2:.4f}", fontsize=10)
        ax.set_xlabel("actual " + _label(model.output_names[o], model.output_units[o]))
        ax.set_ylabel("network")
        ax.grid(alpha=0.3)
    if not sets:
        axes[0].text(0.5, 0.5, "the file holds no patterns", ha="center", va="center")
        axes[0].set_axis_off()
    fig.suptitle(f"Actual against network: {model.output_names[o]}")
    fig.tight_layout()
    return fig


def _residual_figure(plt, model, data, o):
    fig, axes = _grid(plt, model.n_inputs)
    for i, ax in zip(range(model.n_inputs), axes):
        for key, s in data["sets"].items():
            ax.plot(s["X"][:, i], s["residual"][:, o], "o", ms=3, alpha=0.7,
                    color="#1f5fa8" if key == "training" else "#2a9d3a", label=key)
        ax.axhline(0.0, color="#888", lw=1)
        ax.set_xlabel(_label(model.input_names[i], model.input_units[i]))
        ax.set_ylabel("actual − network")
        ax.grid(alpha=0.3)
    if data["sets"]:
        axes[0].legend(fontsize=7)
    fig.suptitle(f"Residuals of {model.output_names[o]} against each input")
    fig.tight_layout()
    return fig


def _network_figure(plt, model, data):
    w = data["weights"]
    nin, nhid, nout = model.n_inputs, model.n_hidden, model.n_outputs
    height = max(nin, nhid, nout, 2)
    fig, ax = plt.subplots(figsize=(7, max(3.0, 0.45 * height + 1)))

    def ys(count):
        # The first unit at the top.
        return [height * (count - k) / (count + 1) for k in range(count)]

    yin, yhid, yout = ys(nin), ys(nhid), ys(nout)
    scale = max(
        [float(np.abs(m).max()) for m in (w["w_ih"], w["w_ho"], w["w_io"]) if m is not None and m.size]
        + [1e-12]
    )

    def edge(x0, y0, x1, y1, value, style="-"):
        if not np.isfinite(value) or value == 0:
            return
        ax.plot([x0, x1], [y0, y1], style, color="#1f5fa8" if value > 0 else "#c0392b",
                lw=0.3 + 3.5 * abs(value) / scale, alpha=0.75, zorder=1)

    for h in range(nhid):
        for i in range(nin):
            edge(0, yin[i], 1, yhid[h], w["w_ih"][h, i])
    for o in range(nout):
        for h in range(nhid):
            edge(1, yhid[h], 2, yout[o], w["w_ho"][o, h])
        if w["w_io"] is not None:
            for i in range(nin):
                edge(0, yin[i], 2, yout[o], w["w_io"][o, i], style="--")
    ax.scatter([0] * nin, yin, s=160, color="#f4d03f", edgecolor="k", zorder=2)
    ax.scatter([1] * nhid, yhid, s=160, color="#d5dbdb", edgecolor="k", zorder=2)
    ax.scatter([2] * nout, yout, s=160, color="#82e0aa", edgecolor="k", zorder=2)
    for i in range(nin):
        ax.text(-0.08, yin[i], model.input_names[i], ha="right", va="center", fontsize=8)
    for o in range(nout):
        ax.text(2.08, yout[o], model.output_names[o], ha="left", va="center", fontsize=8)
    ax.set_xlim(-0.7, 2.7)
    ax.set_ylim(0, height + 1)
    ax.set_axis_off()
    ax.set_title(
        f"{nin}-{nhid}-{nout} network: blue positive, red negative, width by magnitude"
        + ("; dashed: direct weights" if w["w_io"] is not None else ""),
        fontsize=9,
    )
    fig.tight_layout()
    return fig


def _figures(model, data):
    """(file stem, title, figure) of every figure."""
    plt = _pyplot()
    many = model.n_outputs > 1
    out = []
    for o in range(model.n_outputs):
        suffix = f"_{o + 1}" if many else ""
        out.append((f"response_curves{suffix}", "Response curves", _response_figure(plt, model, data, o)))
        out.append((f"actual_vs_network{suffix}", "Actual against network", _actual_figure(plt, model, data, o)))
        out.append((f"residuals{suffix}", "Residuals", _residual_figure(plt, model, data, o)))
    out.append(("network", "The network", _network_figure(plt, model, data)))
    return plt, out


def _svg_text(fig):
    buffer = io.StringIO()
    fig.savefig(buffer, format="svg")
    text = buffer.getvalue()
    # The element alone, without the XML declaration and document type, to sit inside HTML.
    return text[text.index("<svg"):]


def _table_rows(data):
    rows = []
    for c in data["columns"]:
        rows.append(
            [c["kind"], c["name"], c["unit"], f"{c['low']:.6g}", f"{c['high']:.6g}",
             c["range_source"], f"{c['scale']:.9g}", f"{c['offset']:.9g}"]
        )
    return rows


_TABLE_HEADER = ["column", "name", "unit", "low", "high", "range from", "scale", "offset"]


def _count(n, noun):
    """'1 output', '4 inputs', as `vorbix info` words its layers."""
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def write_html(model, path, data=None):
    data = data if data is not None else report_data(model)
    plt, figures = _figures(model, data)
    parts = []
    title = " ".join(t for t in model.titles if t and t != "-") or os.path.basename(model.path)
    parts.append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>")
    parts.append(f"<title>VORBIX model report: {html.escape(title)}</title>")
    parts.append(
        "<style>body{font-family:sans-serif;margin:2em;max-width:1200px}"
        "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:3px 8px;"
        "text-align:right}th{background:#eee}td:nth-child(-n+3){text-align:left}"
        "svg{max-width:100%;height:auto}</style></head><body>"
    )
    parts.append(f"<h1>{html.escape(title)}</h1>")
    parts.append(
        f"<p>{html.escape(str(model.path))}: {_count(model.n_inputs, 'input')}, "
        f"{_count(model.n_hidden, 'hidden unit')}, {_count(model.n_outputs, 'output')}, "
        f"options 0x{model.options:x}.</p>"
    )
    parts.append("<h2>Columns</h2><table><tr>")
    parts.append("".join(f"<th>{html.escape(h)}</th>" for h in _TABLE_HEADER) + "</tr>")
    for row in _table_rows(data):
        parts.append("<tr>" + "".join(f"<td>{html.escape(v)}</td>" for v in row) + "</tr>")
    parts.append("</table>")
    for stem, heading, fig in figures:
        parts.append(f"<h2 id=\"{stem}\">{html.escape(heading)}</h2>")
        parts.append(f"<figure id=\"figure_{stem}\">{_svg_text(fig)}</figure>")
        plt.close(fig)
    parts.append("</body></html>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


def write_directory(model, directory, data=None):
    data = data if data is not None else report_data(model)
    os.makedirs(directory, exist_ok=True)
    plt, figures = _figures(model, data)
    written = []
    for stem, _, fig in figures:
        for ext in ("svg", "png"):
            target = os.path.join(directory, f"{stem}.{ext}")
            fig.savefig(target, format=ext, dpi=110)
            written.append(target)
        plt.close(fig)
    target = os.path.join(directory, "columns.csv")
    import csv

    with open(target, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(_TABLE_HEADER)
        writer.writerows(_table_rows(data))
    written.append(target)
    return written


def write_report(model, output):
    """An HTML file when output ends in .html or .htm, otherwise a folder of figures."""
    if str(output).lower().endswith((".html", ".htm")):
        write_html(model, output)
        return [str(output)]
    return write_directory(model, output)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m vorbix report",
        description="A report of an ENN model: response curves, actual against network, "
        "residuals, the network's diagram and its columns.",
    )
    parser.add_argument("model", help="the ENN model file")
    parser.add_argument(
        "-o", "--output", default="report.html",
        help="report.html (one self-contained HTML file) or a folder for PNG and SVG files",
    )
    args = parser.parse_args(argv)
    from vorbix import LoadError, Model

    try:
        model = Model(args.model)
    except LoadError as error:
        print(error, file=sys.stderr)
        return 1
    try:
        written = write_report(model, args.output)
    except OSError as error:
        print(f"cannot write the report: {error}", file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0

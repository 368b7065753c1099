#!/usr/bin/env python3
"""Writes examples/sample.enn: a small trained network for a synthetic reactor-yield data set.

The data set and the training are described in examples/README.md. Standard library only; the
fixed seed makes the output byte for byte the same on every run.

Usage: python3 examples/make_sample.py [OUTPUT.enn]   (default: sample.enn beside this script)
Also writes sample_rows.csv beside the model: a header and the first five test rows.
"""

import math
import os
import random
import struct
import sys

SEED = 1234
N_TRAIN = 200
N_TEST = 50
N_HIDDEN = 5
EPOCHS = 10000
LEARNING_RATE = 0.3
OPTIONS = 0x8  # direct input-to-output weights

# name1 (<= 8 chars), name2 / unit (<= 9 chars), lowest and highest value of the data set
INPUTS = [
    ("Temp", "degC", 150.0, 250.0),
    ("Pressure", "bar", 1.0, 10.0),
    ("Catalyst", "gram", 0.5, 5.0),
    ("Time", "minutes", 10.0, 120.0),
]
OUTPUT_NAME = ("Yield", "percent")


def true_yield(temp, pressure, catalyst, time):
    """The smooth function the network learns (percent)."""
    conversion = 1.0 - math.exp(-time / 45.0)
    temperature_window = math.exp(-(((temp - 205.0) / 40.0) ** 2))
    return (20.0 + 50.0 * conversion * temperature_window + 4.0 * math.log(1.0 + pressure)
            + 3.0 * math.sqrt(catalyst))


def f32(x):
    """Rounds a Python float (double) to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    """Shortest text that reads back as the same single-precision value."""
    for digits in range(6, 10):
        text = "%.*g" % (digits, x)
        if f32(float(text)) == x:
            return text
    return "%.9g" % x


def make_rows(rng, count):
    rows = []
    for _ in range(count):
        temp = round(rng.uniform(150.0, 250.0), 1)
        pressure = round(rng.uniform(1.0, 10.0), 2)
        catalyst = round(rng.uniform(0.5, 5.0), 2)
        time = round(rng.uniform(10.0, 120.0), 1)
        rows.append(([temp, pressure, catalyst, time],
                     round(true_yield(temp, pressure, catalyst, time), 3)))
    return rows


def column_scaling(low, high, net_low, net_high):
    """scale and offset with (offset + x) * scale mapping [low, high] onto [net_low, net_high]."""
    scale = f32((net_high - net_low) / (high - low))
    offset = f32(net_low / scale - low)
    return scale, offset


def scale_value(x, scale, offset):
    return f32((offset + f32(x)) * scale)


def unscale_value(x, scale, offset):
    if x == 0.0 or x != x:
        return x
    return f32(x / scale - offset)


def sigmoid(n):
    if n < -700.0:
        return 0.0
    return 1.0 / (1.0 + math.exp(-n))


def train(rng, patterns, nin, nhid):
    """Online gradient descent on the squared error of the sigmoid output, in network units."""
    w_ih = [[rng.uniform(-0.5, 0.5) for _ in range(nin)] for _ in range(nhid)]
    hidbias = [rng.uniform(-0.5, 0.5) for _ in range(nhid)]
    w_ho = [rng.uniform(-0.5, 0.5) for _ in range(nhid)]
    w_io = [rng.uniform(-0.5, 0.5) for _ in range(nin)]
    outbias = rng.uniform(-0.5, 0.5)
    order = list(range(len(patterns)))
    for _ in range(EPOCHS):
        rng.shuffle(order)
        for p in order:
            x, target = patterns[p]
            hidden = [sigmoid(hidbias[h] + sum(w_ih[h][i] * x[i] for i in range(nin)))
                      for h in range(nhid)]
            net = outbias + sum(w_ho[h] * hidden[h] for h in range(nhid))
            net += sum(w_io[i] * x[i] for i in range(nin))
            out = sigmoid(net)
            delta_out = (out - target) * out * (1.0 - out)
            for h in range(nhid):
                delta_h = delta_out * w_ho[h] * hidden[h] * (1.0 - hidden[h])
                w_ho[h] -= LEARNING_RATE * delta_out * hidden[h]
                hidbias[h] -= LEARNING_RATE * delta_h
                for i in range(nin):
                    w_ih[h][i] -= LEARNING_RATE * delta_h * x[i]
            for i in range(nin):
                w_io[i] -= LEARNING_RATE * delta_out * x[i]
            outbias -= LEARNING_RATE * delta_out
    as_f32 = lambda values: [f32(v) for v in values]
    return ([as_f32(row) for row in w_ih], as_f32(hidbias), as_f32(w_ho), as_f32(w_io),
            f32(outbias))


def forward_f32(weights, inputs):
    """The forward pass as the add-in computes it: double arithmetic, float stores."""
    w_ih, hidbias, w_ho, w_io, outbias = weights
    hidden = []
    for h in range(len(hidbias)):
        acc = 0.0
        for i, x in enumerate(inputs):
            acc += w_ih[h][i] * x
        n = f32(hidbias[h] + f32(acc))
        hidden.append(f32(1.0 / (1.0 + math.exp(-n))))
    acc = 0.0
    for h, value in enumerate(hidden):
        acc += w_ho[h] * value
    d = f32(acc)
    acc = d
    for i, x in enumerate(inputs):
        acc += w_io[i] * x
    n = f32(outbias + f32(acc))
    return f32(1.0 / (1.0 + math.exp(-n)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.enn")
    rng = random.Random(SEED)
    train_rows = make_rows(rng, N_TRAIN)
    test_rows = make_rows(rng, N_TEST)

    in_scaling = [column_scaling(low, high, 0.0, 1.0) for _, _, low, high in INPUTS]
    all_y = [y for _, y in train_rows + test_rows]
    y_low, y_high = min(all_y), max(all_y)
    out_scale, out_offset = column_scaling(y_low, y_high, 0.1, 0.9)

    def to_net(row):
        x, y = row
        return ([scale_value(v, s, o) for v, (s, o) in zip(x, in_scaling)],
                scale_value(y, out_scale, out_offset))

    weights = train(rng, [to_net(r) for r in train_rows], len(INPUTS), N_HIDDEN)
    w_ih, hidbias, w_ho, w_io, outbias = weights

    def rmse(rows):
        errors = [unscale_value(forward_f32(weights, to_net(r)[0]), out_scale, out_offset) - r[1]
                  for r in rows]
        return math.sqrt(sum(e * e for e in errors) / len(errors))

    lines = []
    put = lines.append
    put("P00 4")
    put("P01 %d 0 0 0 0 0" % OPTIONS)
    put("P02 %d %s 0 0 0 0 0" % (EPOCHS, fmt(f32(LEARNING_RATE))))
    put("P03 0 0 0 0 0 0 0 0")
    put("N1 2 %d %d 1 0" % (len(INPUTS), N_HIDDEN))
    put("N2")
    for i in range(len(INPUTS)):
        put(" ".join(fmt(w_ih[h][i]) for h in range(N_HIDDEN)))
    put("N3 " + " ".join(fmt(v) for v in hidbias))
    put("N4 " + " ".join(fmt(v) for v in w_ho))
    put("N5 " + fmt(outbias))
    put("N12 " + " ".join(fmt(v) for v in w_io))
    put("N99")
    nvars = len(INPUTS) + 1
    put("D1 2 %d %d %d 1 0 0 0" % (nvars, N_TRAIN, len(INPUTS)))
    put("D2 Reactor_yield Synthetic Seed_%d make_sample.py 0" % SEED)
    descriptors = []
    for index, ((name, unit, low, high), (scale, offset)) in enumerate(zip(INPUTS, in_scaling)):
        descriptors.append(("I", index, name, unit, low, high, scale, offset))
    descriptors.append(("O", 0, OUTPUT_NAME[0], OUTPUT_NAME[1], y_low, y_high, out_scale,
                        out_offset))
    for var, (code, _, name, unit, low, high, scale, offset) in enumerate(descriptors):
        put("D3 %d %d 0 %s %s %s %s %s %s %s" % (var, var, fmt(scale), fmt(offset), fmt(f32(low)),
                                                 fmt(f32(high)), code, name, unit))
    for code, index, name, unit, low, high, scale, offset in descriptors:
        tag = "D6" if code == "I" else "D7"
        put("%s %d %d 0 %s %s %s %s %s %s %s" % (tag, index, index, fmt(scale), fmt(offset),
                                                 fmt(f32(low)), fmt(f32(high)), code, name, unit))
    put("D8 %d" % N_TEST)
    for tag, rows in (("M", train_rows), ("T", test_rows)):
        for x, y in rows:
            put("%s %s %s" % (tag, " ".join(repr(v) for v in x), repr(y)))
    with open(output_path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")

    rows_path = os.path.join(os.path.dirname(os.path.abspath(output_path)), "sample_rows.csv")
    with open(rows_path, "w", newline="\n") as out:
        out.write(",".join(name for name, _, _, _ in INPUTS) + "\n")
        for x, _ in test_rows[:5]:
            out.write(",".join(repr(v) for v in x) + "\n")

    print("wrote %s: %d inputs, %d hidden, 1 output, options 0x%x" %
          (output_path, len(INPUTS), N_HIDDEN, OPTIONS))
    print("RMSE in percent: training %.3f, test %.3f" % (rmse(train_rows), rmse(test_rows)))
    print("First test rows (Temp Pressure Catalyst Time -> true Yield, network Yield):")
    for x, y in test_rows[:5]:
        network = unscale_value(forward_f32(weights, to_net((x, y))[0]), out_scale, out_offset)
        print("  %s -> %s  %.9g" % (" ".join(repr(v) for v in x), repr(y), network))


if __name__ == "__main__":
    main()

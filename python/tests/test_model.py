"""vorbix.Model: loading, attributes, scoring with the add-in's bits, frames, pickling."""

import copy
import os
import pickle
import shutil
import threading

import numpy as np
import pandas as pd
import pytest

import vorbix
from conftest import CORPUS, ROOT, SAMPLE


def random_rows(model, n, seed=7):
    """Rows inside (and a little beyond) the model's training ranges."""
    rng = np.random.default_rng(seed)
    columns = []
    for low, high in (r if r is not None else (-1.0, 1.0) for r in model.input_ranges):
        span = high - low
        columns.append(rng.uniform(low - 0.2 * span, high + 0.2 * span, n))
    return np.column_stack(columns) if columns else np.empty((n, 0))


def bits(values):
    return np.asarray(values, dtype=np.float64).tobytes()


def vorbix_path_results(model, rows):
    """Each row through the evaluation of the worksheet function Vorbix (one row at a time on
    the network's own vectors): NaN where it gives a result text."""
    out = []
    for row in rows:
        value, _ = model._loaded.evaluate_numbers([float(v) for v in row])
        out.append(np.nan if value is None else value)
    return np.array(out, dtype=np.float64)


@pytest.fixture(scope="module")
def sample():
    return vorbix.Model(SAMPLE)


def test_attributes_of_the_sample(sample):
    assert (sample.n_inputs, sample.n_hidden, sample.n_outputs) == (4, 5, 1)
    assert sample.input_names == ["Temp", "Pressure", "Catalyst", "Time"]
    assert sample.input_units == ["degC", "bar", "gram", "minutes"]
    assert sample.output_names == ["Yield"]
    assert sample.titles[:2] == ["Reactor_yield", "Synthetic"]
    assert sample.options == 8
    assert sample.path == str(SAMPLE)
    assert len(sample.input_ranges) == 4
    for low, high in sample.input_ranges:
        assert low < high
    assert vorbix.__version__.count(".") == 2


def test_a_file_without_training_patterns_has_no_ranges():
    model = vorbix.Model(CORPUS / "min_3_2_2.enn")
    assert model.input_ranges == [None, None, None]
    assert model.n_outputs == 2


@pytest.mark.parametrize(
    "name",
    ["missing.enn", "min_nodesc.enn", "params_only.enn", "wrong_version.enn", "empty.enn", "."],
)
def test_a_file_that_does_not_load_raises_load_error_with_the_tools_reason(cli, name):
    path = CORPUS / name if name != "." else CORPUS
    # On a fresh thread, as the tool loads in a fresh process: the reader keeps the last tag a
    # thread read, as the add-in does, so a file cut short can fail with another reason there.
    raised = []

    def load():
        try:
            vorbix.Model(path)
        except vorbix.LoadError as error:
            raised.append(error)

    thread = threading.Thread(target=load)
    thread.start()
    thread.join()
    assert len(raised) == 1
    tool = cli("info", path)
    assert tool.returncode == 1
    assert tool.stderr.splitlines()[0] == f"vorbix: {raised[0]}"


def test_predict_gives_the_bits_of_vorbix_for_float64_and_float32(sample):
    rows = random_rows(sample, 3000)
    expected = vorbix_path_results(sample, rows)
    assert bits(sample.predict(rows)) == bits(expected)
    narrow = rows.astype(np.float32)
    assert bits(sample.predict(narrow)) == bits(vorbix_path_results(sample, narrow))
    # A strided view and a Fortran-ordered copy give the same as the C-ordered array.
    wide = np.repeat(rows, 2, axis=1)[:, ::2]
    assert bits(sample.predict(wide)) == bits(expected)
    assert bits(sample.predict(np.asfortranarray(rows))) == bits(expected)
    assert bits(sample.predict(rows.tolist())) == bits(expected)


@pytest.mark.parametrize("name", ["min_quad.enn", "min_3_2_2.enn", "min_1_1_1.enn"])
def test_predict_gives_the_bits_of_vorbix_on_other_networks(name):
    model = vorbix.Model(CORPUS / name)
    rows = random_rows(model, 200)
    assert bits(model.predict(rows)) == bits(vorbix_path_results(model, rows))


def test_predict_matches_vorbix_score_text(sample, cli):
    rows = random_rows(sample, 500)
    text = "".join(",".join(repr(v) for v in row) + "\n" for row in rows)
    tool = cli("score", SAMPLE, "-", stdin=text)
    assert tool.returncode == 0
    assert tool.stdout.splitlines() == ["%.9g" % v for v in sample.predict(rows)]


def test_outputs_all_and_first(tmp_path):
    model = vorbix.Model(CORPUS / "min_3_2_2.enn")
    rows = random_rows(model, 100)
    every = model.predict(rows, outputs="all")
    assert every.shape == (100, 2) and every.dtype == np.float64
    assert bits(every[:, 0]) == bits(model.predict(rows))
    assert model.predict(rows[0]).shape == ()
    assert model.predict(rows[0], outputs="all").shape == (2,)
    with pytest.raises(ValueError, match="'first' or 'all'"):
        model.predict(rows, outputs="second")


def test_a_network_without_inputs_scores_empty_rows():
    model = vorbix.Model(CORPUS / "min_0_0_1.enn")
    value, text = model._loaded.evaluate_numbers([])
    result = model.predict(np.empty((3, 0)))
    assert result.shape == (3,)
    assert bits(result) == bits([value] * 3) if text == "" else np.isnan(result).all()


@pytest.mark.parametrize(
    "rows, error",
    [
        (np.zeros((2, 3)), r"\(n, 4\)"),
        (np.zeros((2, 5)), r"\(n, 4\)"),
        (np.zeros(3), r"\(n, 4\)"),
        (np.zeros((2, 2, 4)), r"\(n, 4\)"),
    ],
)
def test_a_wrong_shape_raises_value_error_naming_the_expected_one(sample, rows, error):
    with pytest.raises(ValueError, match=error):
        sample.predict(rows)


def test_rows_without_a_number_give_nan_and_their_status(sample):
    good = [242.4, 3.42, 4.87, 51.4]
    rows = np.array(
        [
            good,
            [np.nan, 3.42, 4.87, 51.4],  # like a text cell: three numbers for four inputs
            [242.4, np.inf, 4.87, 51.4],
            [242.4, 3.42, -np.inf, 51.4],
            [1e300] * 4,  # beyond float: the result is not finite
            good,
        ]
    )
    result = sample.predict(rows)
    assert list(sample.status(rows)) == ["", "ErrPI", "ErrPI", "ErrPI", "#NUM!", ""]
    assert bits(result[[0, 5]]) == bits([sample._loaded.evaluate_numbers(good)[0]] * 2)
    assert np.isnan(result[1:5]).all()
    assert sample._loaded.evaluate_numbers([1e300] * 4) == (None, "#NUM!")
    assert sample.status(good) == ""


def test_frame_columns_by_name_in_any_order_extra_ignored(sample):
    rows = random_rows(sample, 50)
    expected = sample.predict(rows)
    frame = pd.DataFrame(rows, columns=sample.input_names, index=np.arange(100, 150))
    shuffled = frame[["Time", "Catalyst", "Temp", "Pressure"]].assign(ID=np.arange(50.0))
    assert bits(sample.predict(shuffled)) == bits(expected)
    loose = shuffled.rename(columns={"Time": " time ", "Temp": "TEMP"})
    assert bits(sample.predict(loose)) == bits(expected)
    by_position = pd.DataFrame(rows, columns=["a", "b", "c", "d"])
    assert bits(sample.predict(by_position)) == bits(expected)
    with pytest.raises(KeyError, match="Catalyst"):
        sample.predict(shuffled.drop(columns=["Catalyst"]))
    with pytest.raises(ValueError, match="by position"):
        sample.predict(by_position.assign(e=1.0))


def test_frame_exact_name_wins_over_a_loose_one(sample):
    rows = random_rows(sample, 10)
    frame = pd.DataFrame(rows, columns=sample.input_names)
    frame.insert(0, "temp", 0.0)  # matches Temp only loosely; the exact column comes first
    assert bits(sample.predict(frame)) == bits(sample.predict(rows))


def test_frame_with_texts_and_float32_and_integers(sample):
    rows = random_rows(sample, 4)
    frame = pd.DataFrame(rows, columns=sample.input_names)
    frame["Temp"] = frame["Temp"].astype(object)
    frame.loc[1, "Temp"] = "242.4"  # a text of digits is a text, as in a worksheet
    frame.loc[2, "Temp"] = None
    result = sample.predict(frame)
    assert np.isnan(result[[1, 2]]).all()
    assert bits(result[[0, 3]]) == bits(sample.predict(rows[[0, 3]]))
    assert list(sample.status(frame)) == ["", "ErrPI", "ErrPI", ""]
    narrow = pd.DataFrame(rows.astype(np.float32), columns=sample.input_names)
    assert bits(sample.predict(narrow)) == bits(sample.predict(rows.astype(np.float32)))
    whole = pd.DataFrame(np.round(rows).astype(np.int64), columns=sample.input_names)
    assert bits(sample.predict(whole)) == bits(sample.predict(np.round(rows)))


def test_predict_frame_keeps_the_index_and_names_the_outputs():
    model = vorbix.Model(CORPUS / "min_3_2_2.enn")
    rows = random_rows(model, 20)
    frame = pd.DataFrame(rows, index=pd.Index(list("abcdefghijklmnopqrst"), name="key"))
    first = model.predict_frame(frame)
    assert list(first.columns) == model.output_names[:1]
    assert first.index.equals(frame.index)
    every = model.predict_frame(frame, outputs="all")
    assert list(every.columns) == model.output_names
    assert bits(every.to_numpy()) == bits(model.predict(rows, outputs="all"))


def test_four_threads_on_one_model_give_the_single_threaded_bits(sample):
    rows = random_rows(sample, 20000, seed=11)
    expected = bits(sample.predict(rows))
    chunks = np.array_split(rows, 8)
    expected_chunks = [bits(sample.predict(c)) for c in chunks]
    failures = []

    def work(index):
        for round_ in range(10):
            c = (index + round_) % len(chunks)
            if bits(sample.predict(chunks[c])) != expected_chunks[c]:
                failures.append((index, c))
            if round_ == 5 and bits(sample.predict(rows)) != expected:
                failures.append((index, "all"))
        sample.check()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_pickle_and_copy_carry_the_files_bytes(tmp_path, sample):
    path = tmp_path / "moved.enn"
    shutil.copy(SAMPLE, path)
    model = vorbix.Model(path)
    data = pickle.dumps(model)
    os.remove(path)  # the copy elsewhere has no file to read
    again = pickle.loads(data)
    rows = random_rows(sample, 100)
    assert bits(again.predict(rows)) == bits(sample.predict(rows))
    assert again.path == str(path)
    assert again.file_bytes() == SAMPLE.read_bytes()
    assert again.input_names == sample.input_names
    assert copy.copy(model) is model and copy.deepcopy(model) is model


def test_from_bytes_refuses_what_the_file_would_refuse():
    with pytest.raises(vorbix.LoadError, match="expected section P02"):
        vorbix.Model.from_bytes((CORPUS / "params_only.enn").read_bytes(), "params_only.enn")


def parse_check(text):
    """The figures `vorbix check` prints: {set: (count, four error figures and R2)}."""
    figures = {}
    for line in text.splitlines()[3:]:
        fields = line.split()
        if len(fields) == 8:
            figures[fields[0]] = (int(fields[2]), [float(f) for f in fields[3:]])
    return figures


def test_check_gives_the_figures_of_vorbix_check(sample, cli):
    result = sample.check()
    tool = cli("check", SAMPLE)
    assert tool.returncode == 0
    printed = parse_check(tool.stdout)
    lines = tool.stdout.splitlines()
    for name in ("training", "test"):
        figures = result[name]
        assert f"{figures['present']} of {figures['declared']} {name} patterns present" in lines
        (output,) = figures["outputs"]
        assert output["name"] == "Yield"
        count, numbers = printed[name]
        assert count == figures["present"]
        ours = [output[k] for k in ("rmse", "max_abs", "rmse_data", "max_abs_data", "r2")]
        assert ["%.6g" % v for v in ours] == ["%.6g" % v for v in numbers]
        assert 0.9 < output["r2"] <= 1.0


def test_check_of_a_file_without_patterns():
    model = vorbix.Model(CORPUS / "min_3_2_2.enn")
    result = model.check()
    assert result["training"]["present"] == 0 and result["training"]["outputs"] == []


def test_python_m_vorbix_score_is_the_tools_score(cli, tmp_path):
    import subprocess
    import sys

    rows = tmp_path / "rows.csv"
    rows.write_text(
        (ROOT / "examples" / "sample_rows.csv").read_text() + "1,2,x,4\n1,2,3\n"
    )
    ours = subprocess.run(
        [sys.executable, "-m", "vorbix", "score", str(SAMPLE), str(rows)],
        capture_output=True,
        text=True,
        env=os.environ,
    )
    tool = cli("score", SAMPLE, rows)
    assert (ours.returncode, ours.stdout, ours.stderr) == (
        tool.returncode,
        tool.stdout,
        tool.stderr,
    )
    assert ours.returncode == 1


def test_no_rows_give_no_results(sample):
    assert sample.predict(np.empty((0, 4))).shape == (0,)
    assert sample.predict(np.empty((0, 4)), outputs="all").shape == (0, 1)
    assert sample.status(np.empty((0, 4))).shape == (0,)
    assert sample.predict_frame(pd.DataFrame(columns=sample.input_names, dtype=float)).empty


def test_arrays_of_other_types(sample):
    rows = random_rows(sample, 6)
    assert bits(sample.predict(rows.astype(np.float16))) == bits(
        sample.predict(rows.astype(np.float16).astype(np.float64))
    )
    assert bits(sample.predict(rows.astype(">f8"))) == bits(sample.predict(rows))
    assert np.isnan(sample.predict(np.ones((2, 4), dtype=bool))).all()
    mixed = np.array([[242.4, "x", 4.87, 51.4], [242.4, 3.42, 4.87, 51.4]], dtype=object)
    mixed[1, 1] = 3.42
    assert list(sample.status(mixed)) == ["ErrPI", ""]

"""vorbix.write_enn, Model.from_arrays, Model.save and Model.to_arrays: what is written loads back
to the same bits, and what the file cannot hold is refused with ValueError."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import vorbix
from vorbix_test_paths import SAMPLE, VORBIX_TOOL


def small_arrays(**changes):
    rng = np.random.default_rng(5)
    arrays = dict(
        w_ih=rng.normal(size=(3, 2)),
        hidbias=rng.normal(size=3),
        w_ho=rng.normal(size=(1, 3)),
        outbias=rng.normal(size=1),
        input_scale=[0.5, 0.02],
        input_offset=[1.0, -20.0],
        output_scale=[0.01],
        output_offset=[-40.0],
    )
    arrays.update(changes)
    return arrays


class WriteEnn(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_sample_model_saved_and_loaded_gives_the_same_bits(self):
        model = vorbix.Model(SAMPLE)
        target = self.path("again.enn")
        model.save(target)
        again = vorbix.Model(target)
        a, b = model.to_arrays(), again.to_arrays()
        for key in a:
            if isinstance(a[key], list):
                self.assertEqual(a[key], b[key], key)
            elif a[key] is None:
                self.assertIsNone(b[key], key)
            elif isinstance(a[key], tuple):
                for x, y in zip(a[key], b[key]):
                    np.testing.assert_array_equal(x.view(np.uint32), y.view(np.uint32), key)
            else:
                np.testing.assert_array_equal(a[key].view(np.uint32), b[key].view(np.uint32), key)
        for set_ in ("train", "test"):
            X = a[set_][0]
            np.testing.assert_array_equal(
                model.predict(X, outputs="all").view(np.uint64),
                again.predict(X, outputs="all").view(np.uint64),
            )
        self.assertEqual(model.check(), again.check())
        self.assertEqual(model.titles, again.titles)
        self.assertEqual(model.input_names, again.input_names)
        self.assertEqual(model.input_units, again.input_units)

    def test_every_option_combination_round_trips_through_a_file(self):
        rng = np.random.default_rng(29)
        for combination in range(8):
            with self.subTest(combination=combination):
                nin, nhid, nout = 3, 4, 2
                arrays = dict(
                    w_ih=rng.normal(size=(nhid, nin)),
                    hidbias=rng.normal(size=nhid),
                    w_ho=rng.normal(size=(nout, nhid)),
                    outbias=rng.normal(size=nout),
                    w_io=rng.normal(size=(nout, nin)) if combination & 1 else None,
                    hidquad=rng.normal(size=nhid) * 0.1 if combination & 2 else None,
                    outquad=rng.normal(size=nout) * 0.1 if combination & 4 else None,
                    input_scale=rng.uniform(0.01, 1, nin),
                    input_offset=rng.normal(size=nin) * 10,
                    output_scale=rng.uniform(0.01, 1, nout),
                    output_offset=rng.normal(size=nout),
                    input_names=["a", "bé", "c"],
                    output_names=["y1", "y2"],
                    input_units=["kg", "m", "s"],
                    output_units=["%", "degC"],
                    titles=["Combination", str(combination)],
                    train=(rng.normal(size=(20, nin)) * 5, rng.normal(size=(20, nout))),
                    test=(rng.normal(size=(5, nin)), rng.normal(size=(5, nout))),
                )
                target = self.path(f"c{combination}.enn")
                vorbix.write_enn(target, **arrays)
                model = vorbix.Model(target)
                built = vorbix.Model.from_arrays(**arrays)
                expected_options = (8 if combination & 1 else 0) | (
                    0x800 if combination & 2 else 0) | (0x1000 if combination & 4 else 0)
                self.assertEqual(model.options, expected_options)
                self.assertEqual(model.input_names, ["a", "bé", "c"])
                self.assertEqual(model.output_units, ["%", "degC"])
                self.assertEqual(model.titles[:2], ["Combination", str(combination)])
                back = model.to_arrays()
                for key in ("w_ih", "hidbias", "w_ho", "outbias", "w_io", "hidquad", "outquad",
                            "input_scale", "input_offset", "output_scale", "output_offset"):
                    if arrays[key] is None:
                        self.assertIsNone(back[key], key)
                    else:
                        np.testing.assert_array_equal(
                            back[key], np.asarray(arrays[key], dtype=np.float32), key)
                # Patterns come back as data values that scale to the same stored bits: the
                # given ones, or a neighbour where scaling rounds several to one.
                np.testing.assert_allclose(back["train"][0], arrays["train"][0], rtol=1e-6, atol=1e-6)
                np.testing.assert_allclose(back["test"][1], arrays["test"][1], rtol=1e-6, atol=1e-6)
                self.assertEqual(model.check(), built.check())
                X = rng.normal(size=(50, nin)) * 3
                np.testing.assert_array_equal(
                    model.predict(X, outputs="all").view(np.uint64),
                    built.predict(X, outputs="all").view(np.uint64),
                )
                # Written again from the record: the same bytes.
                again = self.path(f"c{combination}b.enn")
                model.save(again)
                with open(target, "rb") as f1, open(again, "rb") as f2:
                    self.assertEqual(f1.read(), f2.read())
                self.assertEqual(built.file_bytes(), model.file_bytes())

    def test_check_works_on_the_stored_patterns(self):
        rng = np.random.default_rng(3)
        X = rng.uniform(0, 10, size=(30, 2))
        model = vorbix.Model.from_arrays(**small_arrays())
        y = model.predict(X)
        target = self.path("check.enn")
        vorbix.write_enn(target, **small_arrays(train=(X, y), test=(X[:5], y[:5] + 1.0)))
        check = vorbix.Model(target).check()
        self.assertEqual(check["training"]["present"], 30)
        self.assertLess(check["training"]["outputs"][0]["rmse_data"], 1e-4)
        self.assertAlmostEqual(check["test"]["outputs"][0]["rmse_data"], 1.0, places=4)
        if os.path.exists(VORBIX_TOOL):
            out = subprocess.run([VORBIX_TOOL, "check", target], capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stderr)

    def test_refusals_name_the_argument(self):
        cases = [
            (dict(input_names=["123456789", "b"]), "input_names[0] \"123456789\" has 9 characters; an ENN file holds at most 8"),
            (dict(output_units=["0123456789"]), "at most 9"),
            (dict(titles=["t" * 65]), "at most 64"),
            (dict(titles=["a", "b", "c", "d", "e"]), "at most 4 titles"),
            (dict(input_names=["a b", "c"]), "blank or control character"),
            (dict(input_names=["Ω", "c"]), "Windows-1252"),
            (dict(input_names=["a"]), "input_names has 1 entries"),
            (dict(w_ih=np.zeros((3, 2, 1))), "w_ih must be 2-D"),
            (dict(w_ho=np.zeros((1, 4))), "w_ho must have shape (n_outputs, 3)"),
            (dict(hidbias=[1.0, np.nan, 0.0]), "hidbias holds NaN"),
            (dict(outbias=[1e39]), "beyond single precision"),
            (dict(input_scale=[0.0, 1.0]), "input_scale[0] must be a finite number other than 0"),
            (dict(output_offset=[np.inf]), "output_offset[0] must be a finite number"),
            (dict(train=(np.zeros((4, 3)), np.zeros(4))), "train's X must have shape (n, 2)"),
            (dict(test=(np.zeros((4, 2)), np.zeros(3))), "test's y must have shape (4, 1)"),
            (dict(train=np.zeros(3)), "train must be a pair"),
        ]
        for changes, message in cases:
            with self.subTest(message=message):
                target = self.path("refused.enn")
                with open(target, "wb") as f:
                    f.write(b"kept")
                with self.assertRaises(ValueError) as raised:
                    vorbix.write_enn(target, **small_arrays(**changes))
                self.assertIn(message, str(raised.exception))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"kept")
                with self.assertRaises(ValueError):
                    vorbix.Model.from_arrays(**small_arrays(**changes))

    def test_longest_texts_are_kept_whole(self):
        model = vorbix.Model.from_arrays(
            **small_arrays(input_names=["12345678", "x"], output_units=["123456789"],
                           titles=["T" * 64])
        )
        self.assertEqual(model.input_names, ["12345678", "x"])
        self.assertEqual(model.output_units, ["123456789"])
        self.assertEqual(model.titles[0], "T" * 64)
        self.assertEqual(model.output_names, ["out1"])

    def test_scaling_follows_the_enn_convention(self):
        arrays = small_arrays()
        model = vorbix.Model.from_arrays(**arrays)
        x = np.array([[3.0, 40.0]])
        s = (np.asarray(arrays["input_offset"]) + x[0]) * np.asarray(arrays["input_scale"])
        h = 1 / (1 + np.exp(-(arrays["w_ih"] @ s + arrays["hidbias"])))
        o = 1 / (1 + np.exp(-(arrays["w_ho"] @ h + arrays["outbias"])))
        expected = o[0] / arrays["output_scale"][0] - arrays["output_offset"][0]
        self.assertAlmostEqual(model.predict(x)[0], expected, delta=abs(expected) * 1e-5)

    def test_save_to_an_unwritable_place_raises_and_leaves_nothing(self):
        model = vorbix.Model(SAMPLE)
        with self.assertRaises(OSError):
            model.save(self.path("no/such/folder/x.enn"))
        self.assertEqual(os.listdir(self.dir.name), [])


if __name__ == "__main__":
    unittest.main()

"""The model report: the data behind each figure comes from Model.predict and the stored
patterns; the HTML is well-formed and self-contained; -o DIR writes PNG and SVG files."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import numpy as np

import vorbix
from vorbix import report
from vorbix_test_paths import SAMPLE


def no_patterns_model():
    rng = np.random.default_rng(8)
    return vorbix.Model.from_arrays(
        w_ih=rng.normal(size=(3, 2)), hidbias=rng.normal(size=3), w_ho=rng.normal(size=(1, 3)),
        outbias=[0.1], w_io=rng.normal(size=(1, 2)), input_scale=[0.5, 0.1],
        input_offset=[1.0, -5.0], output_scale=[0.01], output_offset=[10.0],
        input_names=["a", "b"], output_names=["y"],
    )


class ReportData(unittest.TestCase):
    def test_curves_are_predict_over_the_training_range_at_the_medians(self):
        model = vorbix.Model(SAMPLE)
        data = report.report_data(model)
        X, y = model.to_arrays()["train"]
        medians = np.median(X.astype(np.float64), axis=0)
        np.testing.assert_array_equal(data["base"], medians)
        self.assertEqual(len(data["response"]), model.n_inputs)
        for curve in data["response"]:
            i = curve["input"]
            self.assertEqual(curve["range_source"], "training")
            self.assertEqual(curve["x"][0], model.input_ranges[i][0])
            self.assertAlmostEqual(curve["x"][-1], model.input_ranges[i][1])
            rows = np.tile(medians, (len(curve["x"]), 1))
            rows[:, i] = curve["x"]
            np.testing.assert_array_equal(curve["y"][:, 0], model.predict(rows))

    def test_points_are_the_stored_patterns_with_the_check_figures(self):
        model = vorbix.Model(SAMPLE)
        data = report.report_data(model)
        arrays = model.to_arrays()
        check = model.check()
        for key, pair in (("training", arrays["train"]), ("test", arrays["test"])):
            s = data["sets"][key]
            np.testing.assert_array_equal(s["X"], pair[0].astype(np.float64))
            np.testing.assert_array_equal(s["actual"], pair[1].astype(np.float64))
            np.testing.assert_array_equal(s["network"][:, 0], model.predict(pair[0]))
            np.testing.assert_array_equal(s["residual"], s["actual"] - s["network"])
            self.assertEqual(s["rmse"][0], check[key]["outputs"][0]["rmse_data"])
            self.assertEqual(s["r2"][0], check[key]["outputs"][0]["r2"])
            # The check's RMSE is that of these points (to float32 rounding of the patterns).
            self.assertAlmostEqual(float(np.sqrt(np.mean(s["residual"] ** 2))), s["rmse"][0],
                                   delta=1e-3 * s["rmse"][0] + 1e-4)

    def test_column_table(self):
        model = vorbix.Model(SAMPLE)
        columns = report.report_data(model)["columns"]
        self.assertEqual([c["name"] for c in columns], model.input_names + model.output_names)
        self.assertEqual(columns[0]["unit"], "degC")
        self.assertEqual(columns[0]["scale"], float(np.float32(0.01)))
        self.assertEqual((columns[0]["low"], columns[0]["high"]), model.input_ranges[0])

    def test_without_patterns_the_scaling_range_is_used(self):
        model = no_patterns_model()
        data = report.report_data(model)
        self.assertEqual(data["sets"], {})
        first = data["response"][0]
        self.assertEqual(first["range_source"], "scaling")
        # (1 + x) * 0.5 spans 0..1 for x in -1..1.
        self.assertAlmostEqual(first["x"][0], -1.0)
        self.assertAlmostEqual(first["x"][-1], 1.0)
        np.testing.assert_allclose(data["base"], [0.0, 10.0], atol=1e-5)
        np.testing.assert_array_equal(first["y"], model.predict(first["rows"], outputs="all"))


class ReportFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_html_is_well_formed_and_self_contained(self):
        for name, model_path in (("sample", SAMPLE), ("bare", None)):
            with self.subTest(model=name):
                target = os.path.join(self.dir.name, f"{name}.html")
                if model_path is None:
                    report.write_report(no_patterns_model(), target)
                else:
                    run = subprocess.run([sys.executable, "-m", "vorbix", "report", model_path,
                                          "-o", target], capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stderr)
                with open(target, encoding="utf-8") as f:
                    text = f.read()
                self.assertTrue(text.startswith("<!DOCTYPE html>"))
                root = ET.fromstring(text[len("<!DOCTYPE html>"):])  # parses as XML: well-formed
                svgs = root.findall(".//{http://www.w3.org/2000/svg}svg")
                self.assertGreaterEqual(len(svgs), 4)
                for element in root.iter():
                    for attribute, value in element.attrib.items():
                        if attribute.endswith("href") or attribute == "src":
                            self.assertTrue(value.startswith(("#", "data:")), value)
                for external in ("<script", "<link", "http://", "https://"):
                    stripped = text.replace("http://www.w3.org/", "")
                    self.assertNotIn(external, stripped.replace(
                        "https://matplotlib.org", "").replace("http://purl.org/", "").replace(
                        "http://creativecommons.org/", ""))

    def test_directory_gets_png_and_svg(self):
        target = os.path.join(self.dir.name, "figures")
        run = subprocess.run([sys.executable, "-m", "vorbix", "report", SAMPLE, "-o", target],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        names = sorted(os.listdir(target))
        for stem in ("response_curves", "actual_vs_network", "residuals", "network"):
            self.assertIn(f"{stem}.png", names)
            self.assertIn(f"{stem}.svg", names)
            with open(os.path.join(target, f"{stem}.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertIn("columns.csv", names)

    def test_a_file_that_does_not_load_is_reported(self):
        bad = os.path.join(self.dir.name, "bad.enn")
        with open(bad, "w") as f:
            f.write("P00 3\n")
        run = subprocess.run([sys.executable, "-m", "vorbix", "report", bad, "-o",
                              os.path.join(self.dir.name, "r.html")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("bad.enn", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "r.html")))


if __name__ == "__main__":
    unittest.main()

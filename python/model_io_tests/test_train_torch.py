"""examples/train_torch.py with a few epochs: it trains, converts, writes an ENN file and scores
the test rows with `vorbix score`, whose results are the model's own."""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import vorbix
from vorbix_test_paths import EXAMPLES, VORBIX_TOOL


class TrainTorchExample(unittest.TestCase):
    def test_runs_with_a_few_epochs(self):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run(
                [sys.executable, os.path.join(EXAMPLES, "train_torch.py"), "--epochs", "40",
                 "--out", folder, "--vorbix", VORBIX_TOOL],
                capture_output=True, text=True, timeout=600,
            )
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("vorbix score: 50 rows", run.stdout)
            model = vorbix.Model(os.path.join(folder, "torch_model.enn"))
            self.assertEqual(model.input_names, ["Temp", "Pressure", "Catalyst", "Time"])
            self.assertEqual(model.check()["training"]["present"], 200)
            rows = np.loadtxt(os.path.join(folder, "torch_rows.csv"), delimiter=",", skiprows=1)
            with open(os.path.join(folder, "torch_scores.txt")) as f:
                scores = np.array([float(v) for v in f.read().split()])
            np.testing.assert_allclose(scores, model.predict(rows), rtol=1e-8)


if __name__ == "__main__":
    unittest.main()

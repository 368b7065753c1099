"""The ONNX export checked by an independent runtime: ONNX Runtime for Node.js runs the sample
model's exported graph on its stored patterns and on random rows; every result lies within
2e-6 relative of Model.predict (the runtime sums in single precision)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

import vorbix
from vorbix_test_paths import SAMPLE

NODE_MODULES = os.environ.get("VORBIX_NODE_MODULES", "/opt/vorbix-node/node_modules")
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onnx_node_run.js")


class OnnxRuntimeNode(unittest.TestCase):
    def test_sample_model_in_onnx_runtime(self):
        node = shutil.which("node")
        self.assertIsNotNone(node, "node is not installed (scripts/install-deps.sh installs it)")
        self.assertTrue(
            os.path.isdir(os.path.join(NODE_MODULES, "onnxruntime-node")),
            f"onnxruntime-node is not installed in {NODE_MODULES} (scripts/install-deps.sh)",
        )
        model = vorbix.Model(SAMPLE)
        arrays = model.to_arrays()
        rng = np.random.default_rng(29)
        lows = np.array([r[0] for r in model.input_ranges])
        highs = np.array([r[1] for r in model.input_ranges])
        random_rows = rng.uniform(lows, highs, size=(1000, model.n_inputs))
        # Rows as float32, as the graph takes them: predict gets the same numbers.
        X = np.vstack([arrays["train"][0], arrays["test"][0], random_rows]).astype(np.float32)
        with tempfile.TemporaryDirectory() as folder:
            onnx_path = os.path.join(folder, "sample.onnx")
            vorbix.to_onnx(model, onnx_path)
            rows_path = os.path.join(folder, "rows.json")
            out_path = os.path.join(folder, "out.json")
            with open(rows_path, "w") as f:
                json.dump({"inputs": model.input_names, "rows": X.astype(float).tolist()}, f)
            env = dict(os.environ, NODE_PATH=NODE_MODULES)
            run = subprocess.run([node, RUNNER, onnx_path, rows_path, out_path], env=env,
                                 capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out_path) as f:
                result = json.load(f)
        self.assertEqual(result["outputs"], model.output_names)
        got = np.array(result["values"][0], dtype=np.float64)
        expected = model.predict(X)
        relative = np.abs(got - expected) / np.abs(expected)
        self.assertEqual(len(got), len(X))
        self.assertLess(relative.max(), 2e-6, f"worst row {int(relative.argmax())}")


if __name__ == "__main__":
    unittest.main()

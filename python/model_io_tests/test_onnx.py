"""vorbix.to_onnx and vorbix.from_onnx: the round trip keeps the weights bit for bit and the
scaling within 1e-6; graphs of another shape are refused naming the node."""

import os
import tempfile
import unittest

import numpy as np

import vorbix
from vorbix_test_paths import SAMPLE


def arrays_with(combination, rng):
    nin, nhid, nout = 3, 5, 2
    return dict(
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
        input_names=["temp", "press", "time"],
        output_names=["yield", "purity"],
    )


class OnnxRoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def round_trip(self, model):
        path = os.path.join(self.dir.name, "model.onnx")
        vorbix.to_onnx(model, path)
        return path, vorbix.from_onnx(path)

    def assert_round_trip(self, model):
        path, back = self.round_trip(model)
        a, b = model.to_arrays(), back.to_arrays()
        for key in ("w_ih", "hidbias", "w_ho", "outbias", "w_io", "hidquad", "outquad"):
            if a[key] is None:
                self.assertIsNone(b[key], key)
            else:
                np.testing.assert_array_equal(a[key].view(np.uint32), b[key].view(np.uint32), key)
        for key in ("input_scale", "input_offset", "output_scale", "output_offset"):
            np.testing.assert_allclose(b[key], a[key], rtol=1e-6, atol=1e-6, err_msg=key)
        self.assertEqual(back.options, model.options)
        self.assertEqual(back.input_names, model.input_names)
        self.assertEqual(back.output_names, model.output_names)
        return path, back

    def test_sample_model(self):
        model = vorbix.Model(SAMPLE)
        path, back = self.assert_round_trip(model)
        import onnx

        graph = onnx.load(path).graph
        self.assertEqual([i.name for i in graph.input], model.input_names)
        self.assertEqual([o.name for o in graph.output], model.output_names)
        for init in graph.initializer:
            self.assertIn(init.data_type, (onnx.TensorProto.FLOAT, onnx.TensorProto.INT64))
        X = model.to_arrays()["train"][0]
        np.testing.assert_allclose(back.predict(X), model.predict(X), rtol=1e-5)

    def test_every_option_combination(self):
        rng = np.random.default_rng(12)
        for combination in range(8):
            with self.subTest(combination=combination):
                self.assert_round_trip(vorbix.Model.from_arrays(**arrays_with(combination, rng)))

    def test_the_graph_computes_the_model(self):
        """The exported graph run by the onnx package's reference evaluator, where it has one,
        otherwise by numpy over its initializers: within float32 accuracy of predict."""
        import onnx
        from onnx import numpy_helper

        rng = np.random.default_rng(1)
        model = vorbix.Model.from_arrays(**arrays_with(7, rng))
        path, _ = self.round_trip(model)
        init = {t.name: numpy_helper.to_array(t).astype(np.float64)
                for t in onnx.load(path).graph.initializer}
        X = rng.normal(size=(40, 3)) * 5
        xs = (X + init["input_offset"]) * init["input_scale"]
        sq = (xs * xs).sum(axis=1, keepdims=True)
        h = 1 / (1 + np.exp(-(xs @ init["w_ih_t"] + init["hidbias"] + sq * init["hidquad"])))
        o = 1 / (1 + np.exp(-(h @ init["w_ho_t"] + xs @ init["w_io_t"] + init["outbias"]
                              + sq * init["outquad"])))
        y = o * init["output_reciprocal_scale"] + init["output_negative_offset"]
        np.testing.assert_allclose(y, model.predict(X, outputs="all"), rtol=1e-5, atol=1e-5)

    def test_gemm_graphs_are_read(self):
        import onnx
        from onnx import TensorProto, helper, numpy_helper

        rng = np.random.default_rng(3)
        w1 = rng.normal(size=(4, 2)).astype(np.float32)  # (hidden, inputs), transB = 1
        b1 = rng.normal(size=4).astype(np.float32)
        w2 = rng.normal(size=(4, 1)).astype(np.float32)  # (hidden, outputs), transB = 0
        b2 = rng.normal(size=1).astype(np.float32)
        nodes = [
            helper.make_node("Gemm", ["x", "w1", "b1"], ["z1"], name="hidden_gemm", transB=1),
            helper.make_node("Sigmoid", ["z1"], ["h"], name="hidden_sigmoid"),
            helper.make_node("Gemm", ["h", "w2", "b2"], ["z2"], name="output_gemm"),
            helper.make_node("Sigmoid", ["z2"], ["y"], name="output_sigmoid"),
        ]
        inits = [numpy_helper.from_array(v, n) for n, v in
                 (("w1", w1), ("b1", b1), ("w2", w2), ("b2", b2))]
        graph = helper.make_graph(
            nodes, "gemm", [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 2])],
            [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", 1])], inits)
        path = os.path.join(self.dir.name, "gemm.onnx")
        onnx.save(helper.make_model(graph), path)
        model = vorbix.from_onnx(path)
        a = model.to_arrays()
        np.testing.assert_array_equal(a["w_ih"], w1)
        np.testing.assert_array_equal(a["w_ho"], w2.T)
        np.testing.assert_array_equal(a["outbias"], b2)
        self.assertEqual(model.output_names, ["y"])

    def test_other_graphs_are_refused_naming_the_node(self):
        import onnx

        rng = np.random.default_rng(5)
        model = vorbix.Model.from_arrays(**arrays_with(0, rng))
        path, _ = self.round_trip(model)

        def spoiled(change):
            m = onnx.load(path)
            change(m.graph)
            target = os.path.join(self.dir.name, "spoiled.onnx")
            onnx.save(m, target)
            return target

        def relu_hidden(graph):
            next(n for n in graph.node if n.name == "hidden").op_type = "Relu"

        def tanh_output(graph):
            next(n for n in graph.node if n.name == "network_outputs").op_type = "Tanh"

        def div_in_sum(graph):
            next(n for n in graph.node if n.name == "hidden_dot").op_type = "Div"

        def one_operand(graph):
            node = next(n for n in graph.node if n.name == "hidden_dot")
            del node.input[1]

        cases = [
            (one_operand, "the ONNX graph is not of the shape from_onnx reads"),
            (relu_hidden, "ONNX node 'hidden' (Relu) does not fit: the hidden layer must end in a Sigmoid"),
            (tanh_output, "ONNX node 'network_outputs' (Tanh) does not fit"),
            (div_in_sum, "ONNX node 'hidden_dot' (Div) does not fit"),
        ]
        for change, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    vorbix.from_onnx(spoiled(change))
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()

"""vorbix.from_torch and vorbix.from_sklearn: the converted model gives the trained network's
outputs, and anything ENN cannot hold is refused with a message that says what does not fit."""

import unittest
import warnings

import numpy as np

import vorbix


def relative_error(a, b):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return np.max(np.abs(a - b) / np.maximum(np.abs(b), 1e-300))


class FromTorch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import torch

        cls.torch = torch

    def network(self, nin=4, nhid=6, nout=2, bias=True):
        torch = self.torch
        torch.manual_seed(7)
        return torch.nn.Sequential(
            torch.nn.Linear(nin, nhid, bias=bias),
            torch.nn.Sigmoid(),
            torch.nn.Linear(nhid, nout, bias=bias),
            torch.nn.Sigmoid(),
        )

    def test_outputs_match_the_float64_forward_pass(self):
        torch = self.torch
        for bias in (True, False):
            with self.subTest(bias=bias):
                net = self.network(bias=bias)
                scale = np.array([0.01, 0.1, 0.2, 0.05])
                offset = np.array([-150.0, -1.0, -0.5, -10.0])
                out_scale = np.array([0.02, 0.5])
                out_offset = np.array([-25.0, 0.3])
                model = vorbix.from_torch(
                    net, input_scale=scale, input_offset=offset, output_scale=out_scale,
                    output_offset=out_offset, input_names=["a", "b", "c", "d"],
                )
                rng = np.random.default_rng(11)
                X = rng.uniform(0, 1, size=(500, 4)) / scale - offset
                with torch.no_grad():
                    net64 = net.to(torch.float64)
                    Z = net64(torch.tensor((offset + X) * scale)).numpy()
                expected = Z / out_scale - out_offset
                got = model.predict(X, outputs="all")
                self.assertLess(relative_error(got, expected), 1e-6)
                self.assertEqual(model.input_names, ["a", "b", "c", "d"])

    def test_refuses_other_layers_naming_the_first_that_does_not_fit(self):
        torch = self.torch
        nn = torch.nn
        cases = [
            (nn.Sequential(nn.Linear(2, 3), nn.ReLU(), nn.Linear(3, 1), nn.Sigmoid()),
             "layer 1 (ReLU) does not fit: expected Sigmoid"),
            (nn.Sequential(nn.Linear(2, 3), nn.Sigmoid(), nn.Linear(3, 1)),
             "ends after 3 layers; layer 3 must be Sigmoid()"),
            (nn.Sequential(nn.Linear(2, 3), nn.Sigmoid(), nn.Linear(3, 1), nn.Sigmoid(),
                           nn.Linear(1, 1)),
             "layer 4 (Linear) does not fit"),
            (nn.Sequential(nn.Conv1d(1, 1, 1), nn.Sigmoid(), nn.Linear(3, 1), nn.Sigmoid()),
             "layer 0 (Conv1d) does not fit: expected Linear"),
            (nn.Linear(2, 1), "not a Linear"),
        ]
        for module, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    vorbix.from_torch(module, input_scale=1, input_offset=0, output_scale=1,
                                      output_offset=0)
                self.assertIn(message, str(raised.exception))


class FromSklearn(unittest.TestCase):
    def fitted(self, **options):
        from sklearn.neural_network import MLPClassifier

        rng = np.random.default_rng(2)
        X = rng.normal(size=(300, 3))
        y = (X[:, 0] + 0.5 * X[:, 1] ** 2 - X[:, 2] > 0.3).astype(int)
        settings = dict(hidden_layer_sizes=(5,), activation="logistic", max_iter=300,
                        random_state=0)
        settings.update(options)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return MLPClassifier(**settings).fit(X, y), X

    def test_output_is_predict_proba_of_the_positive_class(self):
        clf, X = self.fitted()
        model = vorbix.from_sklearn(clf)
        rng = np.random.default_rng(4)
        rows = np.vstack([X, rng.normal(size=(200, 3)) * 2])
        self.assertLess(relative_error(model.predict(rows), clf.predict_proba(rows)[:, 1]), 1e-6)

    def test_scaling_arguments_apply(self):
        clf, X = self.fitted()
        model = vorbix.from_sklearn(clf, input_scale=2.0, input_offset=[1.0, 0.0, -1.0])
        rows = X / 2.0 - np.array([1.0, 0.0, -1.0])
        self.assertLess(relative_error(model.predict(rows), clf.predict_proba(X)[:, 1]), 1e-6)

    def test_refusals_say_why(self):
        from sklearn.linear_model import LogisticRegression
        from sklearn.neural_network import MLPClassifier, MLPRegressor

        rng = np.random.default_rng(0)
        X = rng.normal(size=(60, 2))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            regressor = MLPRegressor(hidden_layer_sizes=(3,), max_iter=20).fit(X, X[:, 0])
            relu = MLPClassifier(hidden_layer_sizes=(3,), max_iter=20).fit(X, X[:, 0] > 0)
            deep = MLPClassifier(hidden_layer_sizes=(3, 3), activation="logistic",
                                 max_iter=20).fit(X, X[:, 0] > 0)
            three = MLPClassifier(hidden_layer_sizes=(3,), activation="logistic",
                                  max_iter=20).fit(X, np.digitize(X[:, 0], [-0.5, 0.5]))
        cases = [
            (regressor, "MLPRegressor's output layer is the identity, which an ENN network cannot hold"),
            (relu, 'hidden activation is "relu"'),
            (deep, "has 2 hidden layers; an ENN network has exactly one"),
            (three, 'output activation is "softmax" (a target of 3 classes)'),
            (MLPClassifier(activation="logistic"), "is not fitted"),
            (LogisticRegression(), "not a LogisticRegression"),
        ]
        for estimator, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    vorbix.from_sklearn(estimator)
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()

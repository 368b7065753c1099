"""Networks trained elsewhere as ENN models: vorbix.from_torch and vorbix.from_sklearn."""

import numpy as np


def _model_from_arrays(**arrays):
    from vorbix._model import Model

    return Model.from_arrays(**arrays)


def _layer_name(index, layer):
    return f"layer {index} ({type(layer).__name__})"


def from_torch(
    module, *, input_scale, input_offset, output_scale, output_offset, **texts
):
    """A vorbix.Model from a torch.nn.Sequential of Linear(n_in, n_hid), Sigmoid(),
    Linear(n_hid, n_out), Sigmoid(): the network ENN holds. The module works in network units;
    the scaling arguments give ENN's convention (network input = (offset + x) * scale, data
    output = network output / scale - offset). Further keyword arguments (input_names,
    output_names, input_units, output_units, titles, train, test) go to Model.from_arrays.
    Anything else is refused with ValueError naming the first layer that does not fit."""
    import torch

    if not isinstance(module, torch.nn.Sequential):
        raise ValueError(
            f"from_torch takes a torch.nn.Sequential of Linear, Sigmoid, Linear, Sigmoid, "
            f"not a {type(module).__name__}"
        )
    layers = list(module)
    expected = (torch.nn.Linear, torch.nn.Sigmoid, torch.nn.Linear, torch.nn.Sigmoid)
    names = ("Linear", "Sigmoid", "Linear", "Sigmoid")
    for index, kind in enumerate(expected):
        if index >= len(layers):
            raise ValueError(
                f"the Sequential ends after {len(layers)} layers; layer {index} must be "
                f"{names[index]}() (expected Linear, Sigmoid, Linear, Sigmoid)"
            )
        if type(layers[index]) is not kind:
            raise ValueError(
                f"{_layer_name(index, layers[index])} does not fit: expected {names[index]} "
                f"(the network ENN holds is Linear, Sigmoid, Linear, Sigmoid)"
            )
    if len(layers) > 4:
        raise ValueError(
            f"{_layer_name(4, layers[4])} does not fit: the network ENN holds ends after "
            f"Linear, Sigmoid, Linear, Sigmoid"
        )
    hidden, output = layers[0], layers[2]
    if output.in_features != hidden.out_features:
        raise ValueError(
            f"{_layer_name(2, output)} does not fit: it takes {output.in_features} inputs, "
            f"layer 0 gives {hidden.out_features}"
        )

    def values(tensor, shape):
        if tensor is None:
            return np.zeros(shape)
        return tensor.detach().cpu().to(torch.float64).numpy()

    return _model_from_arrays(
        w_ih=values(hidden.weight, None),
        hidbias=values(hidden.bias, (hidden.out_features,)),
        w_ho=values(output.weight, None),
        outbias=values(output.bias, (output.out_features,)),
        input_scale=input_scale,
        input_offset=input_offset,
        output_scale=output_scale,
        output_offset=output_offset,
        **texts,
    )


def from_sklearn(
    estimator,
    *,
    input_scale=1.0,
    input_offset=0.0,
    output_scale=1.0,
    output_offset=0.0,
    **texts,
):
    """A vorbix.Model from a fitted sklearn MLPClassifier with one hidden layer,
    activation="logistic" and a binary target (its output layer is logistic): the model's
    output is predict_proba(X)[:, 1]. Scaling is the identity unless given (ENN's convention,
    as in from_torch). An MLPRegressor (identity output, which ENN cannot hold) or any other
    estimator is refused with ValueError saying why."""
    kind = type(estimator).__name__
    try:
        from sklearn.neural_network import MLPClassifier, MLPRegressor
    except ImportError as error:  # pragma: no cover - sklearn is what gives such estimators
        raise ValueError(f"from_sklearn needs scikit-learn to read a {kind}") from error
    if isinstance(estimator, MLPRegressor):
        raise ValueError(
            "an MLPRegressor's output layer is the identity, which an ENN network cannot hold "
            "(its outputs are logistic); fit an MLPClassifier on a binary target, or scale "
            "the target into (0, 1) and use PyTorch with a Sigmoid output and from_torch"
        )
    if not isinstance(estimator, MLPClassifier):
        raise ValueError(
            f"from_sklearn takes an MLPClassifier with one hidden layer, "
            f'activation="logistic" and a binary target, not a {kind}'
        )
    if not hasattr(estimator, "coefs_"):
        raise ValueError("the MLPClassifier is not fitted; call fit first")
    if len(estimator.coefs_) != 2:
        raise ValueError(
            f"the MLPClassifier has {len(estimator.coefs_) - 1} hidden layers; an ENN network "
            f"has exactly one"
        )
    if estimator.activation != "logistic":
        raise ValueError(
            f'the MLPClassifier\'s hidden activation is "{estimator.activation}"; an ENN '
            f'network\'s hidden units are logistic (activation="logistic")'
        )
    if estimator.out_activation_ != "logistic":
        raise ValueError(
            f'the MLPClassifier\'s output activation is "{estimator.out_activation_}" (a '
            f"target of {len(estimator.classes_)} classes); an ENN network's outputs are "
            f"logistic, which needs a binary target"
        )
    return _model_from_arrays(
        w_ih=np.asarray(estimator.coefs_[0], dtype=np.float64).T,
        hidbias=np.asarray(estimator.intercepts_[0], dtype=np.float64),
        w_ho=np.asarray(estimator.coefs_[1], dtype=np.float64).T,
        outbias=np.asarray(estimator.intercepts_[1], dtype=np.float64),
        input_scale=input_scale,
        input_offset=input_offset,
        output_scale=output_scale,
        output_offset=output_offset,
        **texts,
    )

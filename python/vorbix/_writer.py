"""Writing ENN files: vorbix.write_enn, Model.from_arrays, Model.save, Model.to_arrays."""

import os

import numpy as np

from vorbix import _vorbix


def _floats(name, value, shape):
    """value as a C-ordered float32 array of the given shape; a scalar fills the shape."""
    array = np.asarray(value, dtype=np.float64)
    if array.ndim == 0 and len(shape) == 1:
        array = np.full(shape, float(array))
    if array.shape != tuple(shape):
        raise ValueError(f"{name} must have shape {tuple(shape)}, got {array.shape}")
    if np.isnan(array).any():
        raise ValueError(f"{name} holds NaN, which an ENN file cannot hold")
    with np.errstate(over="ignore"):
        single = array.astype(np.float32)
    beyond = np.isinf(single) & np.isfinite(array)
    if beyond.any():
        raise ValueError(f"{name} holds {array[beyond][0]!r}, beyond single precision")
    return np.ascontiguousarray(single)


def _texts(name, values, count):
    """Names, units or titles as the file's bytes (Windows-1252); lengths are checked by the
    core, which refuses anything longer than the file holds."""
    if values is None:
        return []
    if isinstance(values, (str, bytes)):
        raise ValueError(f"{name} must be a list of texts, not one text")
    values = list(values)
    if count is not None and len(values) != count:
        raise ValueError(f"{name} has {len(values)} entries; the network has {count}")
    out = []
    for i, v in enumerate(values):
        if isinstance(v, bytes):
            out.append(v)
            continue
        try:
            out.append(str(v).encode("cp1252"))
        except UnicodeEncodeError as error:
            raise ValueError(
                f"{name}[{i}] {v!r} has a character that an ENN file (Windows-1252) cannot hold"
            ) from error
    return out


def _patterns(name, pair, nin, nout):
    if pair is None:
        empty = np.zeros(0, dtype=np.float32)
        return 0, empty, empty
    try:
        X, y = pair
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} must be a pair (X, y)") from error
    X = np.asarray(X, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if X.ndim == 1 and nin == 1:
        X = X.reshape(-1, 1)
    if y.ndim == 1:
        y = y.reshape(-1, 1)
    if X.ndim != 2 or X.shape[1] != nin:
        raise ValueError(f"{name}'s X must have shape (n, {nin}), got {X.shape}")
    if y.ndim != 2 or y.shape != (X.shape[0], nout):
        raise ValueError(f"{name}'s y must have shape ({X.shape[0]}, {nout}), got {y.shape}")
    rows = X.shape[0]
    return (
        rows,
        _floats(f"{name}'s X", X, X.shape).ravel(),
        _floats(f"{name}'s y", y, y.shape).ravel(),
    )


def enn_text(
    *,
    w_ih,
    hidbias,
    w_ho,
    outbias,
    w_io=None,
    hidquad=None,
    outquad=None,
    input_scale,
    input_offset,
    output_scale,
    output_offset,
    input_names=None,
    output_names=None,
    input_units=None,
    output_units=None,
    titles=None,
    train=None,
    test=None,
):
    """The bytes of the ENN file of these arrays (the arguments of write_enn)."""
    w_ih = np.asarray(w_ih, dtype=np.float64)
    w_ho = np.asarray(w_ho, dtype=np.float64)
    if w_ih.ndim != 2:
        raise ValueError(f"w_ih must be 2-D (n_hidden, n_inputs), got shape {w_ih.shape}")
    if w_ho.ndim != 2:
        raise ValueError(f"w_ho must be 2-D (n_outputs, n_hidden), got shape {w_ho.shape}")
    nhid, nin = w_ih.shape
    nout = w_ho.shape[0]
    if w_ho.shape[1] != nhid:
        raise ValueError(
            f"w_ho must have shape (n_outputs, {nhid}) to follow w_ih's {nhid} hidden units, "
            f"got {w_ho.shape}"
        )
    if nout < 1:
        raise ValueError("the network needs at least one output (w_ho has no rows)")
    ntrain, train_x, train_y = _patterns("train", train, nin, nout)
    ntest, test_x, test_y = _patterns("test", test, nin, nout)
    text = _vorbix._enn_text_from_arrays(
        nin=nin,
        nhid=nhid,
        nout=nout,
        w_ih=_floats("w_ih", w_ih, (nhid, nin)),
        hidbias=_floats("hidbias", hidbias, (nhid,)),
        w_ho=_floats("w_ho", w_ho, (nout, nhid)),
        outbias=_floats("outbias", outbias, (nout,)),
        w_io=None if w_io is None else _floats("w_io", w_io, (nout, nin)),
        hidquad=None if hidquad is None else _floats("hidquad", hidquad, (nhid,)),
        outquad=None if outquad is None else _floats("outquad", outquad, (nout,)),
        input_scale=_floats("input_scale", input_scale, (nin,)),
        input_offset=_floats("input_offset", input_offset, (nin,)),
        output_scale=_floats("output_scale", output_scale, (nout,)),
        output_offset=_floats("output_offset", output_offset, (nout,)),
        input_names=_texts("input_names", input_names, nin),
        output_names=_texts("output_names", output_names, nout),
        input_units=_texts("input_units", input_units, nin),
        output_units=_texts("output_units", output_units, nout),
        titles=_texts("titles", titles, None),
        ntrain=ntrain,
        train_x=train_x,
        train_y=train_y,
        ntest=ntest,
        test_x=test_x,
        test_y=test_y,
    )
    return bytes(text)


def _write_bytes(path, data):
    """Writes the whole file beside its place first, then moves it there, so that a failed
    write leaves an existing file as it was."""
    path = os.fspath(path)
    temporary = f"{path}.{os.getpid()}.tmp"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise


def write_enn(path, **arrays):
    """Writes a network as an ENN file that Excel's VORBIX add-ins, `vorbix` and vorbix.Model
    load back to the same bits.

    Keyword arguments (numpy arrays in the shapes the network record uses): w_ih (n_hidden,
    n_inputs), hidbias (n_hidden,), w_ho (n_outputs, n_hidden), outbias (n_outputs,); optional
    w_io (n_outputs, n_inputs) direct weights, hidquad (n_hidden,) and outquad (n_outputs,)
    quadratic terms (each one given sets its option bit); input_scale, input_offset (n_inputs,)
    and output_scale, output_offset (n_outputs,) with ENN's convention: network input =
    (offset + x) * scale, data output = network output / scale - offset. input_names and
    output_names (at most 8 characters each), input_units and output_units (at most 9),
    titles (up to 4, at most 64 characters): longer texts raise ValueError. train and test:
    (X, y) pairs in data units, stored as pattern rows for Model.check() and `vorbix check`.
    """
    _write_bytes(path, enn_text(**arrays))


def arrays_of(model):
    """A loaded model's arrays under write_enn's argument names, so that
    Model.from_arrays(**model.to_arrays()) rebuilds it: weights and scaling as float32 arrays
    (None for a part its options leave out), names, units, titles (None when the file has none)
    and the stored patterns as (X, y) in data units that scale back to the stored bits (None
    when the file holds none)."""
    arrays = dict(_vorbix._arrays_of_loaded(model._loaded))
    arrays["input_names"] = list(model.input_names)
    arrays["output_names"] = list(model.output_names)
    arrays["input_units"] = list(model.input_units)
    arrays["output_units"] = list(model.output_units)
    arrays["titles"] = list(model.titles) if any(model.titles) else None
    return arrays


def save(model, path):
    _write_bytes(path, bytes(_vorbix._enn_text_of_loaded(model._loaded)))


def from_arrays(model_class, arrays):
    return model_class.from_bytes(enn_text(**arrays), path="<arrays>")

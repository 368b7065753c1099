"""vorbix.Model: an ENN model loaded as the add-in loads it, scored as `Vorbix` scores."""

import sys

import numpy as np

from vorbix import _vorbix

_OUTPUTS = ("first", "all")


def _text(raw):
    """A text field of the file as str: Windows-1252, the five bytes it leaves undefined taken
    as the same code points (as Windows itself converts them)."""
    try:
        return raw.decode("cp1252")
    except UnicodeDecodeError:
        return "".join(
            bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
            for b in raw
        )


def _all_outputs(outputs):
    if outputs not in _OUTPUTS:
        raise ValueError(f"outputs must be 'first' or 'all', not {outputs!r}")
    return outputs == "all"


def _is_frame(X):
    # Without importing pandas: a frame can only come from a program that has imported it.
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(X, pandas.DataFrame)


def _column_values(series):
    """One column of a frame as float64, or float32 kept as it is; anything that is not a number
    (a text, a logical value, a missing value) becomes NaN, which scores as Excel scores a text
    cell: #VALUE!."""
    kind = series.dtype.kind
    if kind == "f":
        return series.to_numpy()
    if kind in "iu":
        return series.to_numpy(dtype=np.float64)
    values = np.full(len(series), np.nan)
    for i, v in enumerate(series.to_numpy(dtype=object)):
        if isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(
            v, (bool, np.bool_)
        ):
            values[i] = float(v)
    return values


def _header_key(name):
    return str(name).strip().lower()


class Model:
    """An ENN model file, loaded with the add-in's rules, limits and failure reasons.

    Model(path) raises vorbix.LoadError with the reason when the file does not load.
    """

    def __init__(self, path):
        self._set_loaded(_vorbix._LoadedModel.from_file(str(path)))

    def _set_loaded(self, loaded):
        self._loaded = loaded
        self.n_inputs = loaded.n_inputs
        self.n_hidden = loaded.n_hidden
        self.n_outputs = loaded.n_outputs
        self.options = loaded.options
        self.path = loaded.path
        self.input_names = [_text(t) for t in loaded.column_texts("I", 1)]
        self.input_units = [_text(t) for t in loaded.column_texts("I", 2)]
        self.output_names = [_text(t) for t in loaded.column_texts("O", 1)]
        self.output_units = [_text(t) for t in loaded.column_texts("O", 2)]
        self.titles = [_text(t) for t in loaded.titles()]
        self.input_ranges = loaded.input_ranges()

    @classmethod
    def from_bytes(cls, data, path="<bytes>"):
        """A model from the bytes of an ENN file; `path` is kept as its name only."""
        model = cls.__new__(cls)
        model._set_loaded(_vorbix._LoadedModel.from_bytes(bytes(data), str(path)))
        return model

    @classmethod
    def from_arrays(cls, **arrays):
        """A model from a network's arrays, with the arguments of vorbix.write_enn (no file is
        written): the model that loading write_enn's file would give."""
        from vorbix import _writer

        return _writer.from_arrays(cls, arrays)

    def save(self, path):
        """Writes the model as an ENN file that loads back to the same bits."""
        from vorbix import _writer

        _writer.save(self, path)

    def to_arrays(self):
        """The model's arrays under vorbix.write_enn's argument names (float32 numpy arrays,
        None for parts its options leave out; names, units and titles; the stored patterns as
        (X, y) in data units), so that Model.from_arrays(**model.to_arrays()) rebuilds it."""
        from vorbix import _writer

        return _writer.arrays_of(self)

    def file_bytes(self):
        """The bytes of the file the model was loaded from."""
        return self._loaded.file_bytes

    # A model pickles as its file's bytes, so that a process elsewhere rebuilds the same network.
    def __reduce__(self):
        return (_from_pickle, (self._loaded.file_bytes, self.path))

    def __dask_tokenize__(self):
        # The same file's bytes are the same model, wherever it was loaded from.
        import hashlib

        if not hasattr(self, "_token"):
            self._token = hashlib.sha256(self._loaded.file_bytes).hexdigest()
        return ("vorbix.Model", self._token)

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    def __repr__(self):
        return (
            f"vorbix.Model({self.path!r}: {self.n_inputs}-{self.n_hidden}-{self.n_outputs})"
        )

    # ----- scoring -----

    def _matrix(self, X):
        """X as a C-ordered 2-D array of float64 or float32 with the inputs in order, and
        whether it was one row."""
        if _is_frame(X):
            X = self._frame_inputs(X)
            return X, False
        array = np.asarray(X)
        if array.dtype.kind in "iub":
            array = array.astype(np.float64) if array.dtype.kind != "b" else _logical(array)
        elif array.dtype.kind == "f" and array.dtype not in (np.float64, np.float32):
            array = array.astype(np.float64)
        elif array.dtype.kind not in "f":
            array = _numbers_of_objects(array)
        single = array.ndim == 1
        if single:
            array = array.reshape(1, -1)
        if array.ndim != 2 or array.shape[1] != self.n_inputs:
            raise ValueError(
                f"expected an array of shape (n, {self.n_inputs}) or ({self.n_inputs},), "
                f"got {np.shape(X)}"
            )
        return np.ascontiguousarray(array), single

    def _frame_columns(self, frame):
        """The frame's columns that hold the inputs, in input order: every input by name (exact
        first, then ignoring case and surrounding blanks), or by position when no column is
        named after any input."""
        names = list(frame.columns)
        exact = {}
        loose = {}
        for position, name in enumerate(names):
            exact.setdefault(str(name), position)
            loose.setdefault(_header_key(name), position)
        found = []
        missing = []
        for name in self.input_names:
            if name in exact:
                found.append(exact[name])
            elif _header_key(name) in loose:
                found.append(loose[_header_key(name)])
            else:
                missing.append(name)
        if not missing:
            return found
        if len(missing) < self.n_inputs:
            raise KeyError(f"the frame has no column for the inputs {missing}")
        if len(names) != self.n_inputs:
            raise ValueError(
                f"expected {self.n_inputs} columns (no column is named after an input, so "
                f"they are taken by position), got {len(names)}"
            )
        return list(range(self.n_inputs))

    def _frame_inputs(self, frame, columns=None):
        """The frame's input columns (positions, in input order; found by name when not given)
        as a C-ordered matrix."""
        if columns is None:
            columns = self._frame_columns(frame)
        dtypes = {frame.dtypes.iloc[c] for c in columns}
        if len(dtypes) == 1 and next(iter(dtypes)) in (np.float64, np.float32):
            # One float type: pandas copies the columns out block by block.
            picked = frame if columns == list(range(frame.shape[1])) else frame.iloc[:, columns]
            return np.ascontiguousarray(picked.to_numpy(dtype=next(iter(dtypes))))
        parts = [_column_values(frame.iloc[:, c]) for c in columns]
        dtype = (
            np.float32
            if parts and all(p.dtype == np.float32 for p in parts)
            else np.float64
        )
        matrix = np.empty((len(frame), self.n_inputs), dtype=dtype)
        for i, part in enumerate(parts):
            matrix[:, i] = part
        return matrix

    def _score(self, X, outputs, with_status):
        all_outputs = _all_outputs(outputs)
        matrix, single = self._matrix(X)
        results, codes = self._loaded.score(matrix, all_outputs, with_status)
        if not all_outputs:
            results = results[:, 0]
            codes = codes[:, 0] if codes is not None else None
        if single:
            results = results[0]
            codes = codes[0] if codes is not None else None
        return results, codes

    def predict(self, X, outputs="first"):
        """The outputs for each row of X, as float64: shape (n,) with outputs="first", (n,
        n_outputs) with outputs="all"; NaN where Excel would show an error value or a result
        text (see status). X: a 2-D array-like of shape (n, n_inputs), a pandas DataFrame
        (columns matched by name), or one row."""
        return self._score(X, outputs, False)[0]

    def status(self, X, outputs="first"):
        """Per row, the text Excel would show instead of a number, "" where it shows a number:
        "ErrPI" for a row with a NaN, an infinity or (in a frame) a cell that is not a number,
        which count as a text cell does, so that the row holds too few numbers; "#NUM!" for a
        result that is not finite. An array of str objects shaped like predict's result (a str
        for one row)."""
        codes = self._score(X, outputs, True)[1]
        texts = {}
        flat = np.empty(np.size(codes), dtype=object)
        for i, code in enumerate(np.ravel(codes)):
            text = texts.get(code)
            if text is None:
                text = texts[code] = _vorbix.status_text(int(code))
            flat[i] = text
        return flat.reshape(np.shape(codes)) if np.ndim(codes) else flat[0]

    def predict_frame(self, df, outputs="first"):
        """predict over a DataFrame, as a DataFrame with the input's index and one column per
        output (only the first with outputs="first"), named by output_names."""
        return self._frame_result(df, None, outputs)

    def _frame_result(self, df, columns, outputs):
        import pandas

        all_outputs = _all_outputs(outputs)
        matrix = self._frame_inputs(df, columns)
        results = self.predict(matrix, outputs="all" if all_outputs else "first")
        names = self.output_names if all_outputs else self.output_names[:1]
        if not all_outputs:
            results = results.reshape(-1, 1)
        return pandas.DataFrame(results, index=df.index, columns=names)

    def check(self):
        """The figures of `vorbix check`, per stored pattern set ("training", "test"): patterns
        present and declared, and per output its name, RMSE and largest absolute error in
        network units ("rmse", "max_abs") and data units ("rmse_data", "max_abs_data"), and R²
        ("r2", NaN when the targets do not vary)."""
        sets = self._loaded.check()
        for figures in sets.values():
            for output in figures["outputs"]:
                output["name"] = _text(output["name"])
        return sets


def _logical(array):
    """Logical values, which a worksheet function takes as #VALUE!."""
    return np.full(array.shape, np.nan)


def _numbers_of_objects(array):
    values = np.full(array.shape, np.nan)
    flat_in = array.reshape(-1)
    flat_out = values.reshape(-1)
    for i, v in enumerate(flat_in):
        if isinstance(v, (int, float, np.integer, np.floating)) and not isinstance(
            v, (bool, np.bool_)
        ):
            flat_out[i] = float(v)
    return values


def _from_pickle(data, path):
    return Model.from_bytes(data, path)

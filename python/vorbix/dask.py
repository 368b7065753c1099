"""Scoring a Dask DataFrame with a vorbix.Model, partition by partition on the workers."""

import numpy as np
import pandas as pd

from vorbix._model import _all_outputs


def _score_partition(part, model, all_outputs, columns):
    frame = part if columns is None else part[list(columns)]
    results = model.predict_frame(frame, outputs="all" if all_outputs else "first")
    return results if all_outputs else results.iloc[:, 0]


def predict(ddf, model, outputs="first", columns=None):
    """The model's outputs for every row of the Dask DataFrame `ddf`, computed partition by
    partition with Model.predict: a Dask Series (outputs="first", named by the first output) or
    DataFrame (outputs="all", one column per output), with ddf's index and divisions.

    `columns` names the columns that hold the inputs, in the model's input order; without it the
    columns are matched by name as Model.predict matches a pandas DataFrame's. The model goes into
    the task graph once, as its file's bytes, so each worker rebuilds it once.
    """
    import dask

    all_outputs = _all_outputs(outputs)
    if columns is not None:
        columns = list(columns)
        if len(columns) != model.n_inputs:
            raise ValueError(
                f"columns names {len(columns)} columns for the model's {model.n_inputs} inputs"
            )
        missing = [c for c in columns if c not in ddf.columns]
        if missing:
            raise KeyError(f"the frame has no columns {missing}")
    names = model.output_names
    if all_outputs:
        meta = pd.DataFrame(np.empty((0, len(names))), columns=names)
    else:
        meta = pd.Series([], dtype=np.float64, name=names[0])
    shipped = dask.delayed(model, pure=True)
    return ddf.map_partitions(
        _score_partition, shipped, all_outputs, columns, meta=meta
    )

"""vorbix.dask.predict on a Dask DataFrame of several partitions."""

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
import pytest

import vorbix
import vorbix.dask
from conftest import CORPUS, SAMPLE
from test_model import bits, random_rows


def frame_of(model, n, partitions):
    rows = random_rows(model, n, seed=3)
    frame = pd.DataFrame(rows, columns=model.input_names, index=np.arange(n) * 3)
    frame.insert(0, "id", np.arange(n))
    return frame, dd.from_pandas(frame, npartitions=partitions)


def test_series_aligned_with_the_frame_and_same_bits():
    model = vorbix.Model(SAMPLE)
    frame, ddf = frame_of(model, 1000, 5)
    scored = vorbix.dask.predict(ddf, model)
    assert isinstance(scored, dd.Series) and scored.name == "Yield"
    assert scored.npartitions == 5 and scored.divisions == ddf.divisions
    with dask.config.set(scheduler="processes", num_workers=2):
        result = scored.compute()
    assert result.index.equals(frame.index)
    assert bits(result.to_numpy()) == bits(model.predict(frame))


def test_all_outputs_and_named_columns():
    model = vorbix.Model(CORPUS / "min_3_2_2.enn")
    rows = random_rows(model, 300)
    frame = pd.DataFrame(rows, columns=["x", "y", "z"])
    ddf = dd.from_pandas(frame, npartitions=3)
    scored = vorbix.dask.predict(ddf, model, outputs="all", columns=["x", "y", "z"])
    assert isinstance(scored, dd.DataFrame)
    assert list(scored.columns) == model.output_names
    result = scored.compute(scheduler="threads")
    assert bits(result.to_numpy()) == bits(model.predict(rows, outputs="all"))
    with pytest.raises(KeyError):
        vorbix.dask.predict(ddf, model, columns=["x", "y", "w"])
    with pytest.raises(ValueError):
        vorbix.dask.predict(ddf, model, columns=["x", "y"])


def test_the_model_enters_the_graph_once_as_its_bytes():
    from dask.base import tokenize

    model = vorbix.Model(SAMPLE)
    assert tokenize(model) == tokenize(vorbix.Model.from_bytes(SAMPLE.read_bytes()))
    frame, ddf = frame_of(model, 400, 4)
    graph = dict(vorbix.dask.predict(ddf, model).__dask_graph__())
    models = [v for v in graph.values() if isinstance(v, vorbix.Model)]
    assert len(models) == 1

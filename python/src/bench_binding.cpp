// The baseline of the package's speed comparison (bench/python_bench.py): the core's batch pass
// called from C++ in this process on the same rows that predict scores, in blocks of the row
// driver's size, the inputs scaled beforehand and not timed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <new>
#include <vector>

#include "array_scoring.h"
#include "bindings.h"
#include "loaded_model.h"
#include "model/evaluate.h"
#include "model/packed/batch_pass.h"
#include "model/row_scoring.h"

namespace py = pybind11;

namespace {

// Seconds for one batch pass over every row of `values` (float64, C-ordered, n x nin).
double TimeBatchPass(LoadedModel& model, const py::array_t<double, py::array::c_style>& values) {
    CNeural* net = model.net.get();
    if (values.ndim() != 2 || values.shape(1) != net->nin || net->nin < 1)
        throw py::value_error("expected an array of shape (n, n_inputs)");
    const std::size_t rows = static_cast<std::size_t>(values.shape(0));
    const std::size_t nin = static_cast<std::size_t>(net->nin);
    const std::size_t nout = static_cast<std::size_t>(net->nout);
    std::vector<float> inputs(rows * nin);
    std::vector<float> outputs(static_cast<std::size_t>(kRowBlock) * nout);
    InputSink sink = BeginInputs(net);
    const double* data = values.data();
    for (std::size_t r = 0; r < rows; ++r) {
        sink.inputs = inputs.data() + r * nin;
        PutInputs(sink, data + r * nin, static_cast<int>(nin));
    }
    BatchWork* work = CreateBatchWork(net->nin, net->nhid, net->nout, kRowBlock);
    if (work == nullptr)
        throw std::bad_alloc();
    double seconds = 0.0;
    bool ran = true;
    {
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t r = 0; r < rows && ran; r += kRowBlock) {
            const int block = static_cast<int>(rows - r < kRowBlock ? rows - r : kRowBlock);
            ran = RunBatchPass(net, work, inputs.data() + r * nin, outputs.data(), block);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    FreeBatchWork(work);
    if (!ran)
        throw py::value_error("the network has no batch pass");
    return seconds;
}

// Seconds for scoring every row of `values` through the row driver from C++ (ScoreArray: the
// walk, the scaling, the batch pass and the results in data units), into a result vector made
// beforehand: all that predict does but the Python call and its arrays.
double TimeRowDriver(LoadedModel& model, const py::array_t<double, py::array::c_style>& values) {
    CNeural* net = model.net.get();
    if (values.ndim() != 2 || values.shape(1) != net->nin)
        throw py::value_error("expected an array of shape (n, n_inputs)");
    const int64_t rows = values.shape(0);
    std::vector<double> results(static_cast<std::size_t>(rows));
    const double* data = values.data();
    py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    if (ScoreArray<double>(net, data, rows, net->nin, false, results.data(), nullptr) !=
        ArrayScoreOutcome::Done) {
        throw std::bad_alloc();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void BindBench(py::module_& module) {
    module.def("_time_batch_pass", &TimeBatchPass, py::arg("model"), py::arg("values"));
    module.def("_time_row_driver", &TimeRowDriver, py::arg("model"), py::arg("values"));
}

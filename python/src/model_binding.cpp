// The loaded model as the Python package sees it (vorbix._vorbix._LoadedModel); the Python class
// vorbix.Model stands on it and does the conversions of arrays and frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "array_scoring.h"
#include "bindings.h"
#include "loaded_model.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/pattern_check.h"
#include "model/training_range.h"

namespace py = pybind11;

namespace {

// A fixed text field of the file, up to its first zero or its size.
py::bytes FieldBytes(const char* field, std::size_t size) {
    // strnlen stops at the field's size, so a text that fills the whole field without a final zero
    // is read correctly and not past its end.
    return py::bytes(field, strnlen(field, size));
}

// name1 (field 1) or name2 (field 2) of every input ('I') or output ('O') column; empty for a
// column the data matrix does not describe.
py::list ColumnTexts(const LoadedModel& model, char kind, int field) {
    const CNeural& net = *model.net;
    // The count is the network's, not the data matrix's, so the list has one entry per network
    // column and its positions match the columns of the scored arrays.
    const int count = kind == 'I' ? net.nin : net.nout;
    py::list texts;
    for (int i = 0; i < count; ++i) {
        const ColumnDesc* column = ColumnOf(net.datamat, kind, i);
        if (column == nullptr)
            texts.append(py::bytes(""));
        else if (field == 1)
            texts.append(FieldBytes(column->name1, sizeof column->name1));
        else
            texts.append(FieldBytes(column->name2, sizeof column->name2));
    }
    return texts;
}

// The list has four entries in every case, empty ones when the network has no data matrix, so a
// caller can index it without a check.
py::list Titles(const LoadedModel& model) {
    py::list titles;
    const CDataMat* dm = model.net->datamat;
    for (int t = 0; t < 4; ++t)
        titles.append(dm != nullptr ? FieldBytes(dm->titles[t], sizeof dm->titles[t])
                                    : py::bytes(""));
    return titles;
}

// Entry i belongs to input i: a (minimum, maximum) pair in data units, or None where no training
// value is known. None keeps the positions aligned.
py::list InputRanges(const LoadedModel& model) {
    py::list ranges;
    for (int i = 0; i < model.net->nin; ++i) {
        const TrainingRange range = TrainingRangeOf(model.net->datamat, 'I', i);
        if (range.present)
            ranges.append(py::make_tuple(range.dataMin, range.dataMax));
        else
            ranges.append(py::none());
    }
    return ranges;
}

// The element type is fixed by the caller, Score, which has checked the array's type, shape and
// order; the cast below relies on that.
template <class Value>
void ScoreInto(LoadedModel& model, const py::array& values, bool allOutputs, double* results,
               int32_t* codes) {
    const auto* data = static_cast<const Value*>(values.data());
    const int64_t rows = values.shape(0);
    const int64_t columns = values.shape(1);
    ArrayScoreOutcome outcome;
    {
        // Other Python threads run during the scoring, which works on plain pointers only. The
        // block ends before the throw, so the interpreter lock is held again when the exception
        // turns into a MemoryError.
        py::gil_scoped_release unlocked;
        outcome =
            ScoreArray<Value>(model.net.get(), data, rows, columns, allOutputs, results, codes);
    }
    if (outcome != ArrayScoreOutcome::Done)
        throw std::bad_alloc();
}

// Scores a C-ordered 2-D array of float64 or float32 with one column per input: the results
// (rows x width, NaN where a row has no number) and, when asked, the status codes.
py::tuple Score(LoadedModel& model, const py::array& values, bool allOutputs, bool withStatus) {
    const CNeural& net = *model.net;
    // Only two dimensions pass here, although the message also names the one-row form; a single
    // row must arrive already shaped as (1, n).
    if (values.ndim() != 2 || values.shape(1) != net.nin) {
        throw py::value_error("expected an array of shape (n, " + std::to_string(net.nin) +
                              ") or (" + std::to_string(net.nin) + ",)");
    }
    // ScoreArray finds row r at r * columns from the start, so a transposed view, whose rows are
    // not contiguous, would give wrong numbers.
    if (!(values.flags() & py::array::c_style))
        throw py::value_error("the array must be C-ordered");
    const int64_t rows = values.shape(0);
    // Must agree with the width ScoreArray writes, since both result arrays are allocated from it:
    // 5 rows of a 3-output network need 5 x 3 cells with allOutputs and 5 x 1 without.
    const int64_t width = allOutputs ? net.nout : 1;
    py::array_t<double> results({rows, width});
    py::object status = py::none();
    int32_t* codes = nullptr;
    if (withStatus) {
        py::array_t<int32_t> codeArray({rows, width});
        codes = codeArray.mutable_data();
        // status takes a reference to the same array, which keeps the memory behind codes alive
        // after codeArray goes out of scope.
        status = codeArray;
    }
    // This tests the element type and converts nothing: float32 rows are scored as they are, and
    // an integer array ends in the TypeError below.
    if (py::isinstance<py::array_t<double>>(values))
        ScoreInto<double>(model, values, allOutputs, results.mutable_data(), codes);
    else if (py::isinstance<py::array_t<float>>(values))
        ScoreInto<float>(model, values, allOutputs, results.mutable_data(), codes);
    else
        throw py::type_error("expected an array of float64 or float32");
    return py::make_tuple(results, status);
}

// What Vorbix gives for these numbers passed one after the other, through the evaluation that
// the worksheet function uses: (number, "") or (None, result text).
py::tuple EvaluateNumbersOf(LoadedModel& model, const std::vector<double>& values) {
    // Check takes the same mutex, so an evaluation and a pattern check of one model never use the
    // network's own vectors at the same time.
    std::lock_guard<std::mutex> lock(model.ownVectors);
    double result = 0.0;
    const EvalStatus status =
        EvaluateNumbers(model.net.get(), values.data(), static_cast<int>(values.size()), &result);
    if (status == EvalStatus::CountMismatch)
        return py::make_tuple(py::none(), "ErrPI");
    // An infinite or NaN result is reported as text, so the number in the returned pair is always
    // finite.
    if (!std::isfinite(result))
        return py::make_tuple(py::none(), "#NUM!");
    return py::make_tuple(result, "");
}

py::dict Check(LoadedModel& model) {
    CNeural* net = model.net.get();
    // Must come first: the loop below indexes the data matrix's output columns by the network's
    // output count.
    if (!CanCheckPatterns(*net)) {
        throw py::value_error("the data matrix does not describe the network's " +
                              std::to_string(net->nin) + " inputs and " +
                              std::to_string(net->nout) + " outputs; nothing to check");
    }
    py::dict sets;
    // Shared by both sets and filled by CheckSet, so the figures of one set must be taken before
    // the next set is checked.
    std::vector<OutputError> errors;
    for (PatternSetKind kind : {PatternSetKind::Training, PatternSetKind::Test}) {
        const PatternSet set = PatternSetOf(*net, kind);
        const bool present = SetIsPresent(*net, set);
        if (present) {
            py::gil_scoped_release unlocked;
            // The interpreter lock is released before the mutex is awaited, and the mutex,
            // declared last, is let go before the interpreter lock is taken back. In another
            // order, this thread could hold the mutex while waiting for a thread in
            // EvaluateNumbersOf that holds the interpreter lock and wants the mutex.
            std::lock_guard<std::mutex> lock(model.ownVectors);
            CheckSet(net, set, &errors);
        }
        py::list outputs;
        // For an absent set CheckSet has not run, so errors may be empty or still hold the other
        // set's values; the test of present keeps them unread and leaves the list empty.
        for (int o = 0; present && o < net->nout; ++o) {
            const ColumnDesc& column = net->datamat->outcols[o];
            const OutputFigures f = FiguresOf(*net, set, errors[static_cast<std::size_t>(o)], o);
            py::dict figures;
            figures["name"] = FieldBytes(column.name1, sizeof column.name1);
            figures["rmse"] = f.rmse;
            figures["max_abs"] = f.largest;
            figures["rmse_data"] = f.rmseData;
            figures["max_abs_data"] = f.largestData;
            figures["r2"] = f.r2;
            outputs.append(figures);
        }
        py::dict figures;
        // The number of patterns checked, 0 for an absent set; "declared" is passed on beside it
        // so that a caller can compare the two.
        figures["present"] = present ? set.count : 0;
        figures["declared"] = set.declared;
        figures["outputs"] = outputs;
        sets[set.name] = figures;
    }
    return sets;
}

} // namespace

void BindModel(py::module_& module) {
    // Translates a LoadFailure thrown by either loader below into the Python exception LoadError,
    // with the same message.
    py::register_exception<LoadFailure>(module, "LoadError");
    py::class_<LoadedModel>(module, "_LoadedModel")
        .def_static(
            "from_file",
            [](const std::string& path) {
                // The path is already a C++ string, so no Python object is touched while unlocked.
                // The guard ends with the lambda, and the returned model is wrapped with the
                // interpreter lock held again.
                py::gil_scoped_release unlocked;
                return LoadModelFile(path);
            },
            py::arg("path"))
        .def_static(
            "from_bytes",
            [](const py::bytes& data, const std::string& path) {
                // The bytes object must be copied before the release, because reading it needs the
                // interpreter lock.
                std::string bytes = data;
                py::gil_scoped_release unlocked;
                return LoadModelBytes(bytes, path);
            },
            py::arg("data"), py::arg("path"))
        .def_property_readonly("n_inputs", [](const LoadedModel& m) { return m.net->nin; })
        .def_property_readonly("n_hidden", [](const LoadedModel& m) { return m.net->nhid; })
        .def_property_readonly("n_outputs", [](const LoadedModel& m) { return m.net->nout; })
        .def_property_readonly("options",
                               [](const LoadedModel& m) {
                                   // A missing parameter record reads as no options, the same rule
                                   // as in ArraysOfLoaded.
                                   return m.net->params != nullptr ? m.net->params->options : 0;
                               })
        .def_property_readonly("path", [](const LoadedModel& m) { return m.path; })
        .def_property_readonly("file_bytes",
                               [](const LoadedModel& m) { return py::bytes(m.fileBytes); })
        .def("column_texts",
             [](const LoadedModel& m, char kind, int field) { return ColumnTexts(m, kind, field); })
        .def("titles", &Titles)
        .def("input_ranges", &InputRanges)
        .def("score", &Score, py::arg("values"), py::arg("all_outputs"), py::arg("with_status"))
        .def("evaluate_numbers", &EvaluateNumbersOf)
        .def("check", &Check);
    // A function of the module and not of the model, because the meaning of a status code from
    // score does not depend on the network.
    module.def("status_text", &StatusText);
}

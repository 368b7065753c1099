// Writing ENN files from Python: a network from arrays as the text of its file, a loaded model's
// file text made again from its record, and a loaded model's arrays for the converters.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "import/enn_writer.h"
#include "import/net_from_arrays.h"
#include "loaded_model.h"
#include "model/data_mat.h"
#include "model/neural.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Copies the elements in C order, which the array type's flags guarantee by converting other
// layouts first. A 2 x 3 matrix becomes 6 floats with element (1, 0) at index 3, so the receiver
// needs the counts to find the rows again.
std::vector<float> Floats(const FloatArray& array) {
    return std::vector<float>(array.data(), array.data() + array.size());
}

// None from Python stays an absent value, distinct from an array of length zero, so that a network
// without these weights can be told from one with a wrong length.
std::optional<std::vector<float>> OptionalFloats(const std::optional<FloatArray>& array) {
    if (!array)
        return std::nullopt;
    return Floats(*array);
}

// The ENN text of the network that NetFromArrays builds from these arrays (shapes were checked
// by the Python side; counts are checked again here against every length).
py::bytes
TextFromArrays(int nin, int nhid, int nout, const FloatArray& w_ih, const FloatArray& hidbias,
               const FloatArray& w_ho, const FloatArray& outbias,
               const std::optional<FloatArray>& w_io, const std::optional<FloatArray>& hidquad,
               const std::optional<FloatArray>& outquad, const FloatArray& inputScale,
               const FloatArray& inputOffset, const FloatArray& outputScale,
               const FloatArray& outputOffset, const std::vector<py::bytes>& inputNames,
               const std::vector<py::bytes>& outputNames, const std::vector<py::bytes>& inputUnits,
               const std::vector<py::bytes>& outputUnits, const std::vector<py::bytes>& titles,
               int ntrain, const FloatArray& trainX, const FloatArray& trainY, int ntest,
               const FloatArray& testX, const FloatArray& testY) {
    // Everything is copied into this record before the network is built, so the building works on
    // the record's own copies and not on the memory of the Python arrays.
    NetArrays a;
    a.nin = nin;
    a.nhid = nhid;
    a.nout = nout;
    a.w_ih = Floats(w_ih);
    a.hidbias = Floats(hidbias);
    a.w_ho = Floats(w_ho);
    a.outbias = Floats(outbias);
    a.w_io = OptionalFloats(w_io);
    a.hidquad = OptionalFloats(hidquad);
    a.outquad = OptionalFloats(outquad);
    a.inputScale = Floats(inputScale);
    a.inputOffset = Floats(inputOffset);
    a.outputScale = Floats(outputScale);
    a.outputOffset = Floats(outputOffset);
    // Each text is copied byte for byte with its length and is not decoded, so names in any
    // encoding pass through unchanged.
    auto texts = [](const std::vector<py::bytes>& list) {
        std::vector<std::string> out;
        for (const py::bytes& b : list)
            out.push_back(std::string(b));
        return out;
    };
    a.inputNames = texts(inputNames);
    a.outputNames = texts(outputNames);
    a.inputUnits = texts(inputUnits);
    a.outputUnits = texts(outputUnits);
    a.titles = texts(titles);
    a.ntrain = ntrain;
    a.trainX = Floats(trainX);
    a.trainY = Floats(trainY);
    a.ntest = ntest;
    a.testX = Floats(testX);
    a.testY = Floats(testY);
    std::string error;
    // The smart pointer owns the network from here on, so it is also freed when the formatting
    // below fails and throws.
    std::unique_ptr<CNeural> net(NetFromArrays(a, &error));
    if (net == nullptr)
        throw py::value_error(error);
    std::string text;
    // The same error string serves both steps: whichever fails first supplies the text of the
    // Python ValueError.
    if (!FormatEnn(*net, &text, &error))
        throw py::value_error(error);
    // Returned as bytes, not str, because the names inside need not be valid UTF-8.
    return py::bytes(text);
}

// Formats the network's record afresh and does not use the kept fileBytes, so the result shows
// what the writer makes of the loaded model, not a copy of its file.
py::bytes TextOfLoaded(const LoadedModel& model) {
    std::string text, error;
    if (!FormatEnn(*model.net, &text, &error))
        throw py::value_error(error);
    return py::bytes(text);
}

// Returns a copy, so the array stays valid after the model is gone. A count of zero or less gives
// an empty array and values is not read.
py::array_t<float> Vector(const float* values, int count) {
    py::array_t<float> out(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        out.mutable_at(i) = values[i];
    return out;
}

// The rows are reached through a table of pointers and need not lie next to each other in memory,
// so the elements are copied one by one into a single C-ordered block.
py::array_t<float> Matrix(float* const* rows, int nrows, int ncols) {
    py::array_t<float> out({nrows > 0 ? nrows : 0, ncols > 0 ? ncols : 0});
    for (int r = 0; rows != nullptr && r < nrows; ++r)
        for (int c = 0; c < ncols; ++c)
            out.mutable_at(r, c) = rows[r][c];
    return out;
}

// Stored patterns (network units, one row per column) as data-unit rows (one row per pattern)
// that scale back to the same bits.
py::array_t<float> PatternRows(float* const* matrix, const ColumnDesc* columns, int ncols,
                               int nrows) {
    // The shape is patterns by columns, the transpose of the storage: matrix[c][r] goes to (r, c).
    py::array_t<float> out({nrows > 0 ? nrows : 0, ncols > 0 ? ncols : 0});
    for (int c = 0; c < ncols; ++c) {
        for (int r = 0; r < nrows; ++r) {
            float data = 0.0f;
            // A stored value for which no data value can be found stops the whole export, because
            // a rounded substitute would not scale back to the same bits. The message counts
            // patterns from 1 and columns from 0, so r = 0, c = 2 reads "pattern 1, column 2".
            if (!PatternDataValue(columns[c], matrix[c][r], &data))
                throw py::value_error("pattern " + std::to_string(r + 1) + ", column " +
                                      std::to_string(c) + ": no data value scales to it");
            out.mutable_at(r, c) = data;
        }
    }
    return out;
}

// The arrays of a loaded model, under the names of vorbix.write_enn's arguments.
py::dict ArraysOfLoaded(const LoadedModel& model) {
    const CNeural& n = *model.net;
    const CDataMat& dm = *n.datamat;
    // A network without a parameter record counts as one with no options set, so all three
    // optional arrays below become None.
    const int options = n.params != nullptr ? n.params->options : 0;
    py::dict d;
    d["w_ih"] = Matrix(n.w_ih, n.nhid, n.nin);
    d["hidbias"] = Vector(n.hidbias, n.nhid);
    d["w_ho"] = Matrix(n.w_ho, n.nout, n.nhid);
    d["outbias"] = Vector(n.outbias, n.nout);
    // The option bit decides whether the direct weights are given. The cast to py::object lets
    // both branches of the conditional have one type.
    d["w_io"] = (options & kOptDirect) ? py::object(Matrix(n.w_io, n.nout, n.nin)) : py::none();
    d["hidquad"] = (options & kOptHiddenQuad) && n.hidquad != nullptr
                       ? py::object(Vector(n.hidquad, n.nhid))
                       : py::none();
    d["outquad"] = (options & kOptOutputQuad) && n.outquad != nullptr
                       ? py::object(Vector(n.outquad, n.nout))
                       : py::none();
    std::vector<float> scale, offset;
    for (int i = 0; i < n.nin; ++i) {
        scale.push_back(dm.incols[i].scale);
        offset.push_back(dm.incols[i].offset);
    }
    d["input_scale"] = Vector(scale.data(), n.nin);
    d["input_offset"] = Vector(offset.data(), n.nin);
    // The two vectors are used again for the outputs and must be emptied first, or output 0 would
    // read the scaling of input 0.
    scale.clear();
    offset.clear();
    for (int o = 0; o < n.nout; ++o) {
        // The data matrix's own output columns may be fewer than the network's outputs; only
        // the first is required by a load. Missing ones read as identity scaling.
        const bool described = o < dm.nout && dm.outcols[o].ifixed == 90;
        // With 3 network outputs and a data matrix of 1, outputs 1 and 2 get scale 1 and offset 0,
        // so the arrays still have one entry per network output.
        scale.push_back(described ? dm.outcols[o].scale : 1.0f);
        offset.push_back(described ? dm.outcols[o].offset : 0.0f);
    }
    d["output_scale"] = Vector(scale.data(), n.nout);
    d["output_offset"] = Vector(offset.data(), n.nout);
    // The pattern tables follow the data matrix's counts. When these differ from the network's,
    // the rows would not match the other arrays in this dictionary, so both sets are left out.
    const bool patternsFit = dm.nin == n.nin && dm.nout == n.nout;
    // Gives None for a set without rows, otherwise the pair (inputs, outputs) with one row per
    // pattern in both.
    auto set = [&](float** in, float** out, int rows) -> py::object {
        if (!patternsFit || rows <= 0)
            return py::none();
        return py::make_tuple(PatternRows(in, dm.incols, dm.nin, rows),
                              PatternRows(out, dm.outcols, dm.nout, rows));
    };
    // The row counts are those of the patterns read, so the loops stay within the rows that were
    // filled.
    d["train"] = set(dm.trainIn, dm.trainOut, dm.npatRead);
    d["test"] = set(dm.testIn, dm.testOut, dm.ntestRead);
    return d;
}

} // namespace

void BindWriter(py::module_& module) {
    // The names are matched to the parameters of TextFromArrays by position alone. Many neighbours
    // share one type, so two exchanged names would still compile and silently exchange their
    // arrays; change both lists together.
    module.def("_enn_text_from_arrays", &TextFromArrays, py::arg("nin"), py::arg("nhid"),
               py::arg("nout"), py::arg("w_ih"), py::arg("hidbias"), py::arg("w_ho"),
               py::arg("outbias"), py::arg("w_io"), py::arg("hidquad"), py::arg("outquad"),
               py::arg("input_scale"), py::arg("input_offset"), py::arg("output_scale"),
               py::arg("output_offset"), py::arg("input_names"), py::arg("output_names"),
               py::arg("input_units"), py::arg("output_units"), py::arg("titles"),
               py::arg("ntrain"), py::arg("train_x"), py::arg("train_y"), py::arg("ntest"),
               py::arg("test_x"), py::arg("test_y"));
    module.def("_enn_text_of_loaded", &TextOfLoaded);
    module.def("_arrays_of_loaded", &ArraysOfLoaded);
}

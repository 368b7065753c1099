/*
 * Builds a complete network from plain vectors of weights, scalings, names and patterns, in the
 * form a load from an ENN file gives it. NetFromArrays runs the steps: Validate checks all the
 * input before anything is allocated, the weights are copied into the network's arrays,
 * BuildDataMat fills the descriptors and the scaled patterns, and the packed copies are built at
 * the end. The copying steps index the vectors without checks of their own, so a new field needs
 * its length check in Validate first. On failure the caller gets null and one reason in *error; on
 * success *error is left as it was.
 */
#include "import/net_from_arrays.h"

#include <cmath>
#include <cstring>

#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "model/packed/packed_pass.h"

namespace {

constexpr int32_t kDescribed = 90;

// Each check returns true or writes its reason to *error and returns false. Validate stops at the
// first false, so the reason that reaches the caller is that of the first failed check. The error
// pointer must not be null.
struct Check {
    std::string* error;

    bool Fail(const std::string& reason) {
        *error = reason;
        return false;
    }
    bool Length(const std::vector<float>& values, int64_t expected, const char* what) {
        if (static_cast<int64_t>(values.size()) == expected)
            return true;
        return Fail(std::string(what) + " has " + std::to_string(values.size()) +
                    " values; the network's shape needs " + std::to_string(expected));
    }
    // Infinities pass here; Describe leaves them out of a column's range.
    bool NoNaN(const std::vector<float>& values, const char* what) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::isnan(values[i]))
                return Fail(std::string(what) + " holds NaN at position " + std::to_string(i) +
                            ", which an ENN file cannot hold");
        return true;
    }
    // The length is compared first, so a vector of the wrong size is refused without a scan of its
    // values.
    bool Values(const std::vector<float>& values, int64_t expected, const char* what) {
        return Length(values, expected, what) && NoNaN(values, what);
    }
    bool Scaling(const std::vector<float>& scale, const std::vector<float>& offset, int32_t count,
                 const char* side) {
        const std::string scaleName = std::string(side) + "_scale";
        const std::string offsetName = std::string(side) + "_offset";
        if (!Length(scale, count, scaleName.c_str()) || !Length(offset, count, offsetName.c_str()))
            return false;
        // Both lengths are known to equal count here, so the indexing stays in range. A scale of 0
        // must not get through: Describe divides by it when a column has no finite training value.
        for (int32_t i = 0; i < count; ++i) {
            if (!std::isfinite(scale[i]) || scale[i] == 0.0f)
                return Fail(scaleName + "[" + std::to_string(i) +
                            "] must be a finite number other than 0");
            if (!std::isfinite(offset[i]))
                return Fail(offsetName + "[" + std::to_string(i) + "] must be a finite number");
        }
        return true;
    }
    // A token of 1 to limit bytes, none of them a separator of the file's tokens.
    bool Text(const std::string& text, std::size_t limit, const std::string& what) {
        if (text.empty())
            return Fail(what + " is empty");
        if (text.size() > limit)
            return Fail(what + " \"" + text + "\" has " + std::to_string(text.size()) +
                        " characters; an ENN file holds at most " + std::to_string(limit));
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // count as a control character, while as unsigned it is 233 and passes.
        for (char c : text)
            if (static_cast<unsigned char>(c) <= 32)
                return Fail(what + " \"" + text +
                            "\" holds a blank or control character; an ENN file cannot hold it");
        return true;
    }
    bool Texts(const std::vector<std::string>& texts, int32_t count, std::size_t limit,
               const char* what) {
        // An empty list is valid and asks for defaults, which BuildDataMat fills in: "in1", "out1"
        // and so on for names, "-" for units. A list that is given must have one entry for each
        // column.
        if (texts.empty())
            return true;
        if (static_cast<int64_t>(texts.size()) != count)
            return Fail(std::string(what) + " has " + std::to_string(texts.size()) +
                        " entries; the network has " + std::to_string(count) + " such columns");
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!Text(texts[i], limit, std::string(what) + "[" + std::to_string(i) + "]"))
                return false;
        return true;
    }
};

// The order matters: the counts are checked first because the expected lengths are computed from
// them. At least one output is required, and later code relies on it by allocating and copying the
// output arrays without a test for zero.
bool Validate(const NetArrays& a, std::string* error) {
    Check c{error};
    if (a.nin < 0 || a.nhid < 0 || a.nout < 0 || a.ntrain < 0 || a.ntest < 0)
        return c.Fail("counts must not be negative");
    if (a.nout < 1)
        return c.Fail("the network needs at least one output");
    // The 64-bit copies keep the products below from overflowing: 70000 hidden units by 70000
    // inputs is 4900000000, more than an int32_t holds.
    const int64_t nin = a.nin, nhid = a.nhid, nout = a.nout;
    if (!c.Values(a.w_ih, nhid * nin, "w_ih") || !c.Values(a.hidbias, nhid, "hidbias") ||
        !c.Values(a.w_ho, nout * nhid, "w_ho") || !c.Values(a.outbias, nout, "outbias"))
        return false;
    // The optional arrays are checked only when given; one that is given but empty still fails
    // unless the shape needs 0 values.
    if ((a.w_io && !c.Values(*a.w_io, nout * nin, "w_io")) ||
        (a.hidquad && !c.Values(*a.hidquad, nhid, "hidquad")) ||
        (a.outquad && !c.Values(*a.outquad, nout, "outquad")))
        return false;
    if (!c.Scaling(a.inputScale, a.inputOffset, a.nin, "input") ||
        !c.Scaling(a.outputScale, a.outputOffset, a.nout, "output"))
        return false;
    if (!c.Texts(a.inputNames, a.nin, kMaxColumnName, "input_names") ||
        !c.Texts(a.outputNames, a.nout, kMaxColumnName, "output_names") ||
        !c.Texts(a.inputUnits, a.nin, kMaxColumnUnit, "input_units") ||
        !c.Texts(a.outputUnits, a.nout, kMaxColumnUnit, "output_units"))
        return false;
    // BuildDataMat copies four titles and no more, so a fifth would be dropped silently if it were
    // let through.
    if (a.titles.size() > 4)
        return c.Fail("an ENN file holds at most 4 titles, not " + std::to_string(a.titles.size()));
    for (std::size_t j = 0; j < a.titles.size(); ++j)
        if (!c.Text(a.titles[j], kMaxTitle, "title " + std::to_string(j + 1)))
            return false;
    if (!c.Values(a.trainX, a.ntrain * nin, "the training inputs") ||
        !c.Values(a.trainY, a.ntrain * nout, "the training outputs") ||
        !c.Values(a.testX, a.ntest * nin, "the test inputs") ||
        !c.Values(a.testY, a.ntest * nout, "the test outputs"))
        return false;
    // Default names must fit as well ("in" or "out" and the column's number).
    if ((a.inputNames.empty() && a.nin > 999999) || (a.outputNames.empty() && a.nout > 99999))
        return c.Fail("too many columns for default names; give the names");
    return true;
}

// Cuts the text to capacity - 1 bytes and zeroes the rest, so the field always ends in a NUL. The
// titles are not copied this way, since they may fill their whole field.
void CopyText(char* field, std::size_t capacity, const std::string& text) {
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), text.size() < capacity ? text.size() : capacity - 1);
}

// A descriptor as a D6/D7 line (and the matching D3 line) fills it.
void Describe(ColumnDesc* d, int32_t variable, float scale, float offset, char code,
              const std::string& name, const std::string& unit, const float* values, int32_t count,
              int32_t stride) {
    *d = ColumnDesc{};
    d->ival1 = variable;
    d->scale = scale;
    d->offset = offset;
    float low = 0.0f, high = 0.0f;
    bool any = false;
    for (int32_t r = 0; r < count; ++r) {
        // The values lie row by row and the pointer is already at the column's first one, so
        // stride is the number of columns: with 3 inputs, input 1 reads elements 1, 4 and 7. The
        // index is 64 bits wide because rows times columns can exceed an int32_t.
        float v = values[static_cast<int64_t>(r) * stride];
        if (std::isinf(v))
            continue;
        // While any is false the first finite value replaces both zeros; otherwise a column of 5
        // and 7 would get the range 0 to 7 instead of 5 to 7.
        low = any && low < v ? low : v;
        high = any && high > v ? high : v;
        any = true;
    }
    // Reached with no training rows, when values may be null, or when the column holds nothing but
    // infinities.
    if (!any) {
        // The data values that scale to 0 and 1.
        double zero = -static_cast<double>(offset);
        // With scale 0.5 and offset -2, zero is 2 and one is 2 + 2 = 4, so the range is 2 to 4.
        // With scale -0.5, one is -2 + 2 = 0, and the comparisons below swap the ends to give 0 to
        // 2.
        double one = 1.0 / static_cast<double>(scale) - static_cast<double>(offset);
        low = static_cast<float>(zero < one ? zero : one);
        high = static_cast<float>(zero < one ? one : zero);
    }
    d->rval1 = low;
    d->rval2 = high;
    d->code = code;
    CopyText(d->name1, sizeof d->name1, name);
    CopyText(d->name2, sizeof d->name2, unit);
    d->ifixed = kDescribed;
}

// Transposes while scaling: x and y hold one pattern after another, whereas in and out have one
// row per column, indexed by pattern. The descriptors in dm must be filled before this runs, as
// ScaleWith takes its scaling from them.
bool FillPatterns(CDataMat* dm, float** in, float** out, const std::vector<float>& x,
                  const std::vector<float>& y, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t m = 0; m < dm->nin; ++m)
            in[m][r] = ScaleWith(dm->incols[m], x[static_cast<std::size_t>(r) * dm->nin + m]);
        for (int32_t m = 0; m < dm->nout; ++m)
            out[m][r] = ScaleWith(dm->outcols[m], y[static_cast<std::size_t>(r) * dm->nout + m]);
    }
    return true;
}

// Returns false as soon as an allocation fails and leaves what it has built attached to dm;
// NetFromArrays then deletes the whole network.
bool BuildDataMat(const NetArrays& a, CDataMat* dm) {
    const int32_t nvars = a.nin + a.nout;
    dm->nvars = nvars;
    dm->npat = a.ntrain;
    dm->nin = a.nin;
    dm->nout = a.nout;
    dm->istate = kDmCreated | kDmOwnsVars | kDmColumns | kDmDescriptor |
                 (a.ntrain != 0 ? kDmHasTrain : 0) | (a.titles.empty() ? 0 : kDmTitles);
    if (nvars > 0) {
        dm->vars = static_cast<ColumnDesc*>(ZeroAlloc(nvars, sizeof(ColumnDesc)));
        dm->d4vals = alloc_ints(nvars);
        dm->d5vals = alloc_ints(nvars);
        if (dm->vars == nullptr || dm->d4vals == nullptr || dm->d5vals == nullptr)
            return false;
    }
    if (a.nin > 0 &&
        (dm->incols = static_cast<ColumnDesc*>(ZeroAlloc(a.nin, sizeof(ColumnDesc)))) == nullptr)
        return false;
    dm->outcols = static_cast<ColumnDesc*>(ZeroAlloc(a.nout, sizeof(ColumnDesc)));
    if (dm->outcols == nullptr)
        return false;
    // Inputs take variables 0 to nin - 1 and outputs follow from nin on. With 3 inputs, output 0
    // is variable 3. The range in a descriptor comes from the training rows alone; test rows do
    // not widen it.
    for (int32_t i = 0; i < a.nin; ++i) {
        std::string name = a.inputNames.empty() ? "in" + std::to_string(i + 1) : a.inputNames[i];
        std::string unit = a.inputUnits.empty() ? "-" : a.inputUnits[i];
        // Without training rows the vector is empty and has no element to point at.
        const float* column = a.ntrain > 0 ? &a.trainX[i] : nullptr;
        Describe(&dm->incols[i], i, a.inputScale[i], a.inputOffset[i], 'I', name, unit, column,
                 a.ntrain, a.nin);
        // This is a copy by value, so it has to come after Describe; a later change to incols
        // would not show in vars.
        dm->vars[i] = dm->incols[i];
    }
    for (int32_t o = 0; o < a.nout; ++o) {
        std::string name = a.outputNames.empty() ? "out" + std::to_string(o + 1) : a.outputNames[o];
        std::string unit = a.outputUnits.empty() ? "-" : a.outputUnits[o];
        const float* column = a.ntrain > 0 ? &a.trainY[o] : nullptr;
        Describe(&dm->outcols[o], a.nin + o, a.outputScale[o], a.outputOffset[o], 'O', name, unit,
                 column, a.ntrain, a.nout);
        dm->vars[a.nin + o] = dm->outcols[o];
    }
    // A title of 64 characters fills its field without a NUL, as a load leaves it.
    for (std::size_t j = 0; j < 4 && !a.titles.empty(); ++j) {
        // Once one title is given all four fields are filled, the ones not given with "-". With no
        // titles the loop does not run and kDmTitles stays unset.
        const std::string title = j < a.titles.size() ? a.titles[j] : "-";
        std::memset(dm->titles[j], 0, sizeof dm->titles[j]);
        std::memcpy(dm->titles[j], title.data(), title.size());
    }
    if (a.ntrain > 0) {
        dm->trainIn = alloc_2d_floats(a.nin, a.ntrain);
        dm->trainOut = alloc_2d_floats(a.nout, a.ntrain);
        // A null input matrix counts as a failure only if there are inputs; a network without
        // inputs has none to store.
        if ((a.nin > 0 && dm->trainIn == nullptr) || dm->trainOut == nullptr)
            return false;
        FillPatterns(dm, dm->trainIn, dm->trainOut, a.trainX, a.trainY, a.ntrain);
        dm->npatRead = a.ntrain;
    }
    if (a.ntest > 0) {
        dm->ntest = a.ntest;
        dm->istate |= kDmHasTest;
        dm->testIn = alloc_2d_floats(a.nin, a.ntest);
        dm->testOut = alloc_2d_floats(a.nout, a.ntest);
        if ((a.nin > 0 && dm->testIn == nullptr) || dm->testOut == nullptr)
            return false;
        FillPatterns(dm, dm->testIn, dm->testOut, a.testX, a.testY, a.ntest);
        dm->ntestRead = a.ntest;
    }
    return true;
}

void CopyMatrix(float** rows, const std::vector<float>& values, int32_t nrows, int32_t ncols) {
    // With no columns the vector is empty and even its element 0 is out of range, so neither it
    // nor rows is touched. This covers w_ho in a network without hidden units.
    for (int32_t r = 0; r < nrows && ncols > 0; ++r)
        std::memcpy(rows[r], &values[static_cast<std::size_t>(r) * ncols], ncols * sizeof(float));
}

} // namespace

CNeural* NetFromArrays(const NetArrays& a, std::string* error) {
    if (!Validate(a, error))
        return nullptr;
    CNeural* net = CreateEmptyNet();
    if (net == nullptr) {
        *error = "out of memory for the network";
        return nullptr;
    }
    // Either quadratic vector brings in the arrays for both layers; the option bits set below tell
    // which of the two was given.
    const bool quad = a.hidquad.has_value() || a.outquad.has_value();
    // The network owns its data matrix, as N1's flag value 2 says in a file.
    net->istate = kNetOwnsParams | kNetOwnsDataMat;
    bool made = AllocNetArrays(net, a.nin, a.nhid, a.nout,
                               kNetArraysForward | (quad ? kNetArraysQuadratic : 0));
    if (made) {
        net->params->options = (a.w_io ? kOptDirect : 0) | (a.hidquad ? kOptHiddenQuad : 0) |
                               (a.outquad ? kOptOutputQuad : 0);
        CopyMatrix(net->w_ih, a.w_ih, a.nhid, a.nin);
        CopyMatrix(net->w_ho, a.w_ho, a.nout, a.nhid);
        if (a.w_io)
            CopyMatrix(net->w_io, *a.w_io, a.nout, a.nin);
        // A network may have no hidden units, and then there is nothing to copy. The output arrays
        // need no such test because Validate requires an output.
        if (a.nhid > 0)
            std::memcpy(net->hidbias, a.hidbias.data(), a.nhid * sizeof(float));
        std::memcpy(net->outbias, a.outbias.data(), a.nout * sizeof(float));
        if (a.hidquad && a.nhid > 0)
            std::memcpy(net->hidquad, a.hidquad->data(), a.nhid * sizeof(float));
        if (a.outquad)
            std::memcpy(net->outquad, a.outquad->data(), a.nout * sizeof(float));
        net->datamat = new CDataMat;
        made = net->datamat != nullptr && BuildDataMat(a, net->datamat);
    }
    if (!made) {
        delete net;
        *error = "out of memory for the network";
        return nullptr;
    }
    // Comes after all the weights are in place, since the copies are made from them. The result is
    // not checked: a network without the copies still evaluates through its own fields.
    BuildPackedCopies(net);
    return net;
}

/*
 * Turns a loaded network record into ENN text and writes that text to a file. A formatting call
 * first checks that the arrays its counts call for exist, then appends parameter, network and
 * data-matrix sections in that order to one shared text builder, which also keeps the first
 * failure reason. Numbers are checked by reading them back through the import's own number reader.
 * Patterns are held already scaled, so each one is converted to a data value whose scaled result
 * has the same bits. The caller's text is replaced only after every section has succeeded.
 */
#include "import/enn_writer.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "import/number_readers.h"
#include "model/data_mat.h"
#include "model/neural.h"

namespace {

// A descriptor that a line filled, or that got defaults at D1.
constexpr int32_t kDescribed = 90;

// Equality is tested on bits because == would treat -0 and +0 as equal and could lose a sign;
// memcpy gets the bits without breaking the aliasing rules.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Floats in numeric order as integers: -FLT_MAX lowest, +FLT_MAX highest, -0 just below +0.
int64_t OrderKey(float value) {
    // For a negative float the magnitude is negated and lowered by one, so -0 (0x80000000) gets
    // key -1 and +0 gets key 0. Adding 1 to a key therefore steps to the next float upwards,
    // across zero too.
    uint32_t bits = BitsOf(value);
    return (bits & 0x80000000u) ? -static_cast<int64_t>(bits & 0x7fffffffu) - 1
                                : static_cast<int64_t>(bits);
}

// Exact inverse of OrderKey: key -1 gives magnitude 0 with the sign bit set, which is -0.
float FromOrderKey(int64_t key) {
    return key < 0 ? FloatOfBits(static_cast<uint32_t>(-(key + 1)) | 0x80000000u)
                   : FloatOfBits(static_cast<uint32_t>(key));
}

// Uses the import's two steps, parse then convert to float, so a text passes only if a load would
// store the same bits.
bool ReadsBackAs(const char* text, float value) {
    return BitsOf(ToStoredFloat(ParseLeadingReal(text))) == BitsOf(value);
}

// The data-unit value that the import scales with col to exactly `stored`, or false. Scaling
// is monotonic in x, so the preimages form one run of floats: the direct inverse is tried
// first, then the run is found by bisection over the ordered floats.
bool DataValueFor(const ColumnDesc& col, float stored, float* data) {
    auto hits = [&](float x) { return BitsOf(ScaleWith(col, x)) == BitsOf(stored); };
    // Worked out in double to keep rounding small: stored 0.5 with scale 0.25 and offset 1 gives
    // 0.5 / 0.25 - 1 = 1.
    const double inverse = static_cast<double>(stored) / static_cast<double>(col.scale) -
                           static_cast<double>(col.offset);
    const float guesses[] = {static_cast<float>(inverse),
                             -col.offset,
                             0.0f,
                             -0.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (float guess : guesses) {
        // A zero scale with a stored zero makes the inverse 0 / 0, a NaN, which has no place in
        // the float order.
        if (std::isnan(guess))
            continue;
        // Rounding can put the inverse a few floats off, so the guess and four neighbours on each
        // side are tried.
        for (int step = -4; step <= 4; ++step) {
            int64_t key = OrderKey(guess) + step;
            // The key above +infinity is already a NaN pattern, so an infinite guess is tried only
            // as itself.
            if (std::isinf(guess) && step != 0)
                continue;
            float x = FromOrderKey(key);
            if (hits(x)) {
                *data = x;
                return true;
            }
        }
    }
    // The search below needs a scaling that rises or falls. With a zero or NaN scale there is no
    // direction to follow, and a NaN target has no order, so the guesses were the last chance.
    if (std::isnan(stored) || col.scale == 0.0f || std::isnan(col.scale))
        return false;
    const bool rising = col.scale > 0.0f;
    // Lowest key whose scaled value is at or beyond stored (in the scaling's direction).
    int64_t low = OrderKey(-std::numeric_limits<float>::max());
    // The keys span just under 2^32 values, so the bisection ends within 32 rounds; 64-bit keys
    // keep high - low from overflowing.
    int64_t high = OrderKey(std::numeric_limits<float>::max());
    // True while the scaled value has not reached stored. A negative scale makes values fall as x
    // rises, so the comparison turns round.
    auto before = [&](int64_t key) {
        float y = ScaleWith(col, FromOrderKey(key));
        return rising ? y < stored : y > stored;
    };
    while (low < high) {
        int64_t mid = low + (high - low) / 2;
        if (before(mid))
            low = mid + 1;
        else
            high = mid;
    }
    // The run of equal values may hold both zeros; try its start and a few floats on.
    for (int64_t key = low; key < low + 64; ++key) {
        float x = FromOrderKey(key);
        // The search may end at the largest finite float, and the next key up is infinity, which
        // was already tried as a guess.
        if (std::isnan(x) || std::isinf(x))
            break;
        if (hits(x)) {
            *data = x;
            return true;
        }
        float y = ScaleWith(col, x);
        // Once the scaled value has passed stored, monotonic scaling cannot come back to it, so no
        // later float can match.
        if (rising ? y > stored : y < stored)
            break;
    }
    return false;
}

// Text under construction; the first problem met is kept as the reason.
struct EnnText {
    std::string out;
    // Empty as long as nothing has failed; FormatEnn relies on this for sections whose results are
    // not checked at the call.
    std::string error;

    // Returns false so that a caller can record the reason and leave in one statement. Later
    // failures do not replace the first reason.
    bool Fail(const std::string& reason) {
        if (error.empty())
            error = reason;
        return false;
    }
    // Starts a new line for every section except the first, so the finished text still lacks its
    // last line end, which FormatEnn adds.
    void Tag(const char* tag) {
        if (!out.empty())
            out += "\r\n";
        out += tag;
    }
    // Each value brings its own leading space, so tokens are separated without any trailing blank.
    void Int(int64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, " %" PRId64, value);
        out += text;
    }
    bool Real(float value, const char* what) {
        std::string text;
        if (!FormatStoredFloat(value, &text))
            return Fail(std::string(what) +
                        " is not a number (NaN), which an ENN file cannot hold");
        out += ' ';
        out += text;
        return true;
    }
    // A count of zero or less writes nothing and succeeds, without reading the array.
    bool Reals(const float* values, int32_t count, const char* what) {
        for (int32_t i = 0; i < count; ++i)
            if (!Real(values[i], what))
                return false;
        return true;
    }
    // A token that the import reads back whole: at least one byte, none of them a separator.
    bool Word(const char* text, std::size_t capacity, const std::string& what) {
        // The length is bounded by the field's capacity, so a name that fills its field without a
        // terminator is not read past its end.
        std::size_t length = strnlen(text, capacity);
        if (length == 0)
            return Fail(what + " is empty; an ENN file needs at least one character there");
        for (std::size_t i = 0; i < length; ++i)
            if (static_cast<unsigned char>(text[i]) <= 32)
                return Fail(what + " holds a blank or control character, which would split it");
        out += ' ';
        out.append(text, length);
        return true;
    }
};

std::string ColumnName(const char* table, int index) {
    return std::string(table) + " " + std::to_string(index);
}

// Results of the two Reals calls are not checked here: a NaN leaves its reason in the builder, and
// FormatEnn looks at that before going on.
void Params(const ParamBlock& p, EnnText* t) {
    t->Tag("P00");
    t->Int(4);
    t->Tag("P01");
    t->Int(p.options);
    for (int32_t value : p.p01ints)
        t->Int(value);
    t->Tag("P02");
    t->Int(p.p02long);
    t->Reals(p.p02reals, 6, "a P02 value");
    t->Tag("P03");
    t->Reals(p.p03reals, 8, "a P03 value");
}

// Tests bits rather than values, so a -0 counts as set and is written out instead of being dropped
// with its sign.
bool AnySet(const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (BitsOf(values[i]) != 0)
            return true;
    return false;
}

// Sections whose dimensions are zero are left out entirely. Stops at the first value that cannot
// be written; the builder then holds the reason.
bool Network(const CNeural& net, EnnText* t) {
    t->Tag("N1");
    t->Int(net.istate);
    t->Int(net.nin);
    t->Int(net.nhid);
    t->Int(net.nout);
    t->Int(net.n1extra);
    // Listed input by input: the transpose of w_ih's storage.
    if (net.nin > 0 && net.nhid > 0) {
        // With two inputs and three hidden units the order is w_ih[0][0], [1][0], [2][0], then
        // [0][1], [1][1], [2][1].
        t->Tag("N2");
        for (int32_t i = 0; i < net.nin; ++i)
            for (int32_t h = 0; h < net.nhid; ++h)
                if (!t->Real(net.w_ih[h][i], "an input-to-hidden weight"))
                    return false;
    }
    if (net.nhid > 0) {
        t->Tag("N3");
        if (!t->Reals(net.hidbias, net.nhid, "a hidden bias"))
            return false;
    }
    if (net.nout > 0 && net.nhid > 0) {
        t->Tag("N4");
        for (int32_t o = 0; o < net.nout; ++o)
            if (!t->Reals(net.w_ho[o], net.nhid, "a hidden-to-output weight"))
                return false;
    }
    if (net.nout > 0) {
        t->Tag("N5");
        if (!t->Reals(net.outbias, net.nout, "an output bias"))
            return false;
    }
    // Training state is written only when the record's flag says it has some, and an array that is
    // null or has no elements loses just its own section.
    if ((net.istate & kNetDynamic) != 0) {
        const struct {
            const char* tag;
            const float* values;
            int32_t count;
        } dynamic[] = {{"N6", net.dhid1, net.nhid},  {"N7", net.dhid2, net.nhid},
                       {"N8", net.dhid3, net.nhid},  {"N9", net.dout1, net.nout},
                       {"N10", net.dout3, net.nout}, {"N11", net.dout4, net.nout}};
        for (const auto& section : dynamic) {
            if (section.values == nullptr || section.count < 1)
                continue;
            t->Tag(section.tag);
            if (!t->Reals(section.values, section.count, "a training-state value"))
                return false;
        }
    }
    // Direct weights are optional: a missing matrix, or one whose weights are all +0, gives no
    // N12. The loop condition tests w_io before any row is touched.
    bool direct = false;
    for (int32_t o = 0; o < net.nout && net.nin > 0 && net.w_io != nullptr; ++o)
        direct = direct || AnySet(net.w_io[o], net.nin);
    if (direct) {
        t->Tag("N12");
        for (int32_t o = 0; o < net.nout; ++o)
            if (!t->Reals(net.w_io[o], net.nin, "a direct weight"))
                return false;
    }
    // One section holds both arrays, hidden first. Complete has already made sure that if either
    // exists, the other does too wherever its count is above zero.
    if (net.hidquad != nullptr || net.outquad != nullptr) {
        t->Tag("N13");
        if (net.nhid > 0 && !t->Reals(net.hidquad, net.nhid, "a hidden quadratic weight"))
            return false;
        if (net.nout > 0 && !t->Reals(net.outquad, net.nout, "an output quadratic weight"))
            return false;
    }
    t->Tag("N99");
    return t->error.empty();
}

// Compares whole records byte by byte, so a difference anywhere, even behind a name's terminator,
// counts as not default and gives the variable its own D3 line.
bool IsDefaultVar(const ColumnDesc& d) {
    ColumnDesc fresh;
    SetDefaultDescriptor(&fresh);
    return std::memcmp(&d, &fresh, sizeof d) == 0;
}

// Writes the fields in a fixed order and stops at the first that fails; what names the column in
// the reason.
bool Descriptor(const char* tag, int index, const ColumnDesc& d, const std::string& what,
                EnnText* t) {
    t->Tag(tag);
    t->Int(index);
    t->Int(d.ival1);
    t->Int(d.ival2);
    if (!t->Real(d.scale, (what + "'s scale").c_str()) ||
        !t->Real(d.offset, (what + "'s offset").c_str()) ||
        !t->Real(d.rval1, (what + "'s first range value").c_str()) ||
        !t->Real(d.rval2, (what + "'s second range value").c_str()))
        return false;
    // Makes the single code character a string for Word. A zero code becomes an empty string and
    // is refused there.
    const char code[2] = {d.code, '\0'};
    return t->Word(code, 1, what + "'s code") &&
           t->Word(d.name1, sizeof d.name1, what + "'s name") &&
           t->Word(d.name2, sizeof d.name2 - 1, what + "'s second name");
}

// One row lists the input columns and then the output columns. The matrices are indexed by column
// first, so the row is the second index.
bool PatternRow(const CDataMat& dm, bool test, int32_t row, EnnText* t) {
    t->Tag(test ? "T" : "M");
    const char* set = test ? "test" : "training";
    for (int kind = 0; kind < 2; ++kind) {
        const bool input = kind == 0;
        const int32_t count = input ? dm.nin : dm.nout;
        float** matrix =
            test ? (input ? dm.testIn : dm.testOut) : (input ? dm.trainIn : dm.trainOut);
        for (int32_t m = 0; m < count; ++m) {
            const ColumnDesc& col = input ? dm.incols[m] : dm.outcols[m];
            float data = 0.0f;
            // The stored value is in network units while the file holds data units. In the reason
            // the pattern number counts from 1 and the column from 0.
            if (!DataValueFor(col, matrix[m][row], &data))
                return t->Fail(std::string(set) + " pattern " + std::to_string(row + 1) + ", " +
                               (input ? "input" : "output") + " column " + std::to_string(m) +
                               ": no data value scales to the stored value");
            if (!t->Real(data, "a pattern value"))
                return false;
        }
    }
    return true;
}

bool DataMatrix(const CDataMat& dm, EnnText* t) {
    // A record may state a variable count without holding the descriptors. The D1 flag is then 0,
    // and the null table is skipped in the D3 loop below.
    const bool hasVars = dm.vars != nullptr || dm.nvars == 0;
    t->Tag("D1");
    t->Int(hasVars ? kDmOwnsVars : 0);
    t->Int(dm.nvars);
    t->Int(dm.npat);
    t->Int(dm.nin);
    t->Int(dm.nout);
    t->Int(dm.d1int6);
    t->Int(dm.d1int7);
    t->Int(dm.d1int8);
    if ((dm.istate & kDmTitles) != 0) {
        t->Tag("D2");
        for (int j = 0; j < 4; ++j)
            if (!t->Word(dm.titles[j], sizeof dm.titles[j], "title " + std::to_string(j + 1)))
                return false;
        t->Int(0);
    }
    for (int32_t i = 0; dm.vars != nullptr && i < dm.nvars; ++i)
        if (!IsDefaultVar(dm.vars[i]) &&
            !Descriptor("D3", i, dm.vars[i], ColumnName("variable", i), t))
            return false;
    // D4 and D5 hold one integer per variable. A null or all-zero array gets no section; a single
    // nonzero entry makes all nvars values be written, since they are told apart by position only.
    const int32_t* varInts[] = {dm.d4vals, dm.d5vals};
    for (int k = 0; k < 2; ++k) {
        bool any = false;
        for (int32_t i = 0; varInts[k] != nullptr && i < dm.nvars; ++i)
            any = any || varInts[k][i] != 0;
        if (!any)
            continue;
        t->Tag(k == 0 ? "D4" : "D5");
        for (int32_t i = 0; i < dm.nvars; ++i)
            t->Int(varInts[k][i]);
    }
    // Columns that were never described are skipped. Complete allows them only when the record has
    // no pattern rows.
    for (int32_t i = 0; i < dm.nin; ++i)
        if (dm.incols[i].ifixed == kDescribed &&
            !Descriptor("D6", i, dm.incols[i], ColumnName("input column", i), t))
            return false;
    for (int32_t o = 0; o < dm.nout; ++o)
        if (dm.outcols[o].ifixed == kDescribed &&
            !Descriptor("D7", o, dm.outcols[o], ColumnName("output column", o), t))
            return false;
    if (dm.ntest != 0) {
        t->Tag("D8");
        t->Int(dm.ntest);
    }
    // Writes the rows actually read, not the count declared in D1: with npat 10 and npatRead 7, D1
    // says 10 and seven M lines follow.
    for (int32_t r = 0; r < dm.npatRead; ++r)
        if (!PatternRow(dm, false, r, t))
            return false;
    for (int32_t r = 0; r < dm.ntestRead; ++r)
        if (!PatternRow(dm, true, r, t))
            return false;
    return true;
}

// What the writer reads must exist for the counts the record gives.
bool Complete(const CNeural& net, std::string* error) {
    const CDataMat* dm = net.datamat;
    if (net.params == nullptr || dm == nullptr) {
        *error = "the network has no parameter block or data matrix";
        return false;
    }
    if (net.nin < 0 || net.nhid < 0 || net.nout < 0 || dm->nin < 0 || dm->nout < 0 ||
        dm->nvars < 0) {
        *error = "the network has a negative count";
        return false;
    }
    // An array is required only if each of its dimensions is at least 1, so a network without
    // hidden units may have null weight tables.
    const bool forward = (net.nhid < 1 || net.hidbias != nullptr) &&
                         (net.nout < 1 || net.outbias != nullptr) &&
                         (net.nin < 1 || net.nhid < 1 || net.w_ih != nullptr) &&
                         (net.nhid < 1 || net.nout < 1 || net.w_ho != nullptr);
    const bool quad =
        (net.hidquad == nullptr && net.outquad == nullptr) ||
        ((net.nhid < 1 || net.hidquad != nullptr) && (net.nout < 1 || net.outquad != nullptr));
    const bool columns =
        (dm->nin < 1 || dm->incols != nullptr) && (dm->nout < 1 || dm->outcols != nullptr);
    // Rows read may not exceed the declared count, which would send PatternRow beyond the declared
    // pattern rows.
    const bool train = dm->npatRead <= 0 ||
                       ((dm->nin < 1 || dm->trainIn != nullptr) &&
                        (dm->nout < 1 || dm->trainOut != nullptr) && dm->npatRead <= dm->npat);
    const bool test = dm->ntestRead <= 0 ||
                      ((dm->nin < 1 || dm->testIn != nullptr) &&
                       (dm->nout < 1 || dm->testOut != nullptr) && dm->ntestRead <= dm->ntest);
    if (!forward || !quad || !columns || !train || !test) {
        *error = "the network lacks arrays that its counts call for";
        return false;
    }
    // A pattern can be turned back into data units only through its column's scaling, so a column
    // with rows must have a descriptor. This loop reads incols, so it has to come after the check
    // that the table exists.
    for (int32_t i = 0; (dm->npatRead > 0 || dm->ntestRead > 0) && i < dm->nin; ++i)
        if (dm->incols[i].ifixed != kDescribed) {
            *error = "input column " + std::to_string(i) + " has patterns but no descriptor";
            return false;
        }
    for (int32_t o = 0; (dm->npatRead > 0 || dm->ntestRead > 0) && o < dm->nout; ++o)
        if (dm->outcols[o].ifixed != kDescribed) {
            *error = "output column " + std::to_string(o) + " has patterns but no descriptor";
            return false;
        }
    return true;
}

} // namespace

bool PatternDataValue(const ColumnDesc& col, float stored, float* data) {
    return DataValueFor(col, stored, data);
}

bool FormatStoredFloat(float value, std::string* text) {
    if (std::isnan(value))
        return false;
    // 1e39 lies beyond the largest float, about 3.4e38, so it becomes infinity when stored as a
    // float.
    if (std::isinf(value)) {
        *text = value > 0 ? "1e39" : "-1e39";
        return true;
    }
    // to_chars gives the shortest digits, such as 0.1 for the float nearest 0.1, but no
    // terminator; one byte is held back for it.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    if (!ReadsBackAs(buffer, value)) {
        // Every float is a double exactly; its seventeen digits read back as it.
        std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(value));
        if (!ReadsBackAs(buffer, value))
            return false;
    }
    *text = buffer;
    return true;
}

bool FormatEnn(const CNeural& net, std::string* text, std::string* error) {
    std::string reason;
    if (!Complete(net, &reason)) {
        *error = reason;
        return false;
    }
    EnnText t;
    Params(*net.params, &t);
    // The error test comes first because Params reports nothing itself; && then keeps later
    // sections from running after a failure.
    if (t.error.empty() && Network(net, &t) && DataMatrix(*net.datamat, &t) && t.error.empty()) {
        t.out += "\r\n";
        *text = std::move(t.out);
        return true;
    }
    *error = t.error;
    return false;
}

bool WriteEnnFile(const CNeural& net, const char* path, std::string* error) {
    // Formatting is finished before the file is opened, since opening with "wb" empties an
    // existing file.
    std::string text;
    if (!FormatEnn(net, &text, error))
        return false;
    // Binary mode keeps the text's own CR LF pairs as they are; text mode on Windows would turn
    // each LF into another CR LF.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + " for writing: " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose can change errno, so the reason for a failed write is saved first.
    const int savedErrno = errno;
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // write even when fwrite took everything.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = std::string("cannot write ") + path + ": " +
                 std::strerror(written ? errno : savedErrno);
        return false;
    }
    return true;
}

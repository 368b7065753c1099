// The data matrix of a network: variable and column descriptors with the scaling of every input
// and output column, four titles, and the training and test patterns in network units.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

struct TokenStream;

// Descriptor of one variable or column. A descriptor line of the file fills every field;
// ifixed is 90 in every descriptor that a line filled or that got defaults, and 0 in an input
// or output column that no line described (those are created zero-filled).
struct ColumnDesc {
    float scale;
    float offset;
    float rval1;
    float rval2;
    float zval1;
    float zval2;
    int32_t ival1;
    int32_t ival2;
    int32_t ifixed;
    char code;
    char name1[9];
    char name2[10];
};

// istate bits of a data matrix.
enum : int32_t {
    kDmCreated = 0x1,
    kDmOwnsVars = 0x2,
    kDmHasTrain = 0x4,
    kDmTitles = 0x70,
    kDmDescriptor = 0x80,
    kDmHasTest = 0x800,
    kDmColumns = 0x8000,
};

class CDataMat {
  public:
    int32_t istate = 0;
    int32_t dmword = 0;
    int32_t nvars = 0;
    int32_t npat = 0;
    int32_t ntest = 0;
    int32_t nin = 0;
    int32_t nout = 0;
    int32_t d1int6 = 0;
    int32_t d1int7 = 0;
    int32_t dmclear1 = 0;
    int32_t dmclear2 = 0;
    int32_t d1int8 = 0;
    char titles[4][64] = {};
    int32_t* d4vals = nullptr;
    int32_t* d5vals = nullptr;
    void* extraptr = nullptr;
    ColumnDesc* vars = nullptr;
    ColumnDesc* incols = nullptr;
    ColumnDesc* outcols = nullptr;
    float** trainIn = nullptr;
    float** trainOut = nullptr;
    float** testIn = nullptr;
    float** testOut = nullptr;
    // Pattern rows the file really holds. Rows fill their matrix in file order, so these are the
    // first npatRead training and ntestRead test patterns; a file may declare more (npat, ntest)
    // than it holds, and the rows it lacks stay zero. A negative npat or ntest keeps its istate
    // bit but has no matrices (see DeclaredPatterns).
    int32_t npatRead = 0;
    int32_t ntestRead = 0;

    // Null constructor: logs its creation and empties the record with Zeroall.
    CDataMat();
    void Zeroall();
    // Releases the arrays that istate says exist, then the record itself ("delete this").
    void DeleteContents();
    // The same release without the two log lines, for a data matrix that its network does not
    // own: nothing else would ever release it.
    void ReleaseQuietly();
    // Reads the data-matrix block up to end of file: 0 on success, -1 on failure.
    int ImportDM(TokenStream* stream);

    void SetTrainIn(int pattern, int variable, float value) { trainIn[variable][pattern] = value; }
    void SetTrainOut(int pattern, int variable, float value) {
        trainOut[variable][pattern] = value;
    }
    void SetTestIn(int pattern, int variable, float value) { testIn[variable][pattern] = value; }
    void SetTestOut(int pattern, int variable, float value) { testOut[variable][pattern] = value; }

    // Records are made with `new` (null when memory is short) and released by DeleteContents.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

  private:
    ~CDataMat() = default;
    void Release(bool writeLog);
};

// The patterns a set holds room for, from its declared count (npat or ntest). A negative count
// in a file declares no set: its matrices are absent, it takes no rows and is shown as 0.
inline int32_t DeclaredPatterns(int32_t count) {
    return count > 0 ? count : 0;
}

// The descriptor of input column index (kind 'I') or output column index (kind 'O'); null for
// any other kind or a column that the data matrix does not have.
inline const ColumnDesc* ColumnOf(const CDataMat* datamat, char kind, int index) {
    if (datamat == nullptr || index < 0)
        return nullptr;
    if (kind == 'I')
        return (datamat->incols != nullptr && index < datamat->nin) ? &datamat->incols[index]
                                                                    : nullptr;
    if (kind == 'O')
        return (datamat->outcols != nullptr && index < datamat->nout) ? &datamat->outcols[index]
                                                                      : nullptr;
    return nullptr;
}

// Data units to network units through input column index (kind 'I') or output column index
// (kind 'O'): (offset + x) * scale in double, rounded once to float. Any other kind, or a
// column that the data matrix does not have, returns x unchanged. Inline: every worksheet input
// passes through it.
inline float ScaleWith(const ColumnDesc& col, float x) {
    double sum = static_cast<double>(col.offset) + static_cast<double>(x);
    return static_cast<float>(sum * static_cast<double>(col.scale));
}

inline float ScaleValue(const CDataMat* datamat, float x, char kind, int index) {
    const ColumnDesc* col = ColumnOf(datamat, kind, index);
    return col != nullptr ? ScaleWith(*col, x) : x;
}

// Network units back to data units: x / scale - offset in double, rounded once to float.
// Zero (either sign) and NaN come back unchanged, as do other kinds and missing columns.
// Inline: it ends every evaluation.
inline float UnscaleValue(const CDataMat* datamat, float x, char kind, int index) {
    if (x == 0.0f || std::isnan(x))
        return x;
    const ColumnDesc* col = ColumnOf(datamat, kind, index);
    if (col == nullptr)
        return x;
    double quotient = static_cast<double>(x) / static_cast<double>(col->scale);
    return static_cast<float>(quotient - static_cast<double>(col->offset));
}

// Gives a variable descriptor its defaults: all reals 0, code 'U', empty names, ifixed 90.
void SetDefaultDescriptor(ColumnDesc* desc);

// CDataMat::ImportDM: descriptors, titles and patterns of the data-matrix block.
#include "import/data_mat_block.h"

#include <cstring>

#include "import/load_budget.h"
#include "import/load_failure.h"
#include "import/number_readers.h"
#include "import/token_stream.h"
#include "model/data_mat.h"
#include "model/float_matrix.h"
#include "model/memory.h"
#include "model/neural.h"
#include "trace/log.h"

int DMSection(const char* tag) {
    switch (tag[0]) {
    case 'D': {
        int32_t section = ParseLeadingInt(tag + 1);
        return section > 8 ? -1 : section;
    }
    case 'M':
        return 0;
    case 'T':
        return kTestRowSection;
    default:
        return -1;
    }
}

namespace {

// Kept like every tag buffer (per thread, never cleared); it also takes the titles and
// descriptor codes.
thread_local char tag[kTokenBufferBytes];

// A descriptor filled by a line has ifixed 90; zero-filled column tables start with 0.
constexpr int32_t kDescribed = 90;

struct DataMatReadState {
    bool sawHeader;    // D1 read
    bool hasVars;      // D1's flag value had 0x2: vars, d4vals, d5vals exist
    bool sawTestCount; // D8 read
    bool columnsReady; // every input and output column is described
};

bool Fail(TokenStream* stream, const char* what, int section) {
    NoteLoadFailure(stream, what, section);
    return false;
}

bool AllDescribed(const ColumnDesc* columns, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (columns[i].ifixed != kDescribed)
            return false;
    return true;
}

bool ReadHeader(CDataMat* dm, TokenStream* stream, DataMatReadState* state) {
    if (state->sawHeader)
        return Fail(stream, "second D%d section", 1);
    state->sawHeader = true;
    int32_t fileState = ReadLong(stream);
    int32_t nvars = ReadInt(stream);
    int32_t npat = ReadInt(stream);
    int32_t nin = ReadInt(stream);
    int32_t nout = ReadInt(stream);
    int32_t d1int6 = ReadInt(stream);
    int32_t d1int7 = ReadInt(stream);
    int32_t d1int8 = ReadInt(stream);
    if (stream->exhausted)
        return Fail(stream, "end of file inside section D%d", 1);
    // A negative pattern count is a file's way of saying "no training set": the matrices are
    // absent and no row may come. Negative column or variable counts have no such reading.
    if (nvars < 0 || nin < 0 || nout < 0) {
        NoteLoadFailure(stream, "D1 counts vars=%d in=%d out=%d: none may be negative",
                        static_cast<int>(nvars), static_cast<int>(nin), static_cast<int>(nout));
        return false;
    }
    const bool hasVars = (fileState & kDmOwnsVars) != 0;
    int64_t cost = VectorCost(nin, sizeof(ColumnDesc)) + VectorCost(nout, sizeof(ColumnDesc));
    if (hasVars)
        cost += VectorCost(nvars, sizeof(ColumnDesc)) + 2 * VectorCost(nvars, sizeof(int));
    if (npat > 0)
        cost += MatrixCost(nin, npat) + MatrixCost(nout, npat);
    if (!ChargeLoadBudget(stream, cost, "the D1 arrays"))
        return false;

    dm->nvars = nvars;
    dm->npat = npat;
    dm->nin = nin;
    dm->nout = nout;
    dm->d1int6 = d1int6;
    dm->d1int7 = d1int7;
    dm->d1int8 = d1int8;
    // The file's flag value only decides whether vars exist; the word is set before anything
    // is allocated so that a failed allocation leaves a record that releases what it got. A
    // negative npat sets the training bit as any non-zero count does, with both matrices absent
    // (release skips them).
    dm->istate = kDmCreated | kDmOwnsVars | kDmColumns | (npat != 0 ? kDmHasTrain : 0);
    state->hasVars = hasVars;
    bool made = true;
    if (hasVars && nvars > 0) {
        dm->vars = static_cast<ColumnDesc*>(ZeroAlloc(nvars, sizeof(ColumnDesc)));
        dm->d4vals = alloc_ints(nvars);
        dm->d5vals = alloc_ints(nvars);
        made = dm->vars != nullptr && dm->d4vals != nullptr && dm->d5vals != nullptr;
        for (int32_t i = 0; made && i < nvars; ++i)
            SetDefaultDescriptor(&dm->vars[i]);
    }
    if (made && nin > 0) {
        dm->incols = static_cast<ColumnDesc*>(ZeroAlloc(nin, sizeof(ColumnDesc)));
        made = dm->incols != nullptr;
    }
    if (made && nout > 0) {
        dm->outcols = static_cast<ColumnDesc*>(ZeroAlloc(nout, sizeof(ColumnDesc)));
        made = dm->outcols != nullptr;
    }
    if (made && npat > 0) {
        dm->trainIn = alloc_2d_floats(nin, npat);
        dm->trainOut = alloc_2d_floats(nout, npat);
        made = (nin < 1 || dm->trainIn != nullptr) && (nout < 1 || dm->trainOut != nullptr);
    }
    if (!made)
        NoteLoadFailure(stream, "out of memory for the D1 arrays");
    state->columnsReady = nin == 0 && nout == 0;
    return made;
}

bool ReadTitles(CDataMat* dm, TokenStream* stream) {
    for (auto& title : dm->titles) {
        ReadNextToken(stream, tag, sizeof tag);
        // As strncpy with a count of 64: a title of 64 characters or more keeps its first 64
        // and no NUL; a shorter one leaves the rest of the field NUL.
        std::size_t length = 0;
        while (length < sizeof title && tag[length] != '\0')
            ++length;
        std::memcpy(title, tag, length);
        std::memset(title + length, 0, sizeof title - length);
    }
    ReadLong(stream);
    dm->istate |= kDmTitles;
    return true;
}

// One descriptor line into the table that the section names.
bool ReadDescriptor(CDataMat* dm, TokenStream* stream, int section, DataMatReadState* state) {
    if (!state->sawHeader)
        return Fail(stream, "section D%d before D1", section);
    if (section == 3 && !state->hasVars)
        return Fail(stream, "section D%d needs bit 0x2 in the D1 flags", section);
    ColumnDesc* table = section == 3 ? dm->vars : section == 6 ? dm->incols : dm->outcols;
    int32_t count = section == 3 ? dm->nvars : section == 6 ? dm->nin : dm->nout;
    int32_t index = ReadInt(stream);
    if (stream->exhausted)
        return Fail(stream, "end of file inside section D%d", section);
    if (index < 0 || index >= count) {
        NoteLoadFailure(stream, "D%d descriptor index %d outside 0..%d", section,
                        static_cast<int>(index), static_cast<int>(count) - 1);
        return false;
    }
    ColumnDesc* desc = &table[index];
    desc->ival1 = ReadInt(stream);
    desc->ival2 = ReadInt(stream);
    desc->scale = ReadStoredFloat(stream);
    desc->offset = ReadStoredFloat(stream);
    desc->rval1 = ReadStoredFloat(stream);
    desc->rval2 = ReadStoredFloat(stream);
    ReadNextToken(stream, tag, sizeof tag);
    desc->code = tag[0];
    // Names go straight into their fields; a longer name is cut to the field.
    ReadNextToken(stream, desc->name1, sizeof desc->name1);
    ReadNextToken(stream, desc->name2, sizeof desc->name2);
    desc->name2[sizeof desc->name2 - 1] = '\0';
    desc->zval1 = 0.0f;
    desc->zval2 = 0.0f;
    desc->ifixed = kDescribed;
    dm->istate |= section == 3 ? kDmDescriptor : (kDmDescriptor | kDmColumns);
    if (section != 3)
        state->columnsReady = false;
    return true;
}

bool ReadVarInts(CDataMat* dm, TokenStream* stream, int section, const DataMatReadState& state) {
    if (!state.sawHeader)
        return Fail(stream, "section D%d before D1", section);
    if (!state.hasVars)
        return Fail(stream, "section D%d needs bit 0x2 in the D1 flags", section);
    int32_t* values = section == 4 ? dm->d4vals : dm->d5vals;
    for (int32_t i = 0; i < dm->nvars && !stream->exhausted; ++i)
        values[i] = ReadInt(stream);
    return true;
}

bool ReadTestCount(CDataMat* dm, TokenStream* stream, DataMatReadState* state) {
    if (!state->sawHeader)
        return Fail(stream, "section D%d before D1", 8);
    if (state->sawTestCount)
        return Fail(stream, "second D%d section", 8);
    state->sawTestCount = true;
    int32_t ntest = ReadInt(stream);
    if (stream->exhausted)
        return Fail(stream, "end of file inside section D%d", 8);
    dm->ntest = ntest;
    if (ntest == 0)
        return true;
    if (!ChargeLoadBudget(stream, MatrixCost(dm->nin, ntest) + MatrixCost(dm->nout, ntest),
                          "the D8 arrays"))
        return false;
    dm->istate |= kDmHasTest; // before allocating, so a partial pair is still released
    // A negative count sets the bit as any non-zero one does, but declares no test set: both
    // matrices stay absent and every T row is beyond the count.
    if (ntest < 0)
        return true;
    dm->testIn = alloc_2d_floats(dm->nin, ntest);
    dm->testOut = alloc_2d_floats(dm->nout, ntest);
    if ((dm->nin >= 1 && dm->testIn == nullptr) || (dm->nout >= 1 && dm->testOut == nullptr)) {
        NoteLoadFailure(stream, "out of memory for the D8 arrays");
        return false;
    }
    return true;
}

// One training (D0/M) or test (T) pattern row, scaled into network units while read. A file
// that ends inside the row completes it with the readers' previous values.
bool ReadPatternRow(CDataMat* dm, TokenStream* stream, int section, DataMatReadState* state) {
    const bool test = section == kTestRowSection;
    const char* name = test ? "T" : "D0/M";
    if (!state->sawHeader) {
        NoteLoadFailure(stream, "%s pattern row before D1", name);
        return false;
    }
    // The record's count of rows read is the row counter: the next row goes behind them.
    int32_t& row = test ? dm->ntestRead : dm->npatRead;
    int32_t rows = DeclaredPatterns(test ? dm->ntest : dm->npat);
    if (row >= rows) {
        NoteLoadFailure(stream, "%s pattern row %d beyond the %d declared", name,
                        static_cast<int>(row) + 1, static_cast<int>(rows));
        return false;
    }
    if (!state->columnsReady) {
        if (!AllDescribed(dm->incols, dm->nin) || !AllDescribed(dm->outcols, dm->nout)) {
            NoteLoadFailure(stream, "%s pattern row before every column has its D6/D7 line", name);
            return false;
        }
        state->columnsReady = true;
    }
    float** in = test ? dm->testIn : dm->trainIn;
    float** out = test ? dm->testOut : dm->trainOut;
    for (int32_t m = 0; m < dm->nin; ++m)
        in[m][row] = ScaleValue(dm, ReadStoredFloat(stream), 'I', m);
    for (int32_t m = 0; m < dm->nout; ++m)
        out[m][row] = ScaleValue(dm, ReadStoredFloat(stream), 'O', m);
    ++row;
    return true;
}

bool ReadSection(CDataMat* dm, TokenStream* stream, int section, DataMatReadState* state) {
    switch (section) {
    case 0:
    case kTestRowSection:
        return ReadPatternRow(dm, stream, section, state);
    case 1:
        return ReadHeader(dm, stream, state);
    case 2:
        return ReadTitles(dm, stream);
    case 3:
    case 6:
    case 7:
        return ReadDescriptor(dm, stream, section, state);
    case 4:
    case 5:
        return ReadVarInts(dm, stream, section, *state);
    case 8:
        return ReadTestCount(dm, stream, state);
    default:
        return Fail(stream, "D%d is no data-matrix section", section);
    }
}

} // namespace

int CDataMat::ImportDM(TokenStream* stream) {
    LogMsg("Start import DM\n");
    DataMatReadState state{};
    npatRead = ntestRead = 0;
    for (;;) {
        // End of file ends the block with success, even when it ended a tag token.
        if (ReadNextToken(stream, tag, sizeof tag) != TokenEnd::kSeparator) {
            if (stream->failed)
                return -1;
            LogMsg("Finished import DM\n");
            return 0;
        }
        if (stream->failed)
            return -1;
        int section = DMSection(tag);
        if (section < 0 || (section > 8 && section != kTestRowSection)) {
            NoteLoadFailure(stream, "\"%.40s\" is no data-matrix section", tag);
            return -1;
        }
        if (!ReadSection(this, stream, section, &state) || stream->failed)
            return -1;
        // A file that ends inside a pattern row loads; inside any other section its counts or
        // scaling would come from stale buffers, so it does not.
        if (stream->exhausted && section != 0 && section != kTestRowSection) {
            NoteLoadFailure(stream, "end of file inside section D%d", section);
            return -1;
        }
    }
}

bool DataMatCoversNet(const CNeural* net, TokenStream* stream) {
    const CDataMat* dm = net->datamat;
    if (net->nout < 1) {
        NoteLoadFailure(stream, "the network has no outputs");
        return false;
    }
    if (dm->nin < net->nin || dm->nout < 1) {
        NoteLoadFailure(stream,
                        "the data matrix has %d input and %d output columns; the network needs "
                        "%d and 1",
                        static_cast<int>(dm->nin), static_cast<int>(dm->nout),
                        static_cast<int>(net->nin));
        return false;
    }
    for (int32_t i = 0; i < net->nin; ++i) {
        if (dm->incols[i].ifixed != kDescribed) {
            NoteLoadFailure(stream, "input column %d has no D6 line", static_cast<int>(i));
            return false;
        }
    }
    if (dm->outcols[0].ifixed != kDescribed) {
        NoteLoadFailure(stream, "output column 0 has no D7 line");
        return false;
    }
    return true;
}

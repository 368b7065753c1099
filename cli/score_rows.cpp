#include "cli/score_rows.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/line_reader.h"
#include "cli/number_parsing.h"
#include "cli/progress_bar.h"
#include "cli/result_text.h"
#include "cli/row_splitting.h"
#include "model/evaluate.h"
#include "model/packed/batch_pass.h"

namespace {

// The progress bar is looked at once in this many rows; it costs a division.
constexpr long long kProgressEvery = 1024;
// How much of a bad field a message quotes.
constexpr size_t kQuoteLimit = 40;
// Rows of the right count are gathered into blocks of this many and computed at once (the batch
// pass); anything else that writes a line or a message first finishes the rows gathered, so the
// output keeps the rows' order.
constexpr int kBlockRows = 32;

// The rows gathered for the batch pass: their scaled inputs, and the outputs computed.
struct RowBlock {
    BatchWork* work = nullptr; // null: every row is computed on its own
    std::vector<float> inputs;
    std::vector<float> outputs;
    int pending = 0;
};

struct RowState {
    CNeural* net;
    std::FILE* out;
    std::FILE* err;
    ProgressBar* bar;
    LineReader reader;
    std::vector<std::string_view> fields;
    std::vector<double> values;
    char separator = 0; // 0 until the first non-blank line chose it
    ScoreTally tally;
    RowBlock block;
};

void WriteResult(RowState* state, EvalStatus status, double value);

// Computes the rows gathered and writes their result lines.
void FinishBlock(RowState* state) {
    RowBlock& block = state->block;
    if (block.pending == 0)
        return;
    CNeural* net = state->net;
    const int rows = block.pending;
    block.pending = 0;
    if (!RunBatchPass(net, block.work, block.inputs.data(), block.outputs.data(), rows)) {
        // No packed layout of the network's shape: the plain pass, row by row.
        for (int r = 0; r < rows; ++r) {
            std::memcpy(net->inputs, block.inputs.data() + static_cast<size_t>(r) * net->nin,
                        static_cast<size_t>(net->nin) * sizeof(float));
            net->Compute();
            block.outputs[static_cast<size_t>(r) * net->nout] = net->outputs[0];
        }
    }
    // The block's lines in one write.
    char text[kBlockRows * sizeof(PrintedResult::text)];
    size_t used = 0;
    for (int r = 0; r < rows; ++r) {
        const float output = block.outputs[static_cast<size_t>(r) * net->nout];
        const PrintedResult result =
            DescribeResult(EvalStatus::Ok, UnscaleValue(net->datamat, output, 'O', 0));
        const size_t length = static_cast<size_t>(result.length);
        std::memcpy(text + used, result.text, length);
        text[used + length] = '\n';
        used += length + 1;
        if (result.isNumber) {
            ++state->tally.numbers;
        } else {
            ++state->tally.resultTexts;
        }
    }
    std::fwrite(text, 1, used, state->out);
    state->tally.rows += rows;
}

void WriteLine(RowState* state, const char* text) {
    char line[64];
    size_t length = std::strlen(text);
    if (length + 1 < sizeof line) {
        std::memcpy(line, text, length);
        line[length] = '\n';
        std::fwrite(line, 1, length + 1, state->out);
    } else {
        std::fputs(text, state->out);
        std::fputc('\n', state->out);
    }
    ++state->tally.rows;
}

// Quotes a field for a message: at most kQuoteLimit bytes, control bytes shown as '?'.
void PrintQuoted(std::FILE* err, std::string_view field) {
    std::fputc('"', err);
    for (size_t i = 0; i < field.size() && i < kQuoteLimit; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        std::fputc(c < 0x20 || c == 0x7f ? '?' : c, err);
    }
    if (field.size() > kQuoteLimit)
        std::fputs("...", err);
    std::fputc('"', err);
}

void ReportMalformed(RowState* state, size_t fieldIndex, std::string_view field) {
    FinishBlock(state);
    if (state->bar != nullptr)
        ClearProgress(state->bar);
    std::fprintf(state->err, "vorbix: line %lld, field %zu: ", state->reader.lineNumber,
                 fieldIndex + 1);
    if (field.empty()) {
        std::fputs("empty field", state->err);
    } else {
        std::fputs("not a number: ", state->err);
        PrintQuoted(state->err, field);
    }
    std::fputs("\n", state->err);
    WriteLine(state, kTextValueError);
    ++state->tally.malformed;
}

// A header names its columns: no field is a number or even starts like one ("0,5" in a file
// with decimal commas is a bad row to report, not a header to skip).
void WriteResult(RowState* state, EvalStatus status, double value) {
    PrintedResult result = DescribeResult(status, value);
    WriteLine(state, result.text);
    if (result.isNumber) {
        ++state->tally.numbers;
    } else {
        ++state->tally.resultTexts;
    }
}

// Evaluates the numbers in state->values and writes the result line: a row of the network's
// input count joins the block (its line is written when the block is computed), any other
// finishes the block and is evaluated on its own.
void Evaluate(RowState* state) {
    CNeural* net = state->net;
    RowBlock& block = state->block;
    const int count = static_cast<int>(state->values.size());
    if (block.work != nullptr && count == net->nin) {
        InputSink sink = BeginInputs(net);
        sink.inputs = block.inputs.data() + static_cast<size_t>(block.pending) * net->nin;
        PutInputs(sink, state->values.data(), count);
        if (++block.pending == kBlockRows)
            FinishBlock(state);
        return;
    }
    FinishBlock(state);
    double value = 0.0;
    EvalStatus status = EvaluateNumbers(net, state->values.data(), count, &value);
    WriteResult(state, status, value);
}

bool IsHeader(const std::vector<std::string_view>& fields) {
    for (std::string_view field : fields) {
        size_t first = !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
        if (first < field.size() && field[first] == '.')
            ++first;
        if (first < field.size() && field[first] >= '0' && field[first] <= '9')
            return false;
    }
    return true;
}

void ScoreLine(RowState* state, std::string_view line) {
    if (IsBlankLine(line))
        return;
    bool firstLine = state->separator == 0;
    if (!firstLine && ParseNumericRow(line, state->separator, &state->values)) {
        Evaluate(state);
        return;
    }
    FinishBlock(state); // what follows may write a message
    if (firstLine)
        state->separator = DetectSeparator(line);
    SplitFields(line, state->separator, &state->fields);
    if (firstLine && IsHeader(state->fields))
        return; // header

    state->values.resize(state->fields.size());
    for (size_t i = 0; i < state->fields.size(); ++i) {
        if (!ParseNumber(state->fields[i], &state->values[i])) {
            ReportMalformed(state, i, state->fields[i]);
            return;
        }
    }
    Evaluate(state);
}

ScoreTally ScoreAll(RowState* statePointer, std::FILE* in, const char* inName) {
    RowState& state = *statePointer;
    std::FILE* err = state.err;
    ProgressBar* bar = state.bar;
    if (!OpenLineReader(&state.reader, in)) {
        std::fputs("vorbix: out of memory for the line buffer\n", err);
        state.tally.readError = true;
        return state.tally;
    }
    // Read as bytes, UTF-16 text would give a "#VALUE!" for every row; it is refused whole.
    TextStart start = ReadTextStart(&state.reader);
    if (start != TextStart::Text) {
        std::fprintf(err, "vorbix: %s %s; save it as CSV UTF-8 or as plain CSV\n", inName,
                     start == TextStart::Utf16
                         ? "is UTF-16 text"
                         : "has NUL bytes in its first line, as UTF-16 text has");
        state.tally.notText = true;
        return state.tally;
    }
    std::string_view line;
    while (true) {
        LineStatus status = NextLine(&state.reader, &line);
        if (status == LineStatus::End)
            break;
        if (status == LineStatus::ReadError) {
            FinishBlock(&state);
            if (bar != nullptr)
                ClearProgress(bar);
            std::fprintf(err, "vorbix: error reading the rows: %s\n", std::strerror(errno));
            state.tally.readError = true;
            break;
        }
        if (status == LineStatus::TooLong) {
            FinishBlock(&state);
            if (bar != nullptr)
                ClearProgress(bar);
            std::fprintf(err, "vorbix: line %lld: longer than %zu characters, not evaluated\n",
                         state.reader.lineNumber, kMaxLineLength);
            WriteLine(&state, kTextValueError);
            ++state.tally.malformed;
        } else {
            ScoreLine(&state, line);
        }
        if (bar != nullptr && state.reader.lineNumber % kProgressEvery == 1) {
            FinishBlock(&state); // the bar counts rows written
            UpdateProgress(bar, state.reader.bytesConsumed, state.tally.rows);
        }
    }
    FinishBlock(&state);
    if (bar != nullptr)
        ClearProgress(bar);
    if (std::fflush(state.out) != 0 || std::ferror(state.out))
        state.tally.writeError = true;
    return state.tally;
}

} // namespace

ScoreTally ScoreRows(CNeural* net, std::FILE* in, const char* inName, std::FILE* out,
                     std::FILE* err, ProgressBar* bar) {
    RowState state{net, out, err, bar, {}, {}, {}, 0, {}, {}};
    // Rows go one at a time without the work areas (memory short, a network without outputs or
    // without a packed layout).
    if (net->nin >= 1 && net->nout >= 1 && net->layout != nullptr) {
        state.block.work = CreateBatchWork(net->nin, net->nhid, net->nout, kBlockRows);
        if (state.block.work != nullptr) {
            state.block.inputs.resize(static_cast<size_t>(kBlockRows) * net->nin);
            state.block.outputs.resize(static_cast<size_t>(kBlockRows) * net->nout);
        }
    }
    const ScoreTally tally = ScoreAll(&state, in, inName);
    FreeBatchWork(state.block.work);
    return tally;
}

int ScoreExitStatus(const ScoreTally& tally) {
    bool allNumbers = tally.resultTexts == 0 && tally.malformed == 0;
    return allNumbers && !tally.notText && !tally.readError && !tally.writeError ? 0 : 1;
}

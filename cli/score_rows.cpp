#include "cli/score_rows.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cli/column_matching.h"
#include "cli/line_reader.h"
#include "cli/number_parsing.h"
#include "cli/progress_bar.h"
#include "cli/quick_lines.h"
#include "cli/quoted_fields.h"
#include "cli/result_text.h"
#include "cli/row_output.h"
#include "cli/row_splitting.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/packed/batch_pass.h"
#include "model/training_range.h"

namespace {

// The progress bar is looked at once in this many rows; it costs a division.
constexpr long long kProgressEvery = 1024;
// How much of a bad field a message quotes.
constexpr size_t kQuoteLimit = 40;
// Rows of the right count are gathered into blocks of this many and computed at once (the batch
// pass); anything else that writes a line or a message first finishes the rows gathered, so the
// output keeps the rows' order.
constexpr int kBlockRows = 32;
// Messages written of each kind; the rest are counted.
constexpr long long kMessageCap = 10;
// Line numbers of rows outside the training range that the warning names.
constexpr int kRangeLinesShown = 5;
// Inputs that the range warning names.
constexpr size_t kRangeInputsShown = 10;

// The kinds of row that get a message, each capped on its own.
enum Problem { kCountProblem, kValueProblem, kNumProblem, kProblemKinds };
const char* const kProblemTexts[kProblemKinds] = {"ErrPI", "#VALUE!", "#NUM!"};

// The rows gathered for the batch pass: their scaled inputs, and the outputs computed; with
// kept columns or another format than lines, each row's line number and the start of its line
// (the kept fields).
struct RowBlock {
    BatchWork* work = nullptr; // null: every row is computed on its own
    std::vector<float> inputs;
    std::vector<float> outputs;
    long long lines[kBlockRows] = {};
    std::string starts;
    size_t startEnds[kBlockRows] = {};
    int pending = 0;
};

// Where each input is taken from, decided at the first non-blank line.
struct ColumnPlan {
    bool byPosition = true;      // the inputs are the row's fields (but the kept ones) in order
    std::vector<int> inputField; // otherwise input i is field inputField[i]
    std::vector<int> keepField;  // the kept fields in output order
    std::vector<bool> keptByPosition; // by field index: a kept field is no input by position
    bool quickAllowed = false;        // the columns let rows of plain numbers go the quick way
    std::vector<bool> inputColumns;   // by name: the fields that are inputs
    size_t keptFieldCount = 0;        // 1 + the last kept field
    bool quick = false;               // and the decimal point does too (ParseNumericRow)
};

// The training ranges of the inputs, in network units, as bounds a value is compared with
// (absent ranges hold everything).
struct RangeCheckState {
    bool active = false;
    std::vector<float> low;
    std::vector<float> high;
    std::vector<long long> outsideByInput;
    long long firstLines[kRangeLinesShown] = {};
};

struct RowState {
    CNeural* net;
    std::FILE* out;
    std::FILE* err;
    ProgressBar* bar;
    const ScoreOptions* options;
    LineReader reader;
    std::vector<std::string_view> fields;
    std::string unquoted;
    std::string record; // a record that runs over several lines
    std::vector<double> values;
    std::vector<std::string> header;
    char separator = 0; // 0 until the first non-blank line chose it
    char decimal = 0;   // 0 until the first data row chose it
    bool planned = false;
    ColumnPlan plan;
    OutputShape shape;
    bool plainLines = true; // one result per line, as `vorbix eval` prints it
    int outputCount = 1;
    RangeCheckState range;
    ScoreTally tally;
    RowBlock block;
    long long messages[kProblemKinds] = {};
    std::string text;          // an output line being made
    std::string start;         // the kept fields of the row being read
    std::vector<double> named; // the inputs picked from a row's values by name
    std::string pointLine;     // a line made for the quick reader (quick_lines.h)
};

void EmptyStart(RowState* state);

// Whether a message of this kind is still written; counts it either way.
bool MayReport(RowState* state, Problem kind) {
    if (++state->messages[kind] > kMessageCap)
        return false;
    if (state->bar != nullptr)
        ClearProgress(state->bar);
    return true;
}

// Whether every input lies inside its training range.
bool InputsInRange(const RangeCheckState& range, const float* inputs, int nin) {
    const float* low = range.low.data();
    const float* high = range.high.data();
    int i = 0;
    for (; i + 4 <= nin; i += 4) {
        const __m128 x = _mm_loadu_ps(inputs + i);
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(x, _mm_loadu_ps(low + i)),
                                         _mm_cmple_ps(x, _mm_loadu_ps(high + i)));
        if (_mm_movemask_ps(inside) != 0xF)
            return false;
    }
    for (; i < nin; ++i) {
        if (!(inputs[i] >= low[i] && inputs[i] <= high[i]))
            return false;
    }
    return true;
}

// Checks one evaluated row's scaled inputs: 1 inside (also when there is no range to leave), 0
// outside (counted).
int CheckRange(RowState* state, const float* inputs, long long line) {
    RangeCheckState& range = state->range;
    if (!range.active)
        return 1;
    const int nin = state->net->nin;
    if (InputsInRange(range, inputs, nin))
        return 1;
    long long& count = state->tally.outOfRange;
    if (count < kRangeLinesShown)
        range.firstLines[count] = line;
    ++count;
    for (int i = 0; i < nin; ++i) {
        if (!(inputs[i] >= range.low[static_cast<size_t>(i)] &&
              inputs[i] <= range.high[static_cast<size_t>(i)]))
            ++range.outsideByInput[static_cast<size_t>(i)];
    }
    return 0;
}

void CountResult(RowState* state, bool isNumber) {
    if (isNumber) {
        ++state->tally.numbers;
    } else {
        ++state->tally.resultTexts;
        ++state->tally.notFinite;
    }
}

void ReportNotFinite(RowState* state, long long line) {
    if (MayReport(state, kNumProblem))
        std::fprintf(state->err, "vorbix: line %lld: the result is not a finite number\n", line);
}

void WriteText(RowState* state) {
    std::fwrite(state->text.data(), 1, state->text.size(), state->out);
    ++state->tally.rows;
}

// Appends to state->text the output row of an evaluated row: its kept fields (`start`), then the
// outputs (network units, `outputs`; or the first output in data units, `firstValue`, when
// `outputs` is null), then in_range. The caller writes the text.
void AppendNumbersRow(RowState* state, std::string_view start, const float* outputs,
                      double firstValue, long long line, int inRange) {
    CNeural* net = state->net;
    state->text.append(start);
    RowText row{&state->shape, &state->text, state->plan.keepField.size()};
    if (start.empty())
        BeginRow(&row);
    bool allNumbers = true;
    for (int o = 0; o < state->outputCount; ++o) {
        double value = firstValue;
        if (outputs != nullptr)
            value = o < net->nout ? UnscaleValue(net->datamat, outputs[o], 'O', o)
                                  : std::numeric_limits<double>::quiet_NaN();
        const PrintedResult result = DescribeResult(EvalStatus::Ok, value);
        allNumbers = allNumbers && result.isNumber;
        PutField(&row, std::string_view(result.text, static_cast<size_t>(result.length)),
                 !result.isNumber);
    }
    if (state->options->range == RangeCheck::kColumn)
        PutField(&row, inRange == 1 ? "1" : inRange == 0 ? "0" : "", false);
    EndRow(&row);
    CountResult(state, allNumbers);
    if (!allNumbers)
        ReportNotFinite(state, line);
}

// The output row of a row that gave a result text in place of every output.
void WriteTextRow(RowState* state, std::string_view start, const char* resultText) {
    if (state->plainLines) {
        state->text.assign(resultText);
        state->text.push_back('\n');
        WriteText(state);
        return;
    }
    state->text.assign(start);
    RowText row{&state->shape, &state->text, state->plan.keepField.size()};
    if (start.empty())
        BeginRow(&row);
    for (int o = 0; o < state->outputCount; ++o)
        PutField(&row, resultText, true);
    if (state->options->range == RangeCheck::kColumn)
        PutField(&row, "", false);
    EndRow(&row);
    WriteText(state);
}

// Computes the rows gathered and writes their output rows.
void FinishBlock(RowState* state) {
    RowBlock& block = state->block;
    if (block.pending == 0)
        return;
    CNeural* net = state->net;
    const int rows = block.pending;
    const size_t nin = static_cast<size_t>(net->nin);
    const size_t nout = static_cast<size_t>(net->nout);
    block.pending = 0;
    if (!RunBatchPass(net, block.work, block.inputs.data(), block.outputs.data(), rows)) {
        // No packed layout of the network's shape: the plain pass, row by row.
        for (int r = 0; r < rows; ++r) {
            std::memcpy(net->inputs, block.inputs.data() + static_cast<size_t>(r) * nin,
                        nin * sizeof(float));
            net->Compute();
            std::memcpy(block.outputs.data() + static_cast<size_t>(r) * nout, net->outputs,
                        nout * sizeof(float));
        }
    }
    if (!state->plainLines) {
        // The block's rows in one write.
        state->text.clear();
        size_t startBegin = 0;
        for (int r = 0; r < rows; ++r) {
            const std::string_view start(block.starts.data() + startBegin,
                                         block.startEnds[r] - startBegin);
            startBegin = block.startEnds[r];
            const int inRange = CheckRange(state, block.inputs.data() + r * nin, block.lines[r]);
            AppendNumbersRow(state, start, block.outputs.data() + r * nout, 0.0, block.lines[r],
                             inRange);
        }
        block.starts.clear();
        std::fwrite(state->text.data(), 1, state->text.size(), state->out);
        state->tally.rows += rows;
        return;
    }
    // The block's lines in one write.
    char text[kBlockRows * sizeof(PrintedResult::text)];
    size_t used = 0;
    for (int r = 0; r < rows; ++r) {
        const float output = block.outputs[static_cast<size_t>(r) * nout];
        const PrintedResult result =
            DescribeResult(EvalStatus::Ok, UnscaleValue(net->datamat, output, 'O', 0));
        const size_t length = static_cast<size_t>(result.length);
        std::memcpy(text + used, result.text, length);
        text[used + length] = '\n';
        used += length + 1;
        CountResult(state, result.isNumber);
        if (!result.isNumber)
            ReportNotFinite(state, block.lines[r]);
        if (state->range.active)
            CheckRange(state, block.inputs.data() + r * nin, block.lines[r]);
    }
    std::fwrite(text, 1, used, state->out);
    state->tally.rows += rows;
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

void ReportMalformed(RowState* state, long long line, size_t fieldIndex, std::string_view field,
                     FieldReading reading) {
    FinishBlock(state);
    if (MayReport(state, kValueProblem)) {
        std::fprintf(state->err, "vorbix: line %lld, field %zu: ", line, fieldIndex + 1);
        if (reading == FieldReading::kEmpty) {
            std::fputs("empty field", state->err);
        } else if (reading == FieldReading::kThousands) {
            PrintQuoted(state->err, field);
            std::fputs(": thousands separators are not read; write the number without them",
                       state->err);
        } else {
            std::fputs("not a number: ", state->err);
            PrintQuoted(state->err, field);
        }
        std::fputs("\n", state->err);
    }
    WriteTextRow(state, state->start, kTextValueError);
    ++state->tally.malformed;
}

void ReportCountMismatch(RowState* state, long long line, int count) {
    FinishBlock(state);
    if (MayReport(state, kCountProblem)) {
        std::fprintf(state->err, "vorbix: line %lld: %d field%s, the model has %d input%s\n", line,
                     count, count == 1 ? "" : "s", state->net->nin,
                     state->net->nin == 1 ? "" : "s");
    }
    WriteTextRow(state, state->start, DescribeResult(EvalStatus::CountMismatch, 0.0).text);
    ++state->tally.resultTexts;
    ++state->tally.countMismatches;
}

// Evaluates the numbers in state->values and writes the output row: a row of the network's
// input count joins the block (its row is written when the block is computed), any other
// finishes the block and is evaluated on its own.
void Evaluate(RowState* state, long long line) {
    CNeural* net = state->net;
    RowBlock& block = state->block;
    const int count = static_cast<int>(state->values.size());
    if (block.work != nullptr && count == net->nin) {
        InputSink sink = BeginInputs(net);
        sink.inputs = block.inputs.data() + static_cast<size_t>(block.pending) * net->nin;
        PutInputs(sink, state->values.data(), count);
        block.lines[block.pending] = line;
        if (!state->plainLines) {
            block.starts += state->start;
            block.startEnds[block.pending] = block.starts.size();
        }
        if (++block.pending == kBlockRows)
            FinishBlock(state);
        return;
    }
    FinishBlock(state);
    if (count != net->nin) {
        ReportCountMismatch(state, line, count);
        return;
    }
    double value = 0.0;
    EvaluateNumbers(net, state->values.data(), count, &value);
    const int inRange = CheckRange(state, net->inputs, line);
    if (state->plainLines) {
        const PrintedResult result = DescribeResult(EvalStatus::Ok, value);
        state->text.assign(result.text, static_cast<size_t>(result.length));
        state->text.push_back('\n');
        WriteText(state);
        CountResult(state, result.isNumber);
        if (!result.isNumber)
            ReportNotFinite(state, line);
        return;
    }
    state->text.clear();
    AppendNumbersRow(state, state->start, state->options->allOutputs ? net->outputs : nullptr,
                     value, line, inRange);
    WriteText(state);
}

// A header names its columns: no field is a number or even starts like one ("0,5" in a file
// with decimal commas is a bad row to report, not a header to skip).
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

// Splits the record that starts with `line` into state->fields, reading on while a quoted
// field holds line ends. False when the record was too long (its row has been written).
bool SplitRecord(RowState* state, std::string_view line, long long firstLine) {
    if (SplitQuotedFields(line, state->separator, &state->fields, &state->unquoted))
        return true;
    state->record.assign(line);
    while (true) {
        std::string_view next;
        const LineStatus status = NextLine(&state->reader, &next);
        if (status == LineStatus::End || status == LineStatus::ReadError)
            break; // the quote is never closed: the field reads as no number
        if (status == LineStatus::TooLong ||
            state->record.size() + 1 + next.size() > kMaxLineLength) {
            FinishBlock(state);
            if (MayReport(state, kValueProblem)) {
                std::fprintf(state->err,
                             "vorbix: line %lld: a quoted field runs on past %zu characters, "
                             "not evaluated\n",
                             firstLine, kMaxLineLength);
            }
            EmptyStart(state);
            WriteTextRow(state, state->start, kTextValueError);
            ++state->tally.malformed;
            state->record.clear();
            state->record.shrink_to_fit();
            return false;
        }
        state->record.push_back('\n');
        state->record.append(next);
        if (SplitQuotedFields(state->record, state->separator, &state->fields, &state->unquoted))
            return true;
    }
    SplitQuotedFields(state->record, state->separator, &state->fields, &state->unquoted);
    return true;
}

// The kept fields of the row in state->fields, as the start of its output row.
void MakeStart(RowState* state) {
    state->start.clear();
    if (state->plainLines)
        return;
    RowText row{&state->shape, &state->start, 0};
    BeginRow(&row);
    for (int k : state->plan.keepField) {
        const size_t at = static_cast<size_t>(k);
        PutField(&row, at < state->fields.size() ? state->fields[at] : std::string_view(), true);
    }
}

// The start of an output row without fields: the kept ones empty.
void EmptyStart(RowState* state) {
    state->fields.clear();
    MakeStart(state);
}

// Picks the decimal point from the first data row when no option gave it.
void ChooseDecimal(RowState* state) {
    if (state->decimal != 0)
        return;
    bool comma = false;
    bool point = false;
    for (std::string_view field : state->fields) {
        comma = comma || field.find(',') != std::string_view::npos;
        point = point || field.find('.') != std::string_view::npos;
    }
    state->decimal = state->separator == ';' && comma && !point ? ',' : '.';
    if (state->decimal == ',') {
        if (state->bar != nullptr)
            ClearProgress(state->bar);
        std::fputs("vorbix: reading ',' as the decimal point\n", state->err);
    }
    state->plan.quick = state->plan.quickAllowed && state->decimal == '.';
}

// Scores the row whose fields are in state->fields.
void ScoreFields(RowState* state, long long line) {
    ChooseDecimal(state);
    MakeStart(state);
    const ColumnPlan& plan = state->plan;
    std::vector<double>& values = state->values;
    values.clear();
    if (plan.byPosition) {
        for (size_t k = 0; k < state->fields.size(); ++k) {
            if (k < plan.keptByPosition.size() && plan.keptByPosition[k])
                continue;
            double value = 0.0;
            const FieldReading reading = ReadFieldNumber(state->fields[k], state->decimal, &value);
            if (reading != FieldReading::kNumber) {
                ReportMalformed(state, line, k, state->fields[k], reading);
                return;
            }
            values.push_back(value);
        }
        Evaluate(state, line);
        return;
    }
    for (size_t input = 0; input < plan.inputField.size(); ++input) {
        const int field = plan.inputField[input];
        const size_t k = static_cast<size_t>(field);
        if (k >= state->fields.size()) {
            FinishBlock(state);
            if (MayReport(state, kCountProblem)) {
                std::fprintf(state->err,
                             "vorbix: line %lld: %zu field%s, input %d is taken from column %d\n",
                             line, state->fields.size(), state->fields.size() == 1 ? "" : "s",
                             static_cast<int>(input) + 1, field + 1);
            }
            WriteTextRow(state, state->start, DescribeResult(EvalStatus::CountMismatch, 0.0).text);
            ++state->tally.resultTexts;
            ++state->tally.countMismatches;
            return;
        }
        double value = 0.0;
        const FieldReading reading = ReadFieldNumber(state->fields[k], state->decimal, &value);
        if (reading != FieldReading::kNumber) {
            ReportMalformed(state, line, k, state->fields[k], reading);
            return;
        }
        values.push_back(value);
    }
    Evaluate(state, line);
}

// Stops scoring before the first row: the columns cannot be matched as asked.
void RefuseColumns(RowState* state, const std::string& reason) {
    std::fprintf(state->err, "vorbix score: %s\n", reason.c_str());
    state->tally.columnsRefused = true;
}

std::string InputName(const CNeural* net, int i) {
    const ColumnDesc* column = ColumnOf(net->datamat, 'I', i);
    return column != nullptr
               ? std::string(column->name1, strnlen(column->name1, sizeof column->name1))
               : std::string();
}

std::string OutputName(const CNeural* net, int o) {
    const ColumnDesc* column = ColumnOf(net->datamat, 'O', o);
    std::string name =
        column != nullptr ? std::string(column->name1, strnlen(column->name1, sizeof column->name1))
                          : std::string();
    return TrimBlanks(name).empty() ? "output" + std::to_string(o + 1) : name;
}

// Resolves a column named on the command line to a field index; -1 (with `reason`) when the
// header has no such name or there is no header.
int ResolveColumnRef(const RowState& state, const ColumnRef& ref, bool hasHeader,
                     const char* option, std::vector<bool>* taken, std::string* reason) {
    if (ref.number > 0)
        return ref.number - 1;
    if (!hasHeader) {
        *reason = std::string(option) + " names the column '" + ref.name +
                  "', but the first line is no header";
        return -1;
    }
    const int column = FindHeaderColumn(state.header, ref.name, taken);
    if (column < 0)
        *reason = std::string(option) + ": the header has no column '" + ref.name + "'";
    return column;
}

// Decides the separator, the columns of the inputs and kept fields, and the output's shape from
// the first non-blank line; writes the output's header. False when scoring stops here.
bool PlanColumns(RowState* state, std::string_view line, bool* isHeader) {
    const ScoreOptions& options = *state->options;
    CNeural* net = state->net;
    if (options.decimal == ',') {
        const std::string_view trimmed = TrimBlanks(line);
        if (line.find(';') != std::string_view::npos) {
            state->separator = ';';
        } else if (line.find('\t') != std::string_view::npos) {
            state->separator = '\t';
        } else if (trimmed.find(' ') == std::string_view::npos &&
                   trimmed.find(',') != std::string_view::npos) {
            RefuseColumns(state, "--decimal , needs ';', a tab or blanks between the fields, "
                                 "but the first line has ','");
            return false;
        } else {
            state->separator = ' ';
        }
    } else {
        state->separator = DetectSeparator(line);
    }
    state->decimal = options.decimal;
    if (!SplitRecord(state, line, state->reader.lineNumber))
        return false;
    *isHeader = IsHeader(state->fields);
    if (*isHeader) {
        for (std::string_view field : state->fields)
            state->header.emplace_back(field);
    }

    ColumnPlan& plan = state->plan;
    std::string reason;
    std::string matched; // "Temp=3, Pressure=4"
    const char* matchedHow = nullptr;
    if (!options.columnsByPosition && !options.columns.empty()) {
        if (static_cast<int>(options.columns.size()) != net->nin) {
            RefuseColumns(state, "--columns names " + std::to_string(options.columns.size()) +
                                     " columns, the model has " + std::to_string(net->nin) +
                                     " inputs");
            return false;
        }
        std::vector<bool> taken(state->header.size(), false);
        for (const ColumnRef& ref : options.columns) {
            const int column =
                ResolveColumnRef(*state, ref, *isHeader, "--columns", &taken, &reason);
            if (column < 0) {
                RefuseColumns(state, reason);
                return false;
            }
            if (static_cast<size_t>(column) < taken.size())
                taken[static_cast<size_t>(column)] = true;
            plan.inputField.push_back(column);
        }
        plan.byPosition = false;
        matchedHow = "inputs by --columns: ";
    } else if (!options.columnsByPosition && *isHeader && net->nin > 0) {
        std::vector<std::string> names;
        for (int i = 0; i < net->nin; ++i)
            names.push_back(InputName(net, i));
        const std::vector<int> columns = MatchInputNames(state->header, names);
        std::string missing;
        int found = 0;
        for (int i = 0; i < net->nin; ++i) {
            if (columns[static_cast<size_t>(i)] >= 0) {
                ++found;
            } else {
                missing += (missing.empty() ? "" : ", ") +
                           (names[static_cast<size_t>(i)].empty()
                                ? "input " + std::to_string(i + 1) + " (no name)"
                                : names[static_cast<size_t>(i)]);
            }
        }
        if (found > 0 && found < net->nin) {
            RefuseColumns(state, "the header names some of the model's inputs but not " + missing +
                                     " (--columns names the columns, --columns "
                                     "position reads them in order)");
            return false;
        }
        if (found == net->nin) {
            plan.inputField = columns;
            plan.byPosition = false;
            matchedHow = "inputs by name: ";
        }
    }
    for (const ColumnRef& ref : options.keep) {
        const int column = ResolveColumnRef(*state, ref, *isHeader, "--keep", nullptr, &reason);
        if (column < 0) {
            RefuseColumns(state, reason);
            return false;
        }
        plan.keepField.push_back(column);
        plan.keptFieldCount = std::max(plan.keptFieldCount, static_cast<size_t>(column) + 1);
        if (plan.byPosition) {
            if (plan.keptByPosition.size() <= static_cast<size_t>(column))
                plan.keptByPosition.resize(static_cast<size_t>(column) + 1, false);
            plan.keptByPosition[static_cast<size_t>(column)] = true;
        }
    }
    if (matchedHow != nullptr) {
        for (int i = 0; i < net->nin; ++i) {
            const std::string name = InputName(net, i);
            matched += (i > 0 ? ", " : "") +
                       (name.empty() ? "input" + std::to_string(i + 1) : name) + "=" +
                       std::to_string(plan.inputField[static_cast<size_t>(i)] + 1);
        }
        std::fprintf(state->err, "vorbix: %s%s\n", matchedHow, matched.c_str());
    }
    if (!plan.byPosition) {
        for (int field : plan.inputField) {
            if (plan.inputColumns.size() <= static_cast<size_t>(field))
                plan.inputColumns.resize(static_cast<size_t>(field) + 1, false);
            plan.inputColumns[static_cast<size_t>(field)] = true;
        }
    }
    bool identity = plan.byPosition;
    if (!plan.byPosition) {
        identity = true;
        for (int i = 0; i < net->nin; ++i)
            identity = identity && plan.inputField[static_cast<size_t>(i)] == i;
    }
    plan.quickAllowed = identity && plan.keepField.empty();

    // The output's shape.
    state->outputCount = options.allOutputs ? (net->nout > 0 ? net->nout : 0) : 1;
    state->plainLines = options.format == OutputFormat::kLines && plan.keepField.empty() &&
                        !options.allOutputs && options.range != RangeCheck::kColumn;
    OutputShape& shape = state->shape;
    shape.format = options.format;
    shape.separator = options.format == OutputFormat::kTsv ? '\t'
                      : state->separator == ' '            ? ','
                                                           : state->separator;
    shape.header = options.format == OutputFormat::kCsv || options.format == OutputFormat::kTsv;
    for (int k : plan.keepField) {
        const size_t at = static_cast<size_t>(k);
        shape.names.push_back(at < state->header.size() ? state->header[at]
                                                        : "column" + std::to_string(k + 1));
    }
    for (int o = 0; o < state->outputCount; ++o)
        shape.names.push_back(OutputName(net, o));
    if (options.range == RangeCheck::kColumn)
        shape.names.push_back("in_range");
    // A name met before (a kept "Yield" beside the output Yield) gets ".1", ".2", ... as pandas
    // gives it, so that every JSON key and header name is one field's.
    for (size_t k = 1; k < shape.names.size(); ++k) {
        const std::string base = shape.names[k];
        auto taken = [&](const std::string& name) {
            return std::find(shape.names.begin(), shape.names.begin() + static_cast<long>(k),
                             name) != shape.names.begin() + static_cast<long>(k);
        };
        for (int n = 1; taken(shape.names[k]); ++n)
            shape.names[k] = base + "." + std::to_string(n);
    }
    state->text.clear();
    AppendHeaderLine(shape, &state->text);
    std::fwrite(state->text.data(), 1, state->text.size(), state->out);
    return true;
}

void WriteBlankRow(RowState* state) {
    FinishBlock(state);
    state->text.clear();
    if (!state->plainLines && state->planned) {
        RowText row{&state->shape, &state->text, 0};
        BeginRow(&row);
        for (size_t k = 0; k < state->shape.names.size(); ++k)
            PutField(&row, "", false);
        EndRow(&row);
    } else {
        state->text.push_back('\n');
    }
    WriteText(state);
    ++state->tally.blank;
}

// Evaluates a row that the quick reader took into state->values; false when it lacks inputs
// that its columns by name need (the field-by-field reading then says so).
bool TakeQuickRow(RowState* state, long long lineNumber) {
    if (!state->plan.byPosition) {
        // The inputs are the first fields, in order; fields behind them are ignored.
        if (state->values.size() < static_cast<size_t>(state->net->nin))
            return false;
        state->values.resize(static_cast<size_t>(state->net->nin));
    }
    Evaluate(state, lineNumber);
    return true;
}

// Evaluates a row that the quick reader took, all of its fields, into state->values, with the
// inputs taken from their columns by name; false when the row lacks some of them.
bool TakeNamedColumns(RowState* state, std::string_view line, long long lineNumber) {
    std::vector<double>& values = state->values;
    const std::vector<int>& inputField = state->plan.inputField;
    for (int field : inputField) {
        if (static_cast<size_t>(field) >= values.size())
            return false;
    }
    state->named.resize(inputField.size());
    for (size_t i = 0; i < inputField.size(); ++i)
        state->named[i] = values[static_cast<size_t>(inputField[i])];
    values.swap(state->named);
    if (!state->plan.keepField.empty())
        SplitLeadingUnquotedFields(line, state->separator, state->plan.keptFieldCount,
                                   &state->fields);
    MakeStart(state);
    Evaluate(state, lineNumber);
    return true;
}

// Scores one line; false when scoring stops.
bool ScoreLine(RowState* state, std::string_view line) {
    if (IsBlankLine(line)) {
        WriteBlankRow(state);
        return true;
    }
    const long long lineNumber = state->reader.lineNumber;
    if (state->plan.quick && ParseNumericRow(line, state->separator, &state->values) &&
        TakeQuickRow(state, lineNumber))
        return true;
    if (state->plan.quick && StripWholeFieldQuotes(line, state->separator, &state->pointLine) &&
        ParseNumericRow(state->pointLine, state->separator, &state->values) &&
        TakeQuickRow(state, lineNumber))
        return true;
    if (!state->plan.byPosition && state->decimal == '.' &&
        ZeroUnusedFields(line, state->separator, state->plan.inputColumns, &state->pointLine) &&
        ParseNumericRow(state->pointLine, state->separator, &state->values) &&
        TakeNamedColumns(state, line, lineNumber))
        return true;
    if (state->plan.quickAllowed && state->decimal == ',' &&
        CommasToPoints(line, &state->pointLine) &&
        ParseNumericRow(state->pointLine, state->separator, &state->values) &&
        TakeQuickRow(state, lineNumber))
        return true;
    FinishBlock(state); // what follows may write a message
    if (!state->planned) {
        state->planned = true;
        bool isHeader = false;
        if (!PlanColumns(state, line, &isHeader))
            return false;
        if (!isHeader)
            ScoreFields(state, lineNumber);
        return true;
    }
    if (SplitRecord(state, line, lineNumber))
        ScoreFields(state, lineNumber);
    return true;
}

void WriteRangeWarning(RowState* state) {
    const RangeCheckState& range = state->range;
    const long long count = state->tally.outOfRange;
    if (count == 0)
        return;
    std::string inputs;
    size_t named = 0;
    for (int i = 0; i < state->net->nin; ++i) {
        const long long outside = range.outsideByInput[static_cast<size_t>(i)];
        if (outside == 0)
            continue;
        if (++named > kRangeInputsShown) {
            inputs += ", ...";
            break;
        }
        const std::string name = InputName(state->net, i);
        inputs += (inputs.empty() ? "" : ", ") +
                  (name.empty() ? "input" + std::to_string(i + 1) : name) + " " +
                  std::to_string(outside);
    }
    std::string lines;
    for (long long k = 0; k < count && k < kRangeLinesShown; ++k)
        lines += (k > 0 ? ", " : "") + std::to_string(range.firstLines[k]);
    std::fprintf(state->err,
                 "vorbix: %lld row%s with inputs outside the training range (%s); line%s %s%s\n",
                 count, count == 1 ? "" : "s", inputs.c_str(), count == 1 ? "" : "s", lines.c_str(),
                 count > kRangeLinesShown ? ", ..." : "");
}

void WriteSummary(RowState* state, bool always) {
    const ScoreTally& t = state->tally;
    const bool wrong = t.resultTexts > 0 || t.malformed > 0 || t.readError;
    if (!wrong && !always)
        return;
    const long long rows = t.numbers + t.resultTexts + t.malformed;
    std::fprintf(state->err, "vorbix: %lld row%s: %lld scored", rows, rows == 1 ? "" : "s",
                 t.numbers);
    const long long counts[kProblemKinds] = {t.countMismatches, t.malformed, t.notFinite};
    for (int kind = 0; kind < kProblemKinds; ++kind) {
        if (counts[kind] > 0)
            std::fprintf(state->err, ", %lld %s", counts[kind], kProblemTexts[kind]);
    }
    if (t.readError)
        std::fputs(", then a read error", state->err);
    std::fputs("\n", state->err);
}

void FinishReport(RowState* state) {
    if (state->tally.columnsRefused)
        return;
    for (int kind = 0; kind < kProblemKinds; ++kind) {
        if (state->messages[kind] > kMessageCap)
            std::fprintf(state->err, "vorbix: ... and %lld more (%s)\n",
                         state->messages[kind] - kMessageCap, kProblemTexts[kind]);
    }
    WriteRangeWarning(state);
    WriteSummary(state, state->bar != nullptr && state->bar->terminal != nullptr);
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
            if (MayReport(&state, kValueProblem)) {
                std::fprintf(err, "vorbix: line %lld: longer than %zu characters, not evaluated\n",
                             state.reader.lineNumber, kMaxLineLength);
            }
            EmptyStart(&state);
            WriteTextRow(&state, state.start, kTextValueError);
            ++state.tally.malformed;
        } else if (!ScoreLine(&state, line)) {
            break;
        }
        if (bar != nullptr && state.reader.lineNumber % kProgressEvery == 1) {
            FinishBlock(&state); // the bar counts rows written
            UpdateProgress(bar, state.reader.bytesConsumed, state.tally.rows);
        }
    }
    FinishBlock(&state);
    if (bar != nullptr)
        ClearProgress(bar);
    FinishReport(&state);
    if (std::fflush(state.out) != 0 || std::ferror(state.out))
        state.tally.writeError = true;
    return state.tally;
}

void PrepareRangeCheck(RowState* state) {
    CNeural* net = state->net;
    RangeCheckState& range = state->range;
    if (state->options->range == RangeCheck::kOff || net->nin < 1)
        return;
    const size_t nin = static_cast<size_t>(net->nin);
    range.low.assign(nin, -std::numeric_limits<float>::infinity());
    range.high.assign(nin, std::numeric_limits<float>::infinity());
    range.outsideByInput.assign(nin, 0);
    for (size_t i = 0; i < nin; ++i) {
        const TrainingRange r = TrainingRangeOf(net->datamat, 'I', static_cast<int>(i));
        if (!r.present)
            continue;
        range.active = true;
        range.low[i] = r.netMin;
        range.high[i] = r.netMax;
    }
}

} // namespace

ScoreTally ScoreRows(CNeural* net, std::FILE* in, const char* inName, std::FILE* out,
                     std::FILE* err, ProgressBar* bar, const ScoreOptions& options) {
    RowState state{};
    state.net = net;
    state.out = out;
    state.err = err;
    state.bar = bar;
    state.options = &options;
    PrepareRangeCheck(&state);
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
    if (tally.columnsRefused)
        return 2;
    bool allNumbers = tally.resultTexts == 0 && tally.malformed == 0;
    return allNumbers && !tally.notText && !tally.readError && !tally.writeError ? 0 : 1;
}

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

namespace {

// The progress bar is looked at once in this many rows; it costs a division.
constexpr long long kProgressEvery = 1024;
// How much of a bad field a message quotes.
constexpr size_t kQuoteLimit = 40;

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
};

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
// Evaluates the numbers in state->values and writes the result line.
void Evaluate(RowState* state) {
    double value = 0.0;
    EvalStatus status = EvaluateNumbers(state->net, state->values.data(),
                                        static_cast<int>(state->values.size()), &value);
    PrintedResult result = DescribeResult(status, value);
    WriteLine(state, result.text);
    if (result.isNumber) {
        ++state->tally.numbers;
    } else {
        ++state->tally.resultTexts;
    }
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

} // namespace

ScoreTally ScoreRows(CNeural* net, std::FILE* in, const char* inName, std::FILE* out,
                     std::FILE* err, ProgressBar* bar) {
    RowState state{net, out, err, bar, {}, {}, {}, 0, {}};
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
            if (bar != nullptr)
                ClearProgress(bar);
            std::fprintf(err, "vorbix: error reading the rows: %s\n", std::strerror(errno));
            state.tally.readError = true;
            break;
        }
        if (status == LineStatus::TooLong) {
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
            UpdateProgress(bar, state.reader.bytesConsumed, state.tally.rows);
        }
    }
    if (bar != nullptr)
        ClearProgress(bar);
    if (std::fflush(out) != 0 || std::ferror(out))
        state.tally.writeError = true;
    return state.tally;
}

int ScoreExitStatus(const ScoreTally& tally) {
    bool allNumbers = tally.resultTexts == 0 && tally.malformed == 0;
    return allNumbers && !tally.notText && !tally.readError && !tally.writeError ? 0 : 1;
}

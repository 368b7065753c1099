/*
 * Cuts a record into fields, reads a field as a number and writes a field back with quotes where
 * needed. A record without quotes takes a vectorized path; otherwise a scanner walks it field by
 * field, with one position that moves only forward. The fields are views: most point into the
 * record, and only content with doubled quotes is rebuilt in the caller's string, which the next
 * scan clears, so earlier views into it must be done with by then. Number reading leaves the
 * syntax to ParseNumber and looks for digit groups only to tell why a text is refused.
 */
#include "cli/quoted_fields.h"

#include <emmintrin.h>

#include <cstring>

#include "cli/number_parsing.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the field starting at `pos` ends: the next separator, or for blanks the next blank.
size_t FieldEnd(std::string_view record, size_t pos, char separator) {
    if (separator == ' ') {
        while (pos < record.size() && !IsBlank(record[pos]))
            ++pos;
        return pos;
    }
    size_t end = record.find(separator, pos);
    return end == std::string_view::npos ? record.size() : end;
}

// Digit groups: an optional sign, one to three digits, then at least one `group` followed by
// exactly three digits, then optionally `point` and digits.
bool HasDigitGroups(std::string_view text, char group, char point) {
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    size_t lead = 0;
    // Counting stops at four digits, which is enough to know that the lead is too long: 1234,567
    // is refused.
    while (pos < text.size() && IsDigit(text[pos]) && lead < 4) {
        ++pos;
        ++lead;
    }
    if (lead < 1 || lead > 3)
        return false;
    int groups = 0;
    // The bound keeps all three digits behind the group sign inside the text. For 1,242.4 the lead
    // is 1, one turn takes ,242 and the position stops at the point.
    while (pos + 3 < text.size() && text[pos] == group && IsDigit(text[pos + 1]) &&
           IsDigit(text[pos + 2]) && IsDigit(text[pos + 3])) {
        pos += 4;
        ++groups;
    }
    // A digit right behind a group means that it has more than three, as in 1,2424.
    if (groups == 0 || (pos < text.size() && IsDigit(text[pos])))
        return false;
    if (pos == text.size())
        return true;
    if (text[pos] != point)
        return false;
    for (++pos; pos < text.size(); ++pos) {
        if (!IsDigit(text[pos]))
            return false;
    }
    return true;
}

// A field without blanks at either end as it is, else TrimBlanks of it.
std::string_view Trimmed(std::string_view field) {
    // Looking at both ends first spares the call when there is nothing to strip. An empty field
    // must not reach front() or back().
    if (!field.empty() && !IsBlank(field.front()) && !IsBlank(field.back()))
        return field;
    return TrimBlanks(field);
}

// SplitQuotedFields for a record without any '"' and a separator other than blanks: the
// separators are found sixteen bytes at a time.
void SplitUnquoted(std::string_view record, char separator, std::vector<std::string_view>* fields) {
    const char* begin = record.data();
    const size_t size = record.size();
    const __m128i separators = _mm_set1_epi8(separator);
    size_t start = 0;
    size_t at = 0;
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
        // The lowest set bit is the leftmost separator, so the fields come out in record order. A
        // field may have begun in an earlier block, as its start is kept across blocks.
        for (; bits != 0; bits &= bits - 1) {
            const size_t end = at + static_cast<size_t>(__builtin_ctz(bits));
            fields->push_back(Trimmed(record.substr(start, end - start)));
            start = end + 1;
        }
    }
    for (; at < size; ++at) {
        if (begin[at] == separator) {
            fields->push_back(Trimmed(record.substr(start, at - start)));
            start = at + 1;
        }
    }
    // What follows the last separator is a field even when empty: a; gives two fields and an empty
    // record gives one.
    fields->push_back(Trimmed(record.substr(start)));
}

} // namespace

bool SplitQuotedFields(std::string_view record, char separator,
                       std::vector<std::string_view>* fields, std::string* unquoted) {
    fields->clear();
    // Without quotes no text has to be rebuilt, so the unquoted string is not even cleared here.
    if (separator != ' ' && std::memchr(record.data(), '"', record.size()) == nullptr) {
        SplitUnquoted(record, separator, fields);
        return true;
    }
    unquoted->clear();
    // Unquoted text is never longer than the record: views into it stay put as it grows.
    unquoted->reserve(record.size());
    size_t pos = 0;
    const size_t size = record.size();
    // Blanks around a field, and between fields when blanks separate them.
    auto skipBlanks = [&](size_t at) {
        // A tab is a blank but may also be the separator; the last test stops in front of it, or
        // empty fields between tabs would be lost.
        while (at < size && IsBlank(record[at]) && (separator == ' ' || record[at] != separator))
            ++at;
        return at;
    };
    while (true) {
        pos = skipBlanks(pos);
        // Trailing blanks start no further field when blanks separate. With any other separator,
        // an empty last field is still added below.
        if (separator == ' ' && pos == size)
            return true;
        const size_t start = pos;
        if (pos < size && record[pos] == '"') {
            // A quoted field: up to the closing quote, "" for a quote.
            ++pos;
            const size_t contentStart = pos;
            bool doubled = false;
            // Several fields of one record may share the string, so each remembers where its own
            // text begins.
            size_t unquotedStart = unquoted->size();
            while (true) {
                size_t quote = record.find('"', pos);
                if (quote == std::string_view::npos) {
                    fields->push_back(record.substr(start));
                    return false; // the record goes on on the next line
                }
                if (quote + 1 < size && record[quote + 1] == '"') {
                    // Content is copied only once a doubled quote turns up. For "a""b" the first
                    // copy takes a and one quote, the scan goes on behind the pair, and the
                    // closing quote adds b: the field is a"b.
                    if (!doubled) {
                        doubled = true;
                        unquoted->append(record.substr(contentStart, quote + 1 - contentStart));
                    } else {
                        unquoted->append(record.substr(pos, quote + 1 - pos));
                    }
                    pos = quote + 2;
                    continue;
                }
                std::string_view content;
                if (doubled) {
                    unquoted->append(record.substr(pos, quote - pos));
                    content = std::string_view(unquoted->data() + unquotedStart,
                                               unquoted->size() - unquotedStart);
                } else {
                    content = record.substr(contentStart, quote - contentStart);
                }
                pos = quote + 1;
                const size_t after = skipBlanks(pos);
                // With blanks as separator, at least one must follow the closing quote; otherwise
                // blanks are skipped and the separator itself must come next.
                const bool ends =
                    after == size || (separator == ' ' ? after > pos : record[after] == separator);
                if (!ends) {
                    // Text behind the closing quote: the field as written.
                    const size_t end = FieldEnd(record, after, separator);
                    fields->push_back(TrimBlanks(record.substr(start, end - start)));
                    pos = end;
                } else {
                    fields->push_back(content);
                    pos = after;
                }
                break;
            }
        } else {
            const size_t end = FieldEnd(record, pos, separator);
            fields->push_back(TrimBlanks(record.substr(start, end - start)));
            pos = end;
        }
        if (pos >= size)
            return true;
        // Exactly one separator is passed, so two in a row enclose an empty field. A run of blanks
        // is left to skipBlanks on the next turn.
        if (separator != ' ')
            ++pos; // past the separator
    }
}

void SplitLeadingUnquotedFields(std::string_view record, char separator, size_t count,
                                std::vector<std::string_view>* fields) {
    fields->clear();
    size_t start = 0;
    // The record is searched no further than the separator that ends the last wanted field; a
    // count of 0 adds nothing.
    while (fields->size() < count) {
        const size_t end = record.find(separator, start);
        if (end == std::string_view::npos) {
            fields->push_back(Trimmed(record.substr(start)));
            return;
        }
        fields->push_back(Trimmed(record.substr(start, end - start)));
        start = end + 1;
    }
}

FieldReading ReadFieldNumber(std::string_view field, char decimal, double* value) {
    field = TrimBlanks(field);
    if (field.empty())
        return FieldReading::kEmpty;
    if (decimal != ',') {
        // The number is tried first: digit groups are looked for only in refused text and just
        // pick the reason returned.
        if (ParseNumber(field, value))
            return FieldReading::kNumber;
        return field.find(',') != std::string_view::npos && HasDigitGroups(field, ',', '.')
                   ? FieldReading::kThousands
                   : FieldReading::kNotNumber;
    }
    // With decimal commas, 1.242,4 is reported as thousands and 1.5 as no number. Both must return
    // here, since a point left in the text would pass for a decimal one after the replacement
    // below.
    if (field.find('.') != std::string_view::npos)
        return HasDigitGroups(field, '.', ',') ? FieldReading::kThousands
                                               : FieldReading::kNotNumber;
    // The field with '.' for ','; a long one (digits without end) in memory of its own.
    char text[128];
    std::string longText;
    char* copy = text;
    // ParseNumber takes a view, so no terminator is needed and 128 characters still fit the array.
    // The string is declared outside this block because the pointer into it is used after it.
    if (field.size() > sizeof text) {
        longText.resize(field.size());
        copy = longText.data();
    }
    // 1,5 becomes 1.5. Two commas become two points, which ParseNumber refuses because it must
    // take the whole text.
    for (size_t i = 0; i < field.size(); ++i)
        copy[i] = field[i] == ',' ? '.' : field[i];
    return ParseNumber(std::string_view(copy, field.size()), value) ? FieldReading::kNumber
                                                                    : FieldReading::kNotNumber;
}

void AppendCsvField(std::string_view field, char separator, std::string* out) {
    bool quote = false;
    // One character that needs quotes settles it, so the scan stops there. An empty field appends
    // nothing.
    for (char c : field) {
        if (c == separator || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out->append(field);
        return;
    }
    out->push_back('"');
    // The field a"b is written as "a""b", which SplitQuotedFields turns back into a"b.
    for (char c : field) {
        if (c == '"')
            out->push_back('"');
        out->push_back(c);
    }
    out->push_back('"');
}

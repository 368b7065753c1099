#include "cli/row_splitting.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "cli/number_parsing.h"
#include "cli/short_fields.h"
#include "model/packed/vector_path.h"

char DetectSeparator(std::string_view line) {
    for (char candidate : {';', '\t', ','}) {
        if (line.find(candidate) != std::string_view::npos)
            return candidate;
    }
    return ' ';
}

bool IsBlankLine(std::string_view line) {
    return TrimBlanks(line).empty();
}

void SplitFields(std::string_view line, char separator, std::vector<std::string_view>* fields) {
    fields->clear();
    if (IsBlankLine(line))
        return;
    if (separator == ' ') {
        size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            size_t start = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
                ++pos;
            if (pos > start)
                fields->push_back(line.substr(start, pos - start));
        }
        return;
    }
    size_t start = 0;
    while (true) {
        size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            fields->push_back(TrimBlanks(line.substr(start)));
            return;
        }
        fields->push_back(TrimBlanks(line.substr(start, end - start)));
        start = end + 1;
    }
}

namespace {

// Runs of blanks between the fields.
bool ParseBlankSeparatedRow(std::string_view line, std::vector<double>* values) {
    const char* p = line.data();
    const char* end = p + line.size();
    while (p != end && *p == ' ')
        ++p;
    while (true) {
        double value = 0.0;
        p = ReadNumberAt(p, end, &value);
        if (p == nullptr)
            return false;
        values->push_back(value);
        if (p != end && *p != ' ' && *p != '\t')
            return false;
        while (p != end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == end)
            return true;
    }
}

// The bits of the separators among the 16 bytes at `at`.
unsigned SeparatorBits(const char* at, __m128i separators) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
}

// Fields gathered before they are read; a row with more is read in parts.
constexpr int kGatheredFields = 32;

// The fields of a row between the separators, gathered so that they can be read several at a
// time.
struct GatheredFields {
    const char* lineBegin;
    const char* lineEnd;
    int atOnce; // fields read at once where they can be: 1, 4 (AVX2) or 8 (AVX-512)
    int count = 0;
    std::size_t filled = 0; // values read so far
    // Field k lies between bounds[k] and bounds[k + 1]: the addresses of the separators around
    // it (bounds[0] is one before the line for the first field), as integers.
    std::intptr_t bounds[kGatheredFields + 1];
};

// Reads gathered field k into out[k]; false when it is not a number.
bool ReadOneGathered(const GatheredFields& fields, int k, double* out) {
    return ParseRowField(fields.lineBegin, reinterpret_cast<const char*>(fields.bounds[k] + 1),
                         reinterpret_cast<const char*>(fields.bounds[k + 1]), fields.lineEnd,
                         out + k);
}

// Reads the `count` gathered fields into out[0 .. count - 1]; false at the first that is not a
// number.
bool ReadFields(const GatheredFields& fields, int count, double* out) {
    // Eight or four at a time; the fields of any group that are not all short decimals one by
    // one.
    int width = 1;
    unsigned unread = 0;
    if (fields.atOnce == 8 && count >= 8) {
        width = 8;
        unread = ReadShortFieldsAvx512(fields.lineBegin, fields.lineEnd, fields.bounds, count, out);
    } else if (fields.atOnce >= 4 && count >= 4) {
        width = 4;
        unread = ReadShortFieldsAvx2(fields.lineBegin, fields.lineEnd, fields.bounds, count, out);
    }
    if (width == 1) {
        for (int k = 0; k < count; ++k) {
            if (!ReadOneGathered(fields, k, out))
                return false;
        }
        return true;
    }
    for (; unread != 0; unread &= unread - 1) {
        const int group = __builtin_ctz(unread);
        const int first = width * group + width <= count ? width * group : count - width;
        for (int k = first; k < first + width; ++k) {
            if (!ReadOneGathered(fields, k, out))
                return false;
        }
    }
    return true;
}

// Reads the gathered fields into `values` behind those read before; false at the first that is
// not a number. The vector only grows here (the caller sets its size at the end), so that a
// row as long as the one before clears nothing.
bool ReadGathered(GatheredFields* fields, std::vector<double>* values) {
    const int count = fields->count;
    const std::size_t base = fields->filled;
    fields->filled += static_cast<std::size_t>(count);
    if (values->size() < fields->filled)
        values->resize(fields->filled);
    if (!ReadFields(*fields, count, values->data() + base))
        return false;
    fields->count = 0;
    fields->bounds[0] = fields->bounds[count]; // where the next fields start
    return true;
}

} // namespace

// The separators are found sixteen bytes at a time and the fields between them gathered before
// any is read, so where one field starts never waits on the reading of the one before it, and
// eight or four fields are read at once where the processor can.
bool ParseNumericRow(std::string_view line, char separator, std::vector<double>* values) {
    if (separator == ' ') {
        values->clear();
        return ParseBlankSeparatedRow(line, values);
    }
    const char* begin = line.data();
    const char* end = begin + line.size();
    GatheredFields fields;
    fields.lineBegin = begin;
    fields.lineEnd = end;
    const VectorPath path = ActiveVectorPath();
    fields.atOnce = path == VectorPath::kSse2                                     ? 1
                    : path == VectorPath::kAvx512 && ShortFieldsAvx512Supported() ? 8
                                                                                  : 4;
    fields.bounds[0] = reinterpret_cast<std::intptr_t>(begin) - 1;
    // Gathers the field that ends at `stop`, reading the gathered ones when they are many.
    auto gather = [&](const char* stop) {
        fields.bounds[++fields.count] = reinterpret_cast<std::intptr_t>(stop);
        return fields.count < kGatheredFields || ReadGathered(&fields, values);
    };
    const __m128i separators = _mm_set1_epi8(separator);
    const char* block = begin;
    for (; end - block >= 16; block += 16) {
        for (unsigned bits = SeparatorBits(block, separators); bits != 0; bits &= bits - 1) {
            if (!gather(block + __builtin_ctz(bits)))
                return false;
        }
    }
    if (block != end) {
        if (line.size() >= 16) {
            // The last sixteen bytes of the line, without those already looked at.
            const char* last = end - 16;
            unsigned bits = SeparatorBits(last, separators) >> (block - last) << (block - last);
            for (; bits != 0; bits &= bits - 1) {
                if (!gather(last + __builtin_ctz(bits)))
                    return false;
            }
        } else {
            for (const char* p = block; p != end; ++p) {
                if (*p == separator && !gather(p))
                    return false;
            }
        }
    }
    if (!gather(end) || !ReadGathered(&fields, values))
        return false;
    values->resize(fields.filled);
    return true;
}

/*
 * Rewrites a line of separated fields into a simpler copy, or returns false for a line it can't
 * treat simply. Two of the three functions scan sixteen bytes at a time with SSE2 and finish the
 * remaining bytes, fifteen at the most, one by one. After a false, the output string may hold old
 * or half-made text, so the result has to be checked before the copy is used.
 */
#include "cli/quick_lines.h"

#include <emmintrin.h>

#include <cstring>

bool CommasToPoints(std::string_view line, std::string* out) {
    out->resize(line.size());
    const char* from = line.data();
    char* to = out->data();
    const size_t size = line.size();
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i point = _mm_set1_epi8('.');
    const __m128i quote = _mm_set1_epi8('"');
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i refused =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, point), _mm_cmpeq_epi8(bytes, quote));
        if (_mm_movemask_epi8(refused) != 0)
            return false;
        const __m128i commas = _mm_cmpeq_epi8(bytes, comma);
        // A blend from plain SSE2 operations: the and-not clears the commas and keeps the other
        // bytes, the and puts points into the cleared places.
        const __m128i made =
            _mm_or_si128(_mm_andnot_si128(commas, bytes), _mm_and_si128(commas, point));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), made);
    }
    for (; i < size; ++i) {
        const char c = from[i];
        if (c == '.' || c == '"')
            return false;
        to[i] = c == ',' ? '.' : c;
    }
    return true;
}

bool StripWholeFieldQuotes(std::string_view line, char separator, std::string* out) {
    if (separator == ' ')
        return false;
    // The copy never grows, so the line's size is room enough; the count of bytes written sets the
    // final size at the end.
    out->resize(line.size());
    char* to = out->data();
    size_t used = 0;
    bool fieldStart = true;
    bool inQuotes = false;
    const size_t size = line.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"') {
                // Only a closing quote right before the separator or the line's end.
                if (i + 1 < size && line[i + 1] != separator)
                    return false;
                inQuotes = false;
            } else if (c == separator) {
                return false;
            } else {
                to[used++] = c;
            }
            continue;
        }
        if (c == '"') {
            if (!fieldStart)
                return false;
            inQuotes = true;
            fieldStart = false;
            continue;
        }
        // Only the byte right after a separator, or the line's first, may open quotes: a blank
        // before the quote makes the line refused.
        fieldStart = c == separator;
        to[used++] = c;
    }
    out->resize(used);
    return !inQuotes;
}

bool ZeroUnusedFields(std::string_view line, char separator, const std::vector<bool>& used,
                      std::string* out) {
    if (separator == ' ' || std::memchr(line.data(), '"', line.size()) != nullptr)
        return false;
    out->clear();
    const char* begin = line.data();
    const size_t size = line.size();
    size_t field = 0;
    size_t fieldStart = 0;
    size_t copied = 0; // bytes of the line before this are in `out`
    // Ends field `field` at `end` (a separator or the line's end).
    auto endField = [&](size_t end) {
        // Used fields are not copied one by one but along with the next unused field or the final
        // append. With only field 1 used, ab;1;cd first gives 0, then ;1; and 0 in one go: 0;1;0.
        if (field >= used.size() || !used[field]) {
            out->append(begin + copied, fieldStart - copied);
            out->push_back('0');
            copied = end;
        }
        ++field;
        fieldStart = end + 1;
    };
    const __m128i separators = _mm_set1_epi8(separator);
    size_t at = 0;
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
        // Clearing the lowest set bit each turn visits the separators from left to right, which
        // the field count in endField relies on.
        for (; bits != 0; bits &= bits - 1)
            endField(at + static_cast<size_t>(__builtin_ctz(bits)));
    }
    for (; at < size; ++at) {
        if (begin[at] == separator)
            endField(at);
    }
    // The last field has no separator behind it. An empty line still has this one field.
    endField(size);
    out->append(begin + copied, size - copied);
    return true;
}

/*
 * Rewrites one line of separated text into a caller's string, either turning commas into points or
 * taking out the quotes around whole fields. Neither rewrite makes a line longer, so the output is
 * sized to the line first and filled through a raw pointer. After a false return the output may be
 * half written and must not be used.
 */
#include "cli/decimal_comma.h"

#include <emmintrin.h>

// With ';' between fields, "1,5;2" becomes "1.5;2". "1.5;2,5" is refused, since its own point
// could not be told from a converted comma.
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
        // The mask byte is all ones at a comma and zero elsewhere, so this takes the point there
        // and the original byte everywhere else.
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
                // Without its quotes this separator would split the field in two.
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
        fieldStart = c == separator;
        to[used++] = c;
    }
    out->resize(used);
    return !inQuotes;
}

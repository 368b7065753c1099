// Four fields in the four 64-bit lanes of an AVX2 register, each lane read as the scalar reader
// reads one field eight bytes at a time: nothing is looked up byte by byte, and the four
// fields' steps overlap.
#include "cli/short_fields.h"

// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstdint>

#include "cli/short_field_bytes.h"

namespace {

// The value of the eight digits in each lane (byte i: the value 0..9 of a digit, the most
// significant digit in the lowest byte), as a 64-bit integer.
VORBIX_AVX2 inline __m256i EightDigitsValues(__m256i digits) {
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)); // 10a + b
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064)); // 100p + q
    return _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)),
                            _mm256_srli_epi64(quads, 32));
}

// Lanes below 2^52 as doubles, exactly.
VORBIX_AVX2 inline __m256d SmallIntegersToDoubles(__m256i lanes) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000); // 2^52
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(lanes, magic)),
                         _mm256_castsi256_pd(magic));
}

// The four fields from `first`, as ReadShortFieldsAvx2 reads each group. With kFirstAtStart,
// the first field starts its line and has fewer than 8 bytes before its end, but at least 8 from
// its start: its bytes are read from its start and moved up to the lane's top.
template <bool kFirstAtStart>
VORBIX_AVX2 inline bool ReadFourShortFields(const std::intptr_t* bounds, double* values) {
    static_assert(sizeof(std::intptr_t) == sizeof(int64_t), "one address per 64-bit lane");
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i stop = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bounds + 1));
    const __m256i length = _mm256_add_epi64(
        _mm256_sub_epi64(stop, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bounds))), ones);
    // 1 to 8 bytes: length - 1 in 0..7.
    if (!_mm256_testz_si256(_mm256_add_epi64(length, ones), _mm256_set1_epi64x(~int64_t{7})))
        return false;
    // Each lane: the 8 bytes that end at the field's stop, its first byte in the lowest of the
    // field's bytes and its last byte in the highest byte of the lane.
    const __m128i low =
        kFirstAtStart ? FirstTwoFieldsAtLineStart(bounds) : EightBytesPair(bounds[1], bounds[2]);
    const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(low),
                                                  EightBytesPair(bounds[3], bounds[4]), 1);
    const __m256i shift = _mm256_sub_epi64(_mm256_set1_epi64x(64), _mm256_slli_epi64(length, 3));
    const __m256i keep = _mm256_sllv_epi64(ones, shift); // the field's bytes
    __m256i v =
        _mm256_and_si256(_mm256_xor_si256(words, _mm256_set1_epi8(0x30)),
                         keep); // a digit becomes its value 0..9; bytes before the field become 0
    // A byte's high bit is set unless it is a digit; the high bits are cleared before the add,
    // so no byte carries into the next.
    __m256i marks = _mm256_and_si256(
        _mm256_or_si256(
            _mm256_add_epi64(_mm256_and_si256(v, _mm256_set1_epi8(0x7F)), _mm256_set1_epi8(0x76)),
            v),
        _mm256_and_si256(_mm256_set1_epi8(static_cast<char>(0x80)), keep));
    // A minus as the first byte: the sign, and a leading zero digit.
    const __m256i firstByte = _mm256_sllv_epi64(_mm256_set1_epi64x(0xFF), shift);
    const __m256i negative = _mm256_cmpeq_epi64(
        _mm256_and_si256(v, firstByte), _mm256_sllv_epi64(_mm256_set1_epi64x('-' ^ '0'), shift));
    marks = _mm256_andnot_si256(_mm256_and_si256(negative, firstByte), marks);
    v = _mm256_andnot_si256(_mm256_and_si256(negative, firstByte), v);
    // At most one byte that is not a digit, and that one a point.
    const __m256i point = _mm256_srli_epi64(marks, 7); // 1 in the point's byte
    const __m256i pointByte = _mm256_sub_epi64(_mm256_slli_epi64(point, 8), point);
    const __m256i pointValue = // '.' ^ '0' (0x1E = 32 - 2) in the point's byte
        _mm256_sub_epi64(_mm256_slli_epi64(point, 5), _mm256_slli_epi64(point, 1));
    const __m256i manyMarks = _mm256_and_si256(marks, _mm256_add_epi64(marks, ones));
    const __m256i pointOk = _mm256_cmpeq_epi64(_mm256_and_si256(v, pointByte), pointValue);
    const __m256i hasPoint =
        _mm256_xor_si256(_mm256_cmpeq_epi64(point, _mm256_setzero_si256()), ones);
    // At least one digit: length - minus - point >= 1.
    const __m256i digitCount = _mm256_add_epi64(_mm256_add_epi64(length, negative), hasPoint);
    const __m256i noDigit = _mm256_cmpgt_epi64(_mm256_set1_epi64x(1), digitCount);
    const __m256i bad =
        _mm256_or_si256(_mm256_or_si256(manyMarks, noDigit), _mm256_xor_si256(pointOk, ones));
    if (!_mm256_testz_si256(bad, bad))
        return false;
    // Close the gap of the point: the digits before it move one byte up (one place less
    // significant), those after it stay.
    v = _mm256_xor_si256(v, pointValue);
    const __m256i before = _mm256_add_epi64(point, ones); // all bytes when there is no point
    const __m256i after = _mm256_andnot_si256(_mm256_or_si256(before, pointByte), ones);
    const __m256i digits =
        _mm256_or_si256(_mm256_sllv_epi64(_mm256_and_si256(v, before),
                                          _mm256_and_si256(hasPoint, _mm256_set1_epi64x(8))),
                        _mm256_and_si256(v, after));
    // 10 to the number of decimals: the point's byte read as digits ("1000"), or "1".
    const __m256i scaleDigits =
        _mm256_or_si256(point, _mm256_andnot_si256(hasPoint, _mm256_set1_epi64x(int64_t{1} << 56)));
    const __m256d magnitude = _mm256_div_pd(SmallIntegersToDoubles(EightDigitsValues(digits)),
                                            SmallIntegersToDoubles(EightDigitsValues(scaleDigits)));
    const __m256d sign = _mm256_and_pd(_mm256_castsi256_pd(negative), _mm256_set1_pd(-0.0));
    _mm256_storeu_pd(values, _mm256_xor_pd(magnitude, sign));
    return true;
}

} // namespace

VORBIX_AVX2 unsigned ReadShortFieldsAvx2(const char* line, const char* lineEnd,
                                         const std::intptr_t* bounds, int count, double* values) {
    const std::intptr_t lineStart = reinterpret_cast<std::intptr_t>(line);
    unsigned unread = 0;
    for (int group = 0; 4 * group < count; ++group) {
        const int first = 4 * group + 4 <= count ? 4 * group : count - 4;
        bool read;
        if (bounds[first + 1] - lineStart >= 8) {
            read = ReadFourShortFields<false>(bounds + first, values + first);
        } else {
            // Only the line's first field ends so close to its start; when the second does too,
            // the fields are read one by one.
            read = first == 0 && lineEnd - line >= 8 && bounds[2] - lineStart >= 8 &&
                   ReadFourShortFields<true>(bounds, values);
        }
        if (!read)
            unread |= 1u << group;
    }
    return unread;
}

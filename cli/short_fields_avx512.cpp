// Eight fields in the eight 64-bit lanes of an AVX-512 register, each lane read as the AVX2
// reader reads one: the same bytes are loaded, the bytes are checked by compares into mask
// registers, and 10 to the number of decimals comes from a table instead of being converted
// from digits.
#include "cli/short_fields.h"

// First, so that its warning settings cover the intrinsics' headers.
#include "model/packed/vector_target.h"

#include <immintrin.h>

#include <cstdint>

#include "cli/short_field_bytes.h"
#include "model/packed/processor_features.h"
#include "model/packed/vector_path.h"

namespace {

// The truth tables of the three operands of a ternary logic instruction, combined as the
// operands are to give its immediate.
constexpr int kA = 0xF0;
constexpr int kB = 0xCC;
constexpr int kC = 0xAA;

// The value of the eight digits in each lane (byte i: the value 0..9 of a digit, the most
// significant digit in the lowest byte), as a 64-bit integer.
VORBIX_AVX512_BW_DQ_VL inline __m512i EightDigitsValues(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A)); // 10a + b
    const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064)); // 100p + q
    return _mm512_add_epi64(_mm512_mul_epu32(quads, _mm512_set1_epi64(10000)),
                            _mm512_srli_epi64(quads, 32));
}

// Four pairs of 128 bits as one register, the first pair in the lowest lanes.
VORBIX_AVX512_BW_DQ_VL inline __m512i Join(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// 10 to the number of decimals, indexed by the point's byte p (0..7) plus 7, modulo 8: the
// point in the highest byte leaves no decimal, in the lowest seven.
alignas(64) constexpr double kPowersByPoint[8] = {1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0, 1e7};

// The eight fields from `first`, as ReadShortFieldsAvx512 reads each group. With
// kFirstAtStart, the first field starts its line and has fewer than 8 bytes before its end, but
// at least 8 from its start: its bytes are read from its start and moved up to the lane's top.
template <bool kFirstAtStart>
VORBIX_AVX512_BW_DQ_VL inline bool ReadEightShortFields(const std::intptr_t* bounds,
                                                        double* values) {
    static_assert(sizeof(std::intptr_t) == sizeof(int64_t), "one address per 64-bit lane");
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i stop = _mm512_loadu_si512(bounds + 1);
    const __m512i span = _mm512_sub_epi64(stop, _mm512_loadu_si512(bounds)); // length + 1
    // 1 to 8 bytes: span - 2 in 0..7.
    if (_mm512_test_epi64_mask(_mm512_sub_epi64(span, _mm512_set1_epi64(2)),
                               _mm512_set1_epi64(~int64_t{7})) != 0)
        return false;
    // Each lane: the 8 bytes that end at the field's stop, its first byte in the lowest of the
    // field's bytes and its last byte in the highest byte of the lane.
    const __m128i low =
        kFirstAtStart ? FirstTwoFieldsAtLineStart(bounds) : EightBytesPair(bounds[1], bounds[2]);
    const __m512i words =
        Join(low, EightBytesPair(bounds[3], bounds[4]), EightBytesPair(bounds[5], bounds[6]),
             EightBytesPair(bounds[7], bounds[8]));
    const __m512i shift = // 64 - 8 * length: the bytes before the field
        _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(9), span), 3);
    const __m512i keep = _mm512_sllv_epi64(_mm512_set1_epi64(-1), shift); // the field's bytes
    // A digit becomes its value 0..9, bytes before the field become 0.
    __m512i v = _mm512_ternarylogic_epi64(words, _mm512_set1_epi8(0x30), keep, (kA ^ kB) & kC);
    // A minus as the first byte: the sign, and a leading zero digit.
    const __m512i firstByte = _mm512_sllv_epi64(_mm512_set1_epi64(0xFF), shift);
    const __m512i minus = _mm512_and_si512(firstByte, _mm512_set1_epi8('-' ^ '0'));
    const __mmask8 negative = _mm512_cmpeq_epi64_mask(_mm512_and_si512(v, firstByte), minus);
    v = _mm512_mask_xor_epi64(v, negative, v, minus);
    // Every other byte a digit, but for at most one point per field, and at least one digit.
    const __mmask64 others = _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(9));
    const __mmask64 points = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.' ^ '0'));
    const __m512i point = _mm512_maskz_mov_epi8(points, _mm512_set1_epi8(1)); // 1 in its byte
    const __m512i belowPoint = _mm512_sub_epi64(point, one); // all bytes without a point
    const __mmask8 manyPoints = _mm512_test_epi64_mask(point, belowPoint);
    const __mmask8 hasPoint = _mm512_test_epi64_mask(point, point);
    __m512i digitCount = _mm512_mask_sub_epi64(span, negative, span, one); // plus one
    digitCount = _mm512_mask_sub_epi64(digitCount, hasPoint, digitCount, one);
    const __mmask8 noDigit = _mm512_cmple_epu64_mask(digitCount, one);
    if (_cvtmask64_u64(others) != _cvtmask64_u64(points) || (manyPoints | noDigit) != 0)
        return false;
    // Close the gap of the point: the digits before it move one byte up (one place less
    // significant), those after it stay.
    v = _mm512_maskz_mov_epi8(_knot_mask64(points), v);
    const __m512i before = _mm512_maskz_and_epi64(hasPoint, v, belowPoint);
    const __m512i digits =
        _mm512_ternarylogic_epi64(v, before, _mm512_slli_epi64(before, 8), (kA & ~kB) | kC);
    // 10 to the number of decimals: the point's byte p from the exponent of 2^(8p) as a double.
    const __m512i pointIndex =
        _mm512_srli_epi64(_mm512_castpd_si512(_mm512_cvtepu64_pd(point)), 55);
    const __m512d scale = _mm512_mask_permutexvar_pd(_mm512_set1_pd(1.0), hasPoint, pointIndex,
                                                     _mm512_load_pd(kPowersByPoint));
    const __m512d magnitude = _mm512_div_pd(_mm512_cvtepu64_pd(EightDigitsValues(digits)), scale);
    _mm512_storeu_pd(values,
                     _mm512_mask_xor_pd(magnitude, negative, magnitude, _mm512_set1_pd(-0.0)));
    return true;
}

} // namespace

VORBIX_AVX512_BW_DQ_VL unsigned ReadShortFieldsAvx512(const char* line, const char* lineEnd,
                                                      const std::intptr_t* bounds, int count,
                                                      double* values) {
    const std::intptr_t lineStart = reinterpret_cast<std::intptr_t>(line);
    unsigned unread = 0;
    for (int group = 0; 8 * group < count; ++group) {
        const int first = 8 * group + 8 <= count ? 8 * group : count - 8;
        bool read;
        if (bounds[first + 1] - lineStart >= 8) {
            read = ReadEightShortFields<false>(bounds + first, values + first);
        } else {
            // Only the line's first field ends so close to its start; when the second does too,
            // the fields are read one by one.
            read = first == 0 && lineEnd - line >= 8 && bounds[2] - lineStart >= 8 &&
                   ReadEightShortFields<true>(bounds, values);
        }
        if (!read)
            unread |= 1u << group;
    }
    return unread;
}

bool ShortFieldsAvx512Supported() {
    const ProcessorFeatures& features = DetectedProcessorFeatures();
    return WidestVectorPath() == VectorPath::kAvx512 && features.avx512bw && features.avx512dq &&
           features.avx512vl;
}

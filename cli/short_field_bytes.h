// The bytes of two neighbouring short fields in the two 64-bit halves of a register, loaded as
// the four- and eight-lane readers of short fields (cli/short_fields.h) both load them: each
// field's lane holds the 8 bytes that end at its stop, its last byte in the lane's highest byte.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// The eight bytes before the address `low` and those before `high`, loaded straight into the
// two halves.
inline __m128i EightBytesPair(std::intptr_t low, std::intptr_t high) {
    const __m128d first =
        _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low - 8)));
    return _mm_castpd_si128(_mm_loadh_pd(first, reinterpret_cast<const double*>(high - 8)));
}

// The first two fields of a line whose first field has fewer than 8 bytes before its end: nothing
// before the line is read. The first field's lane comes from the line's first 8 bytes, moved up
// to the lane's top; the second field's from the 8 before its stop, which the caller checked lie
// in the line. The first field is 1 to 8 bytes long (bounds as in cli/short_fields.h).
inline __m128i FirstTwoFieldsAtLineStart(const std::intptr_t* bounds) {
    const int64_t firstLength = bounds[1] - bounds[0] - 1;
    uint64_t first; // unsigned: the shift drops the bytes past the field
    std::memcpy(&first, reinterpret_cast<const char*>(bounds[0] + 1), sizeof first);
    const __m128i firstLane =
        _mm_cvtsi64_si128(static_cast<int64_t>(first << (8 * (8 - firstLength))));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(firstLane), reinterpret_cast<const double*>(bounds[2] - 8)));
}

#include "model/fast_exp.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// e^x = 2^k * e^r with x = k*ln2 + r and |r| <= ln2/2. e^r comes from a rational form built on a
// minimax polynomial in r*r; only +, -, *, / and bit handling are used, so that every build that
// does IEEE double arithmetic without fused multiply-add gives the same bits.

namespace {

// ln2 in two parts: kLn2Hi has its low 21 bits clear, so k*kLn2Hi is exact for every k in range.
constexpr double kLn2Hi = 0x1.62e42feep-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
// Adding 1.5*2^52 rounds a double of magnitude below 2^51 to an integer, which then sits in the
// low bits of the sum's bit pattern.
constexpr double kRoundingShift = 0x1.8p52;

// Largest x whose e^x is finite, and the x below which e^x rounds to zero.
constexpr double kOverflowAbove = 0x1.62e42fefa39efp+9;
constexpr double kUnderflowBelow = -0x1.74910d52d3051p+9;

// Minimax coefficients of R(t), t = r*r, with r*(e^r + 1)/(e^r - 1) = 2 + R(t) on |r| <= ln2/2;
// the approximation error is below 2^-59.
constexpr double kP1 = 0x1.555555555553ep-3;
constexpr double kP2 = -0x1.6c16c16bebd93p-9;
constexpr double kP3 = 0x1.1566aaf25de2cp-14;
constexpr double kP4 = -0x1.bbd41c5d26bf1p-20;
constexpr double kP5 = 0x1.6376972bea4d0p-25;

uint64_t ToBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 2^k for a k in the normal exponent range [-1022, 1023].
double PowerOfTwo(int k) {
    return FromBits(static_cast<uint64_t>(k + 1023) << 52);
}

// e^x for x not NaN and within [kUnderflowBelow, kOverflowAbove].
inline double ExpInRange(double x) {
    // k = x/ln2 rounded to the nearest integer (ties to even; either neighbour would do).
    const double shifted = kInvLn2 * x + kRoundingShift;
    const int k = static_cast<int>(static_cast<uint32_t>(ToBits(shifted)));
    const double kd = shifted - kRoundingShift;
    const double hi = x - kd * kLn2Hi; // exact: kd*kLn2Hi is exact and close to x
    const double lo = kd * kLn2Lo;
    const double r = hi - lo;

    // The polynomial in Estrin's order: shorter dependency chains than Horner's rule.
    const double t = r * r;
    const double t2 = t * t;
    const double poly = (kP1 + t * kP2) + t2 * ((kP3 + t * kP4) + t2 * kP5);
    const double c = r - t * poly;
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi); // e^r, in [0.7, 1.42]

    // Multiplying by powers of two is exact except where the result leaves the normal range;
    // there the last step rounds once (to a subnormal, or up to the largest doubles).
    if (static_cast<unsigned>(k + 1021) <= 2044u)
        return y * PowerOfTwo(k);
    if (k > 0)
        return y * PowerOfTwo(k - 1) * 2.0;
    return y * PowerOfTwo(k + 1000) * PowerOfTwo(-1000);
}

inline double ExpAnywhere(double x) {
    if (x >= kUnderflowBelow && x <= kOverflowAbove)
        return ExpInRange(x);
    if (x != x)
        return x + x; // NaN stays NaN (quieted)
    if (x > 0.0)
        return PowerOfTwo(1023) * 2.0;            // +inf, raising overflow
    return PowerOfTwo(-1022) * PowerOfTwo(-1022); // +0, also for -inf
}

} // namespace

double FastExp(double x) {
    return ExpAnywhere(x);
}

namespace {

// Both lanes at once, for |x| <= kPairLimit in both. Every operation is the lane-wise twin of
// one in ExpInRange, in the same order, so each lane gets ExpInRange's bits; the limit keeps k
// within the range where ExpInRange scales by a single normal power of two.
constexpr double kPairLimit = 708.0;

// A constant in both lanes, in memory, so that it can be an instruction's operand.
struct alignas(16) Twice {
    double lanes[2];
};
constexpr Twice Both(double v) {
    return Twice{{v, v}};
}
__m128d Load(const Twice& c) {
    return _mm_load_pd(c.lanes);
}

constexpr Twice kInvLn2Both = Both(kInvLn2);
constexpr Twice kShiftBoth = Both(kRoundingShift);
constexpr Twice kLn2HiBoth = Both(kLn2Hi);
constexpr Twice kLn2LoBoth = Both(kLn2Lo);
constexpr Twice kP1Both = Both(kP1);
constexpr Twice kP2Both = Both(kP2);
constexpr Twice kP3Both = Both(kP3);
constexpr Twice kP4Both = Both(kP4);
constexpr Twice kP5Both = Both(kP5);
constexpr Twice kOneBoth = Both(1.0);
constexpr Twice kTwoBoth = Both(2.0);
constexpr Twice kSignBoth = Both(-0.0);
constexpr Twice kPairLimitBoth = Both(kPairLimit);

__m128d ExpPairInRange(__m128d x) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(Load(kInvLn2Both), x), Load(kShiftBoth));
    const __m128d kd = _mm_sub_pd(shifted, Load(kShiftBoth));
    const __m128d hi = _mm_sub_pd(x, _mm_mul_pd(kd, Load(kLn2HiBoth)));
    const __m128d lo = _mm_mul_pd(kd, Load(kLn2LoBoth));
    const __m128d r = _mm_sub_pd(hi, lo);

    const __m128d t = _mm_mul_pd(r, r);
    const __m128d t2 = _mm_mul_pd(t, t);
    const __m128d low = _mm_add_pd(Load(kP1Both), _mm_mul_pd(t, Load(kP2Both)));
    const __m128d mid = _mm_add_pd(Load(kP3Both), _mm_mul_pd(t, Load(kP4Both)));
    const __m128d high = _mm_add_pd(mid, _mm_mul_pd(t2, Load(kP5Both)));
    const __m128d poly = _mm_add_pd(low, _mm_mul_pd(t2, high));
    const __m128d c = _mm_sub_pd(r, _mm_mul_pd(t, poly));
    const __m128d quotient = _mm_div_pd(_mm_mul_pd(r, c), _mm_sub_pd(Load(kTwoBoth), c));
    const __m128d y = _mm_sub_pd(Load(kOneBoth), _mm_sub_pd(_mm_sub_pd(lo, quotient), hi));

    // 2^k from k in the low bits of `shifted`: (2^51 + k + 1023) << 52 keeps just k + 1023 in
    // the exponent field.
    const __m128i biased =
        _mm_add_epi64(_mm_castpd_si128(shifted), _mm_set_epi32(0, 1023, 0, 1023));
    return _mm_mul_pd(y, _mm_castsi128_pd(_mm_slli_epi64(biased, 52)));
}

float Logistic(float n) {
    return static_cast<float>(1.0 / (1.0 + ExpAnywhere(-static_cast<double>(n))));
}

} // namespace

void LogisticOfNetInputs(const float* netInputs, float* activations, int count) {
    const __m128d signBit = Load(kSignBoth);
    int u = 0;
    for (; u + 2 <= count; u += 2) {
        double twoFloats; // the two net inputs as one 8-byte load (memcpy: no alignment needed)
        std::memcpy(&twoFloats, netInputs + u, sizeof twoFloats);
        const __m128 pair = _mm_castpd_ps(_mm_set_sd(twoFloats));
        const __m128d x = _mm_xor_pd(_mm_cvtps_pd(pair), signBit); // -n, exactly
        const __m128d inRange = _mm_cmple_pd(_mm_andnot_pd(signBit, x), Load(kPairLimitBoth));
        if (_mm_movemask_pd(inRange) != 3) { // NaN or a large |n|: unit by unit
            activations[u] = Logistic(netInputs[u]);
            activations[u + 1] = Logistic(netInputs[u + 1]);
            continue;
        }
        const __m128d one = Load(kOneBoth);
        const __m128d result = _mm_div_pd(one, _mm_add_pd(one, ExpPairInRange(x)));
        const double twoResults = _mm_cvtsd_f64(_mm_castps_pd(_mm_cvtpd_ps(result)));
        std::memcpy(activations + u, &twoResults, sizeof twoResults);
    }
    if (u < count)
        activations[u] = Logistic(netInputs[u]);
}

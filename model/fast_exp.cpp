#include "model/fast_exp.h"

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
constexpr double kHalfLn2 = 0x1.62e42fefa39efp-2;

// Largest x whose e^x is finite, and the x below which e^x rounds to zero.
constexpr double kOverflowAbove = 0x1.62e42fefa39efp+9;
constexpr double kUnderflowBelow = -0x1.74910d52d3051p+9;
// Below this |x|, 1 + x is e^x correctly rounded.
constexpr double kTiny = 0x1p-28;

// Minimax coefficients of R(t), t = r*r, with r*(e^r + 1)/(e^r - 1) = 2 + R(t) on |r| <= ln2/2;
// the approximation error is below 2^-59.
constexpr double kP1 = 0x1.555555555553ep-3;
constexpr double kP2 = -0x1.6c16c16bebd93p-9;
constexpr double kP3 = 0x1.1566aaf25de2cp-14;
constexpr double kP4 = -0x1.bbd41c5d26bf1p-20;
constexpr double kP5 = 0x1.6376972bea4d0p-25;

double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 2^k for a k in the normal exponent range [-1022, 1023].
double PowerOfTwo(int k) {
    return FromBits(static_cast<uint64_t>(k + 1023) << 52);
}

// y * 2^k for y in [0.5, 2): multiplying by powers of two is exact except where the result
// leaves the normal range, and there the last step rounds once (overflow or subnormal).
double ScaleByPowerOfTwo(double y, int k) {
    if (k > 1023)
        return y * PowerOfTwo(k - 1) * 2.0;
    if (k < -1021)
        return y * PowerOfTwo(k + 1000) * PowerOfTwo(-1000);
    return y * PowerOfTwo(k);
}

} // namespace

double FastExp(double x) {
    if (x != x)
        return x + x; // NaN stays NaN (quieted)
    if (x > kOverflowAbove)
        return PowerOfTwo(1023) * 2.0; // +inf, raising overflow
    if (x < kUnderflowBelow)
        return PowerOfTwo(-1022) * PowerOfTwo(-1022); // +0, also for -inf

    int k = 0;
    double hi = 0.0;
    double lo = 0.0;
    double r = x;
    const double magnitude = x < 0.0 ? -x : x;
    if (magnitude > kHalfLn2) {
        // Round x/ln2 to the nearest integer; the conversion truncates toward zero.
        k = static_cast<int>(kInvLn2 * x + (x < 0.0 ? -0.5 : 0.5));
        const double kd = k;
        hi = x - kd * kLn2Hi; // exact: kd*kLn2Hi is exact and close to x
        lo = kd * kLn2Lo;
        r = hi - lo;
    } else if (magnitude < kTiny) {
        return 1.0 + x;
    }

    const double t = r * r;
    const double c = r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    if (k == 0)
        return 1.0 - ((r * c) / (c - 2.0) - r);
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    return ScaleByPowerOfTwo(y, k);
}

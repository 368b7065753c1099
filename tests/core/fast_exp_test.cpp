// The project's own exponential: within 0.52 ulp of e^x, the IEEE special cases, the same bits
// in every build (the golden hash runs on Linux and under Wine alike), and the batch logistic.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/fast_exp.h"
#include "model/fast_exp_pair.h"
#include "model/fast_exp_wide.h"
#include "model/packed/vector_path.h"
#include "tests/support/bits.h"
#include "tests/support/random.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

struct SpecialCase {
    double x;
    double expected;
};

TEST(FastExp, SpecialArgumentsGiveExactResults) {
    const SpecialCase cases[] = {
        {0.0, 1.0},
        {-0.0, 1.0},
        {kInf, kInf},
        {-kInf, 0.0},
        {710.0, kInf}, // just past the largest finite result
        {1e308, kInf},
        {-746.0, 0.0}, // below half the smallest subnormal
        {-1e308, 0.0},
        {0x1p-30, 1.0 + 0x1p-30},
        {-0x1p-30, 1.0 - 0x1p-30},
        {0x1.62e42fefa39efp-1, 2.0}, // ln 2 rounded to double
        {1.0, 0x1.5bf0a8b145769p+1}, // e, correctly rounded
        {-1.0, 0x1.78b56362cef38p-2},
    };
    for (const SpecialCase& c : cases) {
        EXPECT_EQ(DoubleBits(FastExp(c.x)), DoubleBits(c.expected)) << "x = " << c.x;
    }
}

TEST(FastExp, NaNStaysNaN) {
    EXPECT_TRUE(std::isnan(FastExp(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(FastExp(-std::numeric_limits<double>::quiet_NaN())));
}

TEST(FastExp, EdgesOfTheFiniteRange) {
    // The largest argument with a finite result gives a finite number close to DBL_MAX.
    const double top = FastExp(0x1.62e42fefa39efp+9);
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_GT(top, 0.99 * DBL_MAX);
    // Subnormal results keep their value instead of flushing to zero.
    EXPECT_EQ(FastExp(-745.13), DoubleFromBits(1)); // e^-745.13 rounds to the smallest subnormal
    const double sub = FastExp(-720.0);
    EXPECT_GT(sub, 0.0);
    EXPECT_LT(sub, DBL_MIN);
}

#ifndef _WIN32
// Error of FastExp(x) against e^x in units of the last place of the double result.
long double UlpError(double x) {
    const double fast = FastExp(x);
    const long double exact = expl(static_cast<long double>(x));
    int exponent = 0;
    std::frexp(fast, &exponent);
    const long double ulp = fast < DBL_MIN ? ldexpl(1.0L, -1074) : ldexpl(1.0L, exponent - 53);
    return fabsl(static_cast<long double>(fast) - exact) / ulp;
}

// The C runtime's long double exp is a trustworthy reference on x86-64 Linux only. A correctly
// rounded result is within half an ulp; the table method adds a few hundredths at most.
TEST(FastExp, WithinAboutHalfAnUlpOverTheWholeFiniteRange) {
    struct Sweep {
        double from;
        double to;
        long steps;
    };
    const Sweep sweeps[] = {
        {-745.0, 709.78, 4000000}, // everything with a non-zero finite result
        {-2.0, 2.0, 1000000},      // the arguments a sigmoid sees most
        {-1e-6, 1e-6, 100000},     // around zero, where the first table entry serves
        {-745.13, -700.0, 200000}, // small and subnormal results, computed at a larger scale
        {700.0, 709.78, 200000},   // the largest results, computed at a smaller scale
    };
    for (const Sweep& s : sweeps) {
        long double worst = 0.0L;
        double worstAt = 0.0;
        for (long j = 0; j <= s.steps; ++j) {
            const double x = s.from + (s.to - s.from) * (static_cast<double>(j) / s.steps);
            const long double error = UlpError(x);
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
        }
        EXPECT_LT(worst, 0.52L) << "worst x = " << worstAt << " in [" << s.from << ", " << s.to
                                << "]";
    }
}
#endif

// FNV-1a over the result bits of FastExp for a fixed set of arguments. The arguments are made
// from integers alone, so both builds see the same ones.
uint64_t GoldenHash() {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](double v) {
        const uint64_t bits = DoubleBits(v);
        for (int b = 0; b < 8; ++b) {
            hash ^= (bits >> (8 * b)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    Lcg64 random = {0x9e3779b97f4a7c15ull};
    for (int j = 0; j < 100000; ++j) {
        // A uniform fraction mapped onto a little more than the finite range; every fourth
        // argument is drawn from [-4, 4) instead.
        const double unit = random.Unit();
        const double x = (j % 4 == 3) ? unit * 8.0 - 4.0 : unit * 1460.0 - 748.0;
        mix(FastExp(x));
    }
    return hash;
}

// The batch logistic takes two units at a time with a fallback for large or NaN net inputs;
// every unit must still get the bits of the one-at-a-time formula.
TEST(FastExp, BatchLogisticMatchesTheFormulaUnitByUnit) {
    std::vector<float> n = {699.9f, -699.9f, 700.0f, -700.0f, 700.1f,  -700.1f, 0.0f,
                            -0.0f,  1.0f,    -1.0f,  707.9f,  -707.9f, 708.0f,  -708.0f,
                            708.1f, -708.1f, 745.2f, -745.2f, 1e30f,   -1e30f,  kInfF,
                            -kInfF, kNaNF,   0.5f,   1e-30f,  -1e-30f, 88.7f};
    Lcg64 random = {7};
    for (int j = 0; j < 4000; ++j) {
        const double unit = random.Unit();
        n.push_back(static_cast<float>((j % 2 == 0 ? 40.0 : 1500.0) * (unit - 0.5)));
    }
    // Every start offset, so that each value is met both as a first and as a second lane.
    for (std::size_t offset = 0; offset < 2; ++offset) {
        const int count = static_cast<int>(n.size() - offset);
        std::vector<float> batch(n.size());
        LogisticOfNetInputs(n.data() + offset, batch.data(), count);
        for (int u = 0; u < count; ++u) {
            const float one =
                static_cast<float>(1.0 / (1.0 + FastExp(-static_cast<double>(n[offset + u]))));
            ASSERT_TRUE(SameBitsOrBothNaN(one, batch[u]))
                << "n = " << n[offset + u] << " batch " << batch[u] << " single " << one;
        }
    }
}

// The four- and eight-lane logistics give the formula's bits, for every value in every lane
// (each start offset), and hand blocks with NaN, infinities or |n| > 700 to the pair version.
// The low-lane logistic of the small pass: the formula's bits in the low lane for every net
// input of the direct range, whatever the high lane holds, and a refusal (false) for the rest,
// which the small pass hands to the tile pass.
TEST(FastExp, LowLaneLogisticMatchesTheFormulaAndRefusesTheRest) {
    std::vector<float> n = {699.9f, -699.9f, 700.0f, -700.0f, 0.0f,  -0.0f,  1.0f,
                            -1.0f,  0.5f,    1e-30f, -1e-30f, 88.7f, -88.7f, 1e-45f};
    Lcg64 random = {11};
    for (int j = 0; j < 4000; ++j)
        n.push_back(static_cast<float>((j % 2 == 0 ? 40.0 : 1400.0) * (random.Unit() - 0.5)));
    const fast_exp::PairConstants& c = fast_exp::PairConstantsInMemory();
    for (float value : n) {
        const float one = static_cast<float>(1.0 / (1.0 + FastExp(-static_cast<double>(value))));
        // -n in the low lane; the high lane something the result must not depend on.
        const __m128d x =
            _mm_set_pd(std::numeric_limits<double>::quiet_NaN(), -static_cast<double>(value));
        __m128 result;
        ASSERT_TRUE(fast_exp::LogisticOne(x, c, &result)) << "n = " << value;
        ASSERT_TRUE(SameBits(one, _mm_cvtss_f32(result))) << "n = " << value;
    }
    for (float value : {700.1f, -700.1f, 745.2f, -1e30f, kInfF, -kInfF, kNaNF}) {
        __m128 result;
        EXPECT_FALSE(
            fast_exp::LogisticOne(_mm_set_pd(0.0, -static_cast<double>(value)), c, &result))
            << "n = " << value;
    }
}

TEST(FastExp, WideBatchLogisticsMatchTheFormulaUnitByUnit) {
    // Runs of ordinary values first (the wide loops take them in blocks), then the edge values
    // that send a block the long way, then random values with more of them scattered about.
    std::vector<float> n;
    for (int k = 0; k < 100; ++k)
        n.push_back(static_cast<float>(k % 17) * 2.5f - 20.0f);
    for (float edge :
         {699.9f, -699.9f, 700.0f, -700.0f, 700.1f, -700.1f, 0.0f,   -0.0f,   1.0f,  -1.0f,
          707.9f, -707.9f, 708.0f, -708.0f, 708.1f, -708.1f, 745.2f, -745.2f, 1e30f, -1e30f,
          kInfF,  -kInfF,  kNaNF,  0.5f,    1e-30f, -1e-30f, 88.7f,  1e-45f}) {
        n.push_back(edge);
    }
    uint64_t state = 11;
    for (int j = 0; j < 100000; ++j) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        const double range = j % 50 == 0 ? 1500.0 : j % 3 == 0 ? 1400.0 : 40.0;
        n.push_back(static_cast<float>(range * (unit - 0.5)));
    }
    struct Wide {
        VectorPath path;
        void (*logistic)(const float*, float*, int);
    };
    const Wide wides[] = {{VectorPath::kAvx2, LogisticOfNetInputsAvx2},
                          {VectorPath::kAvx512, LogisticOfNetInputsAvx512}};
    int checked = 0;
    for (const Wide& wide : wides) {
        if (wide.path > WidestVectorPath())
            continue; // this machine cannot run it
        for (std::size_t offset = 0; offset < 8; ++offset) {
            const int count = static_cast<int>(n.size() - offset);
            std::vector<float> batch(n.size() + 1, -7.0f);
            wide.logistic(n.data() + offset, batch.data(), count);
            EXPECT_EQ(batch[count], -7.0f) << "wrote past the end";
            for (int u = 0; u < count; ++u) {
                const float one =
                    static_cast<float>(1.0 / (1.0 + FastExp(-static_cast<double>(n[offset + u]))));
                const bool same =
                    std::isnan(one) ? std::isnan(batch[u]) : FloatBits(one) == FloatBits(batch[u]);
                ASSERT_TRUE(same) << VectorPathName(wide.path) << " n = " << n[offset + u]
                                  << " batch " << batch[u] << " single " << one;
            }
        }
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "neither AVX2 nor AVX-512 on this machine";
}

TEST(FastExp, SameBitsInEveryBuild) {
    EXPECT_EQ(GoldenHash(), 0x5ce99fb4b4c4629cull);
}

} // namespace

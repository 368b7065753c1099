// The ENN writer and the network built from arrays: what is written loads back to the same
// bits, and what the format cannot hold is refused with a reason, never cut or changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "import/enn_writer.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "import/net_from_arrays.h"
#include "import/number_readers.h"
#include "model/data_mat.h"
#include "model/evaluate.h"
#include "model/net_arrays.h"
#include "model/neural.h"
#include "tests/support/bits.h"
#include "tests/support/enn_writer.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"

#ifndef VORBIX_SOURCE_DIR
#error "VORBIX_SOURCE_DIR must name the source tree"
#endif

namespace {

using NetPtr = std::unique_ptr<CNeural>;

::testing::AssertionResult SameFloats(const float* a, const float* b, int64_t count,
                                      const std::string& what) {
    if ((a == nullptr) != (b == nullptr))
        return ::testing::AssertionFailure() << what << ": present in only one network";
    for (int64_t i = 0; a != nullptr && i < count; ++i)
        if (!SameBits(a[i], b[i]))
            return ::testing::AssertionFailure()
                   << what << "[" << i << "]: " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameMatrix(float* const* a, float* const* b, int rows, int64_t cols,
                                      const std::string& what) {
    if ((a == nullptr) != (b == nullptr))
        return ::testing::AssertionFailure() << what << ": present in only one network";
    for (int r = 0; a != nullptr && r < rows; ++r) {
        auto same = SameFloats(a[r], b[r], cols, what + " row " + std::to_string(r));
        if (!same)
            return same;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameColumns(const ColumnDesc* a, const ColumnDesc* b, int count,
                                       const std::string& what) {
    if ((a == nullptr) != (b == nullptr))
        return ::testing::AssertionFailure() << what << ": present in only one network";
    for (int i = 0; a != nullptr && i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return ::testing::AssertionFailure()
                   << what << " " << i << " differs (" << a[i].name1 << " / " << b[i].name1 << ")";
    return ::testing::AssertionSuccess();
}

// Every field a load fills, compared bit for bit.
void ExpectSameNet(const CNeural& a, const CNeural& b) {
    ASSERT_EQ(a.istate, b.istate);
    ASSERT_EQ(a.nin, b.nin);
    ASSERT_EQ(a.nhid, b.nhid);
    ASSERT_EQ(a.nout, b.nout);
    EXPECT_EQ(a.n1extra, b.n1extra);
    EXPECT_EQ(std::memcmp(a.params, b.params, sizeof(ParamBlock)), 0);
    EXPECT_TRUE(SameMatrix(a.w_ih, b.w_ih, a.nhid, a.nin, "w_ih"));
    EXPECT_TRUE(SameMatrix(a.w_ho, b.w_ho, a.nout, a.nhid, "w_ho"));
    EXPECT_TRUE(SameMatrix(a.w_io, b.w_io, a.nout, a.nin, "w_io"));
    EXPECT_TRUE(SameFloats(a.hidbias, b.hidbias, a.nhid, "hidbias"));
    EXPECT_TRUE(SameFloats(a.outbias, b.outbias, a.nout, "outbias"));
    EXPECT_TRUE(SameFloats(a.hidquad, b.hidquad, a.nhid, "hidquad"));
    EXPECT_TRUE(SameFloats(a.outquad, b.outquad, a.nout, "outquad"));
    EXPECT_TRUE(SameFloats(a.dhid1, b.dhid1, a.nhid, "dhid1"));
    EXPECT_TRUE(SameFloats(a.dhid2, b.dhid2, a.nhid, "dhid2"));
    EXPECT_TRUE(SameFloats(a.dhid3, b.dhid3, a.nhid, "dhid3"));
    EXPECT_TRUE(SameFloats(a.dout1, b.dout1, a.nout, "dout1"));
    EXPECT_TRUE(SameFloats(a.dout3, b.dout3, a.nout, "dout3"));
    EXPECT_TRUE(SameFloats(a.dout4, b.dout4, a.nout, "dout4"));
    const CDataMat& x = *a.datamat;
    const CDataMat& y = *b.datamat;
    ASSERT_EQ(x.istate, y.istate);
    ASSERT_EQ(x.nvars, y.nvars);
    ASSERT_EQ(x.npat, y.npat);
    ASSERT_EQ(x.ntest, y.ntest);
    ASSERT_EQ(x.nin, y.nin);
    ASSERT_EQ(x.nout, y.nout);
    ASSERT_EQ(x.npatRead, y.npatRead);
    ASSERT_EQ(x.ntestRead, y.ntestRead);
    EXPECT_EQ(x.d1int6, y.d1int6);
    EXPECT_EQ(x.d1int7, y.d1int7);
    EXPECT_EQ(x.d1int8, y.d1int8);
    EXPECT_EQ(std::memcmp(x.titles, y.titles, sizeof x.titles), 0);
    EXPECT_TRUE(SameColumns(x.vars, y.vars, x.nvars, "variable"));
    EXPECT_TRUE(SameColumns(x.incols, y.incols, x.nin, "input column"));
    EXPECT_TRUE(SameColumns(x.outcols, y.outcols, x.nout, "output column"));
    ASSERT_EQ(x.d4vals == nullptr, y.d4vals == nullptr);
    for (int i = 0; x.d4vals != nullptr && i < x.nvars; ++i) {
        EXPECT_EQ(x.d4vals[i], y.d4vals[i]);
        EXPECT_EQ(x.d5vals[i], y.d5vals[i]);
    }
    EXPECT_TRUE(SameMatrix(x.trainIn, y.trainIn, x.nin, x.npatRead, "trainIn"));
    EXPECT_TRUE(SameMatrix(x.trainOut, y.trainOut, x.nout, x.npatRead, "trainOut"));
    EXPECT_TRUE(SameMatrix(x.testIn, y.testIn, x.nin, x.ntestRead, "testIn"));
    EXPECT_TRUE(SameMatrix(x.testOut, y.testOut, x.nout, x.ntestRead, "testOut"));
}

// Both networks' whole evaluation (scaling, pass, unscaling) and every output of the pass.
void ExpectSameResults(CNeural* a, CNeural* b, const std::vector<double>& inputs) {
    double ra = 0.0, rb = 0.0;
    const int count = static_cast<int>(inputs.size());
    ASSERT_EQ(EvaluateNumbers(a, inputs.data(), count, &ra), EvalStatus::Ok);
    std::vector<float> outA(a->outputs, a->outputs + a->nout);
    ASSERT_EQ(EvaluateNumbers(b, inputs.data(), count, &rb), EvalStatus::Ok);
    EXPECT_TRUE(SameBits(ra, rb) || (std::isnan(ra) && std::isnan(rb))) << ra << " " << rb;
    EXPECT_TRUE(SameFloats(outA.data(), b->outputs, a->nout, "outputs"));
}

// The data-unit inputs of a stored pattern row (network units back through each column).
std::vector<double> PatternInputs(const CNeural& net, float** rows, int r) {
    std::vector<double> x;
    for (int i = 0; i < net.nin; ++i) {
        const ColumnDesc& c = net.datamat->incols[i];
        x.push_back(static_cast<double>(rows[i][r]) / c.scale - c.offset);
    }
    return x;
}

NetPtr WriteAndLoad(const CNeural& net, std::string* text = nullptr) {
    std::string path = MakeTempDir("enn_writer") + "written.enn";
    std::string error;
    EXPECT_TRUE(WriteEnnFile(net, path.c_str(), &error)) << error;
    if (text != nullptr)
        *text = ReadFile(path);
    NetPtr loaded(LoadNet(path.c_str()));
    EXPECT_NE(loaded, nullptr) << LoadFailureReason();
    return loaded;
}

TEST(EnnWriter, StoredFloatsReadBackExactly) {
    const float cases[] = {0.0f,
                           -0.0f,
                           1.0f,
                           0.1f,
                           -2.5e-3f,
                           3.4028235e38f,
                           -3.4028235e38f,
                           1.17549435e-38f,
                           1.4e-45f, // the smallest denormal
                           -7.0e-43f,
                           16777216.0f,
                           16777217.0f,
                           0.33333334f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float value : cases) {
        std::string text;
        ASSERT_TRUE(FormatStoredFloat(value, &text)) << value;
        EXPECT_TRUE(SameBits(ToStoredFloat(ParseLeadingReal(text.c_str())), value)) << text;
    }
    // Random bit patterns over the whole range: each comes back, in at most nine digits.
    Lcg64 random{29};
    for (int n = 0; n < 200000; ++n) {
        uint32_t bits = random.Next32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        std::string text;
        if (std::isnan(value)) {
            EXPECT_FALSE(FormatStoredFloat(value, &text));
            continue;
        }
        ASSERT_TRUE(FormatStoredFloat(value, &text)) << bits;
        ASSERT_TRUE(SameBits(ToStoredFloat(ParseLeadingReal(text.c_str())), value)) << text;
        if (!std::isinf(value)) {
            char longest[32];
            std::snprintf(longest, sizeof longest, "%.9g", value);
            EXPECT_LE(text.size(), std::strlen(longest)) << text;
        }
    }
}

// Values that a network may hold: ordinary ones and the awkward ones.
float AwkwardValue(Lcg64* random) {
    const float specials[] = {0.0f,
                              -0.0f,
                              1.4e-45f,
                              -3.0e-40f,
                              3.4028235e38f,
                              -1.0e-30f,
                              123456.79f,
                              1.0e10f,
                              0.1f,
                              -0.3f,
                              std::numeric_limits<float>::infinity()};
    if (random->Next32() % 8 == 0)
        return specials[random->Next32() % (sizeof specials / sizeof specials[0])];
    return static_cast<float>((random->Unit() * 2.0 - 1.0) *
                              std::pow(10.0, static_cast<int>(random->Next32() % 7) - 3));
}

std::vector<float> Values(Lcg64* random, int64_t count, bool awkward) {
    std::vector<float> v;
    for (int64_t i = 0; i < count; ++i)
        v.push_back(awkward ? AwkwardValue(random)
                            : static_cast<float>(random->Unit() * 4.0 - 2.0));
    return v;
}

std::string RandomText(Lcg64* random, std::size_t maxLength) {
    std::size_t length = 1 + random->Next32() % maxLength;
    if (random->Next32() % 4 == 0)
        length = maxLength; // the longest the format holds
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>(33 + random->Next32() % 223); // any token byte, above 127 too
    return text;
}

// A network of the given option combination (bit 0: direct weights, 1: hidden quadratic, 2:
// output quadratic, 3: dynamic arrays, 4: titles and names, 5: training patterns, 6: test
// patterns) with random shape, weights and scaling.
NetPtr RandomNet(unsigned combination, uint64_t seed) {
    Lcg64 random{seed};
    NetArrays a;
    a.nin = static_cast<int32_t>(random.Next32() % 6);
    a.nhid = static_cast<int32_t>(random.Next32() % 6);
    a.nout = 1 + static_cast<int32_t>(random.Next32() % 3);
    a.w_ih = Values(&random, int64_t{a.nhid} * a.nin, true);
    a.hidbias = Values(&random, a.nhid, true);
    a.w_ho = Values(&random, int64_t{a.nout} * a.nhid, true);
    a.outbias = Values(&random, a.nout, true);
    if (combination & 1)
        a.w_io = Values(&random, int64_t{a.nout} * a.nin, true);
    if (combination & 2)
        a.hidquad = Values(&random, a.nhid, true);
    if (combination & 4)
        a.outquad = Values(&random, a.nout, true);
    auto scaling = [&random](std::vector<float>* scale, std::vector<float>* offset, int n) {
        for (int i = 0; i < n; ++i) {
            float s = static_cast<float>((0.001 + random.Unit()) *
                                         std::pow(10.0, static_cast<int>(random.Next32() % 5) - 2));
            scale->push_back(random.Next32() % 5 == 0 ? -s : s);
            offset->push_back(
                static_cast<float>((random.Unit() - 0.5) * std::pow(10.0, random.Next32() % 8)));
        }
    };
    scaling(&a.inputScale, &a.inputOffset, a.nin);
    scaling(&a.outputScale, &a.outputOffset, a.nout);
    if (combination & 16) {
        for (int i = 0; i < a.nin; ++i) {
            a.inputNames.push_back(RandomText(&random, kMaxColumnName));
            a.inputUnits.push_back(RandomText(&random, kMaxColumnUnit));
        }
        for (int o = 0; o < a.nout; ++o) {
            a.outputNames.push_back(RandomText(&random, kMaxColumnName));
            a.outputUnits.push_back(RandomText(&random, kMaxColumnUnit));
        }
        for (int j = 0; j < 1 + static_cast<int>(random.Next32() % 4); ++j)
            a.titles.push_back(RandomText(&random, kMaxTitle));
    }
    // Data values around each column's offset, some far from it, so that scaling rounds.
    auto patterns = [&random](int rows, int columns, std::vector<float>* data) {
        for (int64_t k = 0; k < int64_t{rows} * columns; ++k)
            data->push_back(static_cast<float>(
                (random.Unit() - 0.5) * std::pow(10.0, static_cast<int>(random.Next32() % 9) - 2)));
    };
    if (combination & 32) {
        a.ntrain = 1 + static_cast<int32_t>(random.Next32() % 12);
        patterns(a.ntrain, a.nin, &a.trainX);
        patterns(a.ntrain, a.nout, &a.trainY);
    }
    if (combination & 64) {
        a.ntest = 1 + static_cast<int32_t>(random.Next32() % 6);
        patterns(a.ntest, a.nin, &a.testX);
        patterns(a.ntest, a.nout, &a.testY);
    }
    std::string error;
    NetPtr net(NetFromArrays(a, &error));
    EXPECT_NE(net, nullptr) << error;
    if (net != nullptr && (combination & 8)) {
        // What a file with N1 flag bit 0x1 and its N6 to N11 sections gives.
        EXPECT_TRUE(AllocNetArrays(net.get(), a.nin, a.nhid, a.nout, kNetArraysDynamic));
        net->istate |= kNetDynamic;
        for (float* v : {net->dhid1, net->dhid2, net->dhid3})
            for (int h = 0; v != nullptr && h < a.nhid; ++h)
                v[h] = AwkwardValue(&random);
        for (float* v : {net->dout1, net->dout3, net->dout4})
            for (int o = 0; v != nullptr && o < a.nout; ++o)
                v[o] = AwkwardValue(&random);
        ParamBlock& p = *net->params;
        p.p01ints[2] = static_cast<int32_t>(random.Next32());
        p.p02long = -17;
        p.p02reals[1] = AwkwardValue(&random);
        p.p03reals[7] = AwkwardValue(&random);
        net->n1extra = 5;
    }
    return net;
}

TEST(EnnWriter, RandomNetworksOfEveryOptionCombinationRoundTrip) {
    for (unsigned combination = 0; combination < 128; ++combination) {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("combination " + std::to_string(combination) + ", seed " +
                         std::to_string(seed));
            NetPtr net = RandomNet(combination, combination * 1000 + seed);
            ASSERT_NE(net, nullptr);
            NetPtr loaded = WriteAndLoad(*net);
            ASSERT_NE(loaded, nullptr);
            ExpectSameNet(*net, *loaded);
            Lcg64 random{seed};
            for (int n = 0; n < 8; ++n) {
                std::vector<double> x;
                for (int i = 0; i < net->nin; ++i)
                    x.push_back((random.Unit() - 0.5) * 1000.0);
                ExpectSameResults(net.get(), loaded.get(), x);
            }
            for (int r = 0; r < net->datamat->npatRead; ++r)
                ExpectSameResults(net.get(), loaded.get(),
                                  PatternInputs(*net, net->datamat->trainIn, r));
            // Written again, the loaded network gives the same text.
            std::string first, second;
            std::string error;
            ASSERT_TRUE(FormatEnn(*net, &first, &error)) << error;
            ASSERT_TRUE(FormatEnn(*loaded, &second, &error)) << error;
            EXPECT_EQ(first, second);
        }
    }
}

TEST(EnnWriter, SampleModelRoundTripsOnEveryStoredPattern) {
    const std::string sample = std::string(VORBIX_SOURCE_DIR) + "/examples/sample.enn";
    NetPtr net(LoadNet(sample.c_str()));
    ASSERT_NE(net, nullptr) << LoadFailureReason();
    NetPtr loaded = WriteAndLoad(*net);
    ASSERT_NE(loaded, nullptr);
    ExpectSameNet(*net, *loaded);
    const CDataMat& dm = *net->datamat;
    ASSERT_GT(dm.npatRead, 0);
    ASSERT_GT(dm.ntestRead, 0);
    for (int r = 0; r < dm.npatRead; ++r)
        ExpectSameResults(net.get(), loaded.get(), PatternInputs(*net, dm.trainIn, r));
    for (int r = 0; r < dm.ntestRead; ++r)
        ExpectSameResults(net.get(), loaded.get(), PatternInputs(*net, dm.testIn, r));
}

// Files of the fixtures' kinds (every block, dynamic sections, D4, partial pattern sets): load,
// write, load gives the same record.
TEST(EnnWriter, LoadedFilesOfEveryBlockRoundTrip) {
    std::vector<std::vector<std::string>> files = {EveryBlockModel(), SeededModel(3, 4, 2, 7),
                                                   MinimalModel(1, 0, 1)};
    std::vector<std::string> declaredMore = EveryBlockModel();
    ReplaceLine(&declaredMore, "D1", DataHeader(0, 4, 5, 2, 2)); // 5 declared, 2 held; no vars
    RemoveLines(&declaredMore, "D3");
    RemoveLines(&declaredMore, "D4");
    files.push_back(declaredMore);
    std::vector<std::string> wideData = SeededModel(2, 3, 1, 9);
    ReplaceLine(&wideData, "D1", DataHeader(2, 5, 0, 3, 2)); // data matrix wider than the net
    files.push_back(wideData);
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        EnnLoad first = LoadEnn(files[k]);
        NetPtr net(first.net);
        ASSERT_NE(net, nullptr) << first.reason;
        NetPtr loaded = WriteAndLoad(*net);
        ASSERT_NE(loaded, nullptr);
        ExpectSameNet(*net, *loaded);
    }
}

// A pattern value that the column's scaling cannot reach from any data value, and records that
// hold what the format cannot carry: refused with a reason, and an existing file is untouched.
TEST(EnnWriter, RefusesWhatTheFormatCannotHoldAndLeavesTheFileAlone) {
    struct Case {
        const char* what;
        void (*spoil)(CNeural*);
        const char* reason;
    };
    const Case cases[] = {
        {"NaN weight", [](CNeural* n) { n->w_ih[0][0] = std::nanf(""); }, "NaN"},
        {"NaN scale", [](CNeural* n) { n->datamat->incols[0].scale = std::nanf(""); }, "NaN"},
        {"empty name", [](CNeural* n) { n->datamat->incols[1].name1[0] = '\0'; }, "is empty"},
        {"blank in unit", [](CNeural* n) { std::strcpy(n->datamat->outcols[0].name2, "a b"); },
         "blank"},
        {"unreachable pattern",
         [](CNeural* n) {
             // Scale 1 and offset 1e8: data values near -1e8 are 8 apart, so 1 is never hit.
             n->datamat->incols[0].offset = 1.0e8f;
             n->datamat->trainIn[0][0] = 1.0f;
         },
         "no data value scales"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetArrays a;
        a.nin = 2;
        a.nhid = 1;
        a.nout = 1;
        a.w_ih = {1, 2};
        a.hidbias = {0};
        a.w_ho = {1};
        a.outbias = {0};
        a.inputScale = {1, 1};
        a.inputOffset = {0, 0};
        a.outputScale = {1};
        a.outputOffset = {0};
        a.ntrain = 1;
        a.trainX = {1, 2};
        a.trainY = {0.5f};
        std::string error;
        NetPtr net(NetFromArrays(a, &error));
        ASSERT_NE(net, nullptr) << error;
        c.spoil(net.get());
        const std::string path = WriteTempFile("kept.enn", "what was there\n");
        EXPECT_FALSE(WriteEnnFile(*net, path.c_str(), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ReadFile(path), "what was there\n");
    }
}

TEST(EnnWriter, ReportsAFileThatCannotBeWritten) {
    NetPtr net(LoadNet((std::string(VORBIX_SOURCE_DIR) + "/examples/sample.enn").c_str()));
    ASSERT_NE(net, nullptr);
    std::string error;
    const std::string path = MakeTempDir("enn_writer") + "no/such/dir/x.enn";
    EXPECT_FALSE(WriteEnnFile(*net, path.c_str(), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

NetArrays SmallArrays() {
    NetArrays a;
    a.nin = 2;
    a.nhid = 2;
    a.nout = 1;
    a.w_ih = {1, -1, 0.5f, 2};
    a.hidbias = {0.1f, -0.1f};
    a.w_ho = {1.5f, -2};
    a.outbias = {0.25f};
    a.inputScale = {0.5f, 2};
    a.inputOffset = {1, -3};
    a.outputScale = {0.25f};
    a.outputOffset = {4};
    return a;
}

TEST(NetFromArrays, RefusesWhatTheFormatCannotHoldNamingIt) {
    struct Case {
        const char* what;
        void (*change)(NetArrays*);
        const char* reason;
    };
    const Case cases[] = {
        {"9-character name",
         [](NetArrays* a) {
             a->inputNames = {"abcdefghi", "b"};
         },
         "input_names[0] \"abcdefghi\" has 9 characters; an ENN file holds at most 8"},
        {"10-character unit", [](NetArrays* a) { a->outputUnits = {"0123456789"}; },
         "output_units[0] \"0123456789\" has 10 characters; an ENN file holds at most 9"},
        {"65-character title", [](NetArrays* a) { a->titles = {std::string(65, 't')}; },
         "has 65 characters; an ENN file holds at most 64"},
        {"five titles",
         [](NetArrays* a) {
             a->titles = {"a", "b", "c", "d", "e"};
         },
         "at most 4 titles"},
        {"name with a blank",
         [](NetArrays* a) {
             a->inputNames = {"a b", "c"};
         },
         "blank or control character"},
        {"empty unit",
         [](NetArrays* a) {
             a->inputUnits = {"kg", ""};
         },
         "input_units[1] is empty"},
        {"names of the wrong count", [](NetArrays* a) { a->inputNames = {"a"}; },
         "input_names has 1 entries; the network has 2"},
        {"short w_ih", [](NetArrays* a) { a->w_ih.pop_back(); },
         "w_ih has 3 values; the network's shape needs 4"},
        {"NaN bias", [](NetArrays* a) { a->outbias[0] = std::nanf(""); }, "outbias holds NaN"},
        {"zero scale", [](NetArrays* a) { a->inputScale[1] = 0; }, "input_scale[1] must be"},
        {"infinite offset",
         [](NetArrays* a) { a->outputOffset[0] = std::numeric_limits<float>::infinity(); },
         "output_offset[0] must be a finite number"},
        {"no outputs", [](NetArrays* a) { a->nout = 0; }, "at least one output"},
        {"patterns of the wrong size",
         [](NetArrays* a) {
             a->ntrain = 2;
             a->trainX = {1, 2, 3};
             a->trainY = {1, 2};
         },
         "the training inputs has 3 values"},
        {"NaN pattern",
         [](NetArrays* a) {
             a->ntest = 1;
             a->testX = {1, std::nanf("")};
             a->testY = {1};
         },
         "the test inputs holds NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetArrays a = SmallArrays();
        c.change(&a);
        std::string error;
        NetPtr net(NetFromArrays(a, &error));
        EXPECT_EQ(net, nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(NetFromArrays, HoldsTheLongestTextsWholeAndDefaultsTheRest) {
    NetArrays a = SmallArrays();
    a.inputNames = {"12345678", "x"};
    a.outputUnits = {"123456789"};
    a.titles = {std::string(64, 'T'), "second"};
    std::string error;
    NetPtr net(NetFromArrays(a, &error));
    ASSERT_NE(net, nullptr) << error;
    std::string text;
    NetPtr loaded = WriteAndLoad(*net, &text);
    ASSERT_NE(loaded, nullptr);
    ExpectSameNet(*net, *loaded);
    const CDataMat& dm = *loaded->datamat;
    EXPECT_STREQ(dm.incols[0].name1, "12345678");
    EXPECT_STREQ(dm.incols[1].name2, "-");
    EXPECT_STREQ(dm.outcols[0].name1, "out1");
    EXPECT_STREQ(dm.outcols[0].name2, "123456789");
    EXPECT_EQ(std::string(dm.titles[0], 64), std::string(64, 'T'));
    EXPECT_STREQ(dm.titles[1], "second");
    EXPECT_STREQ(dm.titles[2], "-");
    EXPECT_EQ(loaded->params->options, 0);
    // Without patterns a column's range is what scales to 0 and 1: (1 + x) * 0.5 -> -1 .. 1.
    EXPECT_EQ(dm.incols[0].rval1, -1.0f);
    EXPECT_EQ(dm.incols[0].rval2, 1.0f);
}

TEST(NetFromArrays, OptionBitsFollowTheOptionalArrays) {
    NetArrays a = SmallArrays();
    a.w_io = std::vector<float>{0.5f, -0.5f};
    a.outquad = std::vector<float>{0.125f};
    std::string error;
    NetPtr net(NetFromArrays(a, &error));
    ASSERT_NE(net, nullptr) << error;
    EXPECT_EQ(net->params->options, kOptDirect | kOptOutputQuad);
    ASSERT_NE(net->hidquad, nullptr); // N13 carries both; the hidden ones stay 0
    EXPECT_EQ(net->hidquad[0], 0.0f);
    EXPECT_EQ(net->outquad[0], 0.125f);
    // Training patterns in data units are stored scaled, and give the column ranges.
    a.ntrain = 2;
    a.trainX = {3, 1, -1, 5};
    a.trainY = {6, 8};
    net.reset(NetFromArrays(a, &error));
    ASSERT_NE(net, nullptr) << error;
    const CDataMat& dm = *net->datamat;
    EXPECT_EQ(dm.trainIn[0][0], 2.0f);  // (1 + 3) * 0.5
    EXPECT_EQ(dm.trainIn[1][1], 4.0f);  // (-3 + 5) * 2
    EXPECT_EQ(dm.trainOut[0][1], 3.0f); // (4 + 8) * 0.25
    EXPECT_EQ(dm.incols[0].rval1, -1.0f);
    EXPECT_EQ(dm.incols[0].rval2, 3.0f);
    EXPECT_EQ(dm.outcols[0].rval2, 8.0f);
}

} // namespace

// The worksheet function Vorbix on networks placed in the cache directly, built in code with and
// without the doubles copy of their input scaling (the full behaviour through files and the real
// DLL is covered by the add-in's behaviour tests).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "addin/cache/net_cache.h"
#include "addin/cache/trace_flag.h"
#include "addin/functions/entry_points.h"
#include "host/fake_excel.h"
#include "model/data_mat.h"
#include "model/neural.h"
#include "model/packed/input_scaling.h"
#include "tests/support/excel_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_builder.h"

namespace {

// Calls Vorbix with the given inputs; the rest are left out (xltypeMissing).
XLOPER* CallVorbix(XLOPER* model, std::vector<XLOPER*> inputs) {
    static XLOPER missing = [] {
        XLOPER oper{};
        oper.xltype = xltypeMissing;
        return oper;
    }();
    std::array<XLOPER*, 28> in;
    in.fill(&missing);
    for (size_t i = 0; i < inputs.size(); ++i)
        in[i] = inputs[i];
    return Vorbix(model, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9],
                  in[10], in[11], in[12], in[13], in[14], in[15], in[16], in[17], in[18], in[19],
                  in[20], in[21], in[22], in[23], in[24], in[25], in[26], in[27]);
}

// Direct numbers run through a loop of their own while the network has its doubles copy of the
// input scaling; wherever that loop stops, the general walk must carry on exactly as without
// it. Each argument list is evaluated with and without the copy.
TEST(VorbixDirectNumbers, GiveTheSameResultsWithAndWithoutTheScalingCopy) {
    LibraryAttach();
    FakeExcel fake;
    InstallFakeExcel(&fake);
    fake.SetCell(0, 0, Cell::Number(4));
    fake.SetCell(0, 1, Cell::Number(5));
    LogCapture log;
    ExcelValues values;
    XLOPER* n[8] = {values.Num(1.5), values.Num(-2), values.Num(0.1),   values.Num(1e300),
                    values.Num(7),   values.Num(3),  values.Num(-0.25), values.Num(9)};
    XLOPER* err = values.Err(xlerrDiv0);
    XLOPER* missing = values.Missing();
    XLOPER* ref = values.Range(0, 0, 0, 1); // the cells 4 and 5
    const std::vector<std::vector<XLOPER*>> calls = {
        {n[0], n[1], n[2], n[3], n[4]},             // odd count: pairs, then one
        {n[0], n[1], n[2], n[3], n[4], n[5]},       // one more than the inputs
        {n[0], n[1], n[2], n[3]},                   // one fewer
        {n[0], missing, n[1], n[2], n[3], n[4]},    // left out in the first pair
        {n[0], n[1], n[2], nullptr, n[3], n[4]},    // null in the second pair
        {n[0], n[1], err, n[2], n[3], n[4]},        // an error value between
        {n[0], n[1], n[2], ref},                    // a range after the numbers
        {ref, n[0], n[1], n[2]},                    // a range first
        {n[5], n[6], n[7], n[0], n[1], n[2], n[3]}, // numbers beyond the inputs
    };
    unsigned char name[] = "\x03net";
    XLOPER* model = values.Text("net");
    for (std::size_t c = 0; c < calls.size(); ++c) {
        XLOPER results[2];
        float inputs[2][5];
        for (int withCopy = 0; withCopy < 2; ++withCopy) {
            CNeural* net = MakeNet(5, 2, 1);
            for (int i = 0; i < 5; ++i) {
                net->datamat->incols[i].offset = 0.5f * static_cast<float>(i) - 1.0f;
                net->datamat->incols[i].scale = 0.3f + 0.1f * static_cast<float>(i);
                net->w_ih[i % 2][i] = 0.2f * static_cast<float>(i + 1);
            }
            net->w_ho[0][0] = 1.25f;
            net->w_ho[0][1] = -0.75f;
            if (withCopy) {
                ASSERT_TRUE(BuildInputScaling(net));
            }
            for (int i = 0; i < kNetSlotCount; ++i)
                UnloadNet(i);
            ASSERT_EQ(PutNet(name, net), 0);
            XLOPER* result = CallVorbix(model, calls[c]);
            ASSERT_NE(result, nullptr);
            results[withCopy] = *result;
            const bool kept = NetCache[0].net == net; // ErrPI unloads it
            for (int i = 0; i < 5; ++i)
                inputs[withCopy][i] = kept ? net->inputs[i] : 0.0f;
            if (kept)
                UnloadNet(0);
        }
        ASSERT_EQ(results[0].xltype, results[1].xltype) << "call " << c;
        if (results[0].xltype == xltypeNum) {
            EXPECT_EQ(results[0].val.num, results[1].val.num) << "call " << c;
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(inputs[0][i], inputs[1][i]) << "call " << c << " input " << i;
        } else if (results[0].xltype == xltypeErr) {
            EXPECT_EQ(results[0].val.err, results[1].val.err) << "call " << c;
        }
    }
    EXPECT_EQ(fake.problems, std::vector<std::string>{});
    EXPECT_EQ(fake.Outstanding(), 0);
}

} // namespace

// Thousands of load / replace / unload cycles over valid and broken models, through the network
// cache, through Vorbix with right and wrong input counts, and through LoadNet directly, with
// allocations failing on the way: no block may be left behind and no access may go astray. The
// sanitizer build checks every access and leak; the native build runs this under valgrind.
#include <cstdlib>
#include <string>
#include <vector>

#include "addin/cache/find_or_load_net.h"
#include "addin/cache/net_cache.h"
#include "excel/counted_string.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/memory.h"
#include "model/neural.h"
#include "tests/host/host_fixture.h"

namespace {

// Cycles per test: thousands by default; fewer under valgrind, which runs some fifty times slower
// (VORBIX_HARDENING_CYCLES).
int Cycles() {
    const char* text = std::getenv("VORBIX_HARDENING_CYCLES");
    const int cycles = text != nullptr ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : 3000;
}

struct Model {
    std::string name;
    bool loads;
};

} // namespace

class LoadCycles : public AddinTest {
  protected:
    void SetUp() override {
        AddinTest::SetUp();
        small = AddModel("small", NetShape{});
        NetShape wide;
        wide.nin = 12;
        wide.nhid = 7;
        wide.nout = 2;
        AddModel("wide", wide);
        WriteModel("cut", EnnText(NetShape{}).substr(0, 90));
        NetShape undescribed;
        undescribed.describedInputs = 1;
        WriteModel("undesc", EnnText(undescribed));
        WriteModel("empty", "");
        models = {{"small", true},   {"cut", false},    {"wide", true},
                  {"undesc", false}, {"absent", false}, {"empty", false}};
        baseline = LiveAllocationCount();
    }
    void TearDown() override {
        for (int slot = 0; slot < kNetSlotCount; ++slot)
            if (NetCache[slot].namelen != 0)
                UnloadNet(slot);
        SetAllocFailureCountdown(0);
        EXPECT_EQ(LiveAllocationCount(), baseline) << "blocks of the model heap left behind";
        AddinTest::TearDown();
    }

    Reference small;
    std::vector<Model> models;
    long baseline = 0;
};

TEST_F(LoadCycles, CacheFindReplaceAndUnloadLeaveNothingBehind) {
    for (int cycle = 0; cycle < Cycles(); ++cycle) {
        const Model& model = models[static_cast<std::size_t>(cycle) % models.size()];
        const std::vector<unsigned char> name = PStrFromString(model.name);
        const int slot = FindOrLoadNet(name.data());
        ASSERT_EQ(slot >= 0, model.loads) << model.name << " in cycle " << cycle;
        if (cycle % 3 == 0) {
            // Replacing with a fresh load (or with nothing, when the file does not load).
            CNeural* net = LoadNet(ModelPath(model.name).c_str());
            ASSERT_EQ(net != nullptr, model.loads);
            if (net != nullptr) {
                ASSERT_GE(ReplaceNet(name.data(), net), 0);
            }
        }
        if (cycle % 5 == 0)
            UnloadNet(0);
        if (cycle % 7 == 0)
            UnloadNet(kNetSlotCount + cycle); // outside the table: nothing happens
    }
}

TEST_F(LoadCycles, VorbixWithRightAndWrongCountsLeavesNothingBehind) {
    const std::vector<double> right = {0.5, 1.5, -2.0};
    const double expected = small.Result(right);
    for (int cycle = 0; cycle < Cycles() / 2; ++cycle) {
        const Model& model = models[static_cast<std::size_t>(cycle) % models.size()];
        std::vector<XLOPER*> inputs;
        const std::size_t count = model.name == "small" ? (cycle % 2 == 0 ? 3 : 4) : 2;
        for (std::size_t i = 0; i < count; ++i)
            inputs.push_back(Num(i < right.size() ? right[i] : 9.0));
        const std::string got = Describe(CallVorbix(Text(model.name), inputs));
        std::string want = TextResult("ErrNF");
        if (model.name == "small")
            want = count == 3 ? NumberResult(expected) : TextResult("ErrPI");
        else if (model.loads)
            want = TextResult("ErrPI"); // a wrong count unloads it again
        ASSERT_EQ(got, want) << model.name << " in cycle " << cycle;
        if (cycle % 50 == 0)
            log.Take(); // keep the trace file small
    }
}

TEST_F(LoadCycles, LoadNetDirectlyLeavesNothingBehind) {
    for (int cycle = 0; cycle < Cycles(); ++cycle) {
        const Model& model = models[static_cast<std::size_t>(cycle) % models.size()];
        CNeural* net = LoadNet(ModelPath(model.name).c_str());
        ASSERT_EQ(net != nullptr, model.loads) << model.name << ": " << LoadFailureReason();
        delete net;
    }
}

TEST_F(LoadCycles, AllocationFailuresAtEveryStepOfALoadLeaveNothingBehind) {
    // Fail the first, second, ... allocation of a load through the cache until a load succeeds.
    for (const std::string name : {"small", "wide"}) {
        const std::vector<unsigned char> counted = PStrFromString(name);
        int failAt = 1;
        for (; failAt < 400; ++failAt) {
            SetAllocFailureCountdown(failAt);
            const int slot = FindOrLoadNet(counted.data());
            SetAllocFailureCountdown(0);
            if (slot >= 0)
                break;
            ASSERT_EQ(NetCache[0].namelen, 0) << "a failed load left a network in the cache";
            ASSERT_EQ(LiveAllocationCount(), baseline) << name << ", allocation " << failAt;
        }
        ASSERT_LT(failAt, 400) << name << " never loaded";
        UnloadNet(0);
        ASSERT_EQ(LiveAllocationCount(), baseline);
    }
}

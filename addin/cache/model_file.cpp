#include "addin/cache/model_file.h"

#include <string>

#include "addin/cache/model_name.h"
#include "excel/counted_string.h"
#include "trace/log.h"
#include "trace/paths.h"

namespace {

// The model file's path: the model directory (of any length the system allows) + name + ".enn".
std::string ModelFilePath(const char* model) {
    std::string path = ModelDirectory();
    path += model;
    path += ".enn";
    return path;
}

} // namespace

CNeural* LoadModelFile(const unsigned char* name, const LoadOptions& options, LoadReport* report) {
    char model[kMaxModelName + 1];
    PStrToC(name, model);
    std::string path;
    CNeural* net = nullptr;
    *report = LoadReport{};
    try {
        path = ModelFilePath(model);
        net = LoadNet(path.c_str(), options, report);
    } catch (...) {
        // Whatever went wrong (memory short, as a rule, also for the path), it is a network that
        // did not load, and the file is not taken for a bad one.
        net = nullptr;
        report->outcome = LoadOutcome::kMemoryShort;
    }
    const bool quiet = report->outcome == LoadOutcome::kCannotOpen && !options.logOpenFailure;
    if (net == nullptr && !quiet)
        LogMsg("net %s not loaded\n", path.c_str());
    return net;
}

bool StampOfModelFile(const unsigned char* name, FileStamp* stamp) {
    char model[kMaxModelName + 1];
    if (name[0] > kMaxModelName)
        return false;
    PStrToC(name, model);
    try {
        return StampOfFile(ModelFilePath(model).c_str(), stamp);
    } catch (...) {
        return false;
    }
}

/*
 * Puts LoadNet's result under a unique_ptr at once and reports a failed load, so that callers only
 * have to test for null.
 */
#include "cli/model_loading.h"

#include <cstdio>

#include "cli/result_text.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "model/neural.h"

std::unique_ptr<CNeural> LoadModel(const char* path, ModelFailure failure) {
    std::unique_ptr<CNeural> net(LoadNet(path));
    if (net == nullptr) {
        const char* reason = LoadFailureReason();
        std::fprintf(stderr, "vorbix: cannot load %s: %s\n", path,
                     reason != nullptr && *reason != '\0' ? reason : "unknown reason");
        // The reason stays on stderr, so stdout carries just the result text that a script
        // expects.
        if (failure == ModelFailure::kNotFoundResult)
            std::puts(kTextNotFound);
    }
    return net;
}

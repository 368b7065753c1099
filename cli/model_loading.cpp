#include "cli/model_loading.h"

#include "import/load_failure.h"
#include "import/load_net.h"

CNeural* LoadModel(const char* path, std::FILE* err) {
    CNeural* net = LoadNet(path);
    if (net == nullptr) {
        const char* reason = LoadFailureReason();
        std::fprintf(err, "vorbix: cannot load %s: %s\n", path,
                     reason != nullptr && *reason != '\0' ? reason : "unknown reason");
    }
    return net;
}

#include "import/param_block.h"

#include <cstring>

#include "import/load_failure.h"
#include "import/number_readers.h"
#include "import/token_stream.h"
#include "model/neural.h"
#include "trace/log.h"

namespace {

// Kept like every tag buffer (per thread, never cleared): a tag read at end of file leaves the
// previous tag in place, so a block cut short fails at the next tag comparison.
thread_local char tag[kTokenBufferBytes];

bool ReadTag(TokenStream* stream, const char* expected) {
    ReadToken(stream, tag, sizeof tag);
    if (std::strncmp(tag, expected, 3) == 0)
        return true;
    NoteLoadFailure(stream, "expected section %s", expected);
    return false;
}

bool TokensFitted(TokenStream* stream) {
    return !stream->failed;
}

} // namespace

int ImportParams(TokenStream* stream, ParamBlock* params) {
    LogMsg("Start import params\n");
    if (!ReadTag(stream, "P00"))
        return -1;
    int32_t version = ReadInt(stream);
    if (version != 4) {
        LogMsg("The ENN file is the wrong export version\n");
        NoteLoadFailure(stream, "export version %d, only 4 is read", static_cast<int>(version));
        return -1;
    }
    if (!TokensFitted(stream) || !ReadTag(stream, "P01"))
        return -1;
    params->options = ReadInt(stream);
    for (int32_t& value : params->p01ints)
        value = ReadInt(stream);
    if (!TokensFitted(stream) || !ReadTag(stream, "P02"))
        return -1;
    params->p02long = ReadLong(stream);
    for (float& value : params->p02reals)
        value = ReadStoredFloat(stream);
    if (!TokensFitted(stream) || !ReadTag(stream, "P03"))
        return -1;
    for (float& value : params->p03reals)
        value = ReadStoredFloat(stream);
    return TokensFitted(stream) ? 0 : -1;
}

// Loading one ENN model file into a new network.
#pragma once

class CNeural;

// Opens the file in text mode, reads the parameter, network and data-matrix blocks and returns
// the loaded network (owned by the caller), or null when the file cannot be opened or does not
// import. Writes the import's lines to the trace log.
CNeural* LoadNet(const char* path);

// Why the most recent LoadNet failed, with the position in the file (line and token) where it
// is known; empty after a successful load. For people and tests: the trace log gets none of it.
const char* LoadFailureReason();

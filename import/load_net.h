// Loading one ENN model file into a new network.
#pragma once

class CNeural;

// Opens the file in text mode, reads the parameter, network and data-matrix blocks and returns
// the loaded network (owned by the caller), or null when the file cannot be opened or does not
// import. Writes the import's lines to the trace log.
CNeural* LoadNet(const char* path);

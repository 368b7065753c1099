// The parameter block of an ENN file: sections P00 (export version 4), P01, P02, P03.
#pragma once

struct ParamBlock;
struct TokenStream;

// Reads the block into params: 0 on success, -1 on failure (with its log lines).
int ImportParams(TokenStream* stream, ParamBlock* params);

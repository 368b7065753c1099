// The data-matrix block of an ENN file: sections D0 to D8, M and T, up to end of file.
#pragma once

class CNeural;
struct TokenStream;

// Section number of a data-matrix tag: "D" followed by a number read as ReadInt reads it
// (above 8 gives -1), any tag beginning with "M" 0, with "T" 1000, anything else -1.
int DMSection(const char* tag);

// Section number of test pattern rows.
constexpr int kTestRowSection = 1000;

// Whether the network's data matrix describes everything evaluation reads: at least one
// network output, a data matrix with at least the network's inputs and one output, and a
// descriptor line for input columns 0..nin-1 and output column 0. Notes the reason if not.
bool DataMatCoversNet(const CNeural* net, TokenStream* stream);

// The network block of an ENN file: sections N1 to N13, closed by N99.
#pragma once

// Section number of a network tag: "N" followed by a number read as ReadInt reads it ("N1",
// "N01" give 1, a lone "N" 0); -1 for any other first character.
int NetSection(const char* tag);

// The quick reading of a row of `vorbix score` against the field-by-field reading: the first byte
// is the separator (or picks one), the rest is the line, held in a buffer of exactly its size so
// that a read past either end is reported. On every vector path the machine has (eight fields at a
// time with AVX-512, four with AVX2, one by one with SSE2) the quick reader may refuse a row, but
// when it takes one, the fields must take it as well and give the same values with the same bits.
// Any difference traps, so this checks the values, not only the absence of crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/row_splitting.h"
#include "model/packed/vector_path.h"
#include "tests/cli/field_by_field_row.h"

namespace {

[[noreturn]] void Fail(const char* what, VectorPath path, std::string_view line, char separator) {
    std::fprintf(stderr, "fuzz_rows: %s on %s, separator 0x%02x, line \"%.*s\"\n", what,
                 VectorPathName(path), static_cast<unsigned char>(separator),
                 static_cast<int>(line.size()), line.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A separator byte stands for itself (readable seeds); any other byte picks one.
    static const char kSeparators[] = {',', ';', '\t', ' '};
    const char first = static_cast<char>(data[0]);
    const char separator = std::memchr(kSeparators, first, sizeof kSeparators) != nullptr
                               ? first
                               : kSeparators[data[0] % 4];
    const size_t length = size - 1;
    // A heap block of exactly the line's bytes: the sanitizer reports any byte read around it.
    std::unique_ptr<char[]> bytes(new char[length > 0 ? length : 1]);
    if (length > 0)
        std::memcpy(bytes.get(), data + 1, length);
    const std::string_view line(bytes.get(), length);

    std::vector<double> fields;
    const bool fieldsTook = FieldByFieldRow(line, separator, &fields);
    static const std::vector<VectorPath> paths = SupportedVectorPaths();
    const VectorPath active = ActiveVectorPath();
    for (VectorPath path : paths) {
        if (!ForceVectorPath(path))
            std::abort();
        std::vector<double> quick = {-1.0, -2.0}; // left over from an earlier row
        if (!ParseNumericRow(line, separator, &quick))
            continue;
        if (!fieldsTook)
            Fail("the quick reader takes a row the fields refuse", path, line, separator);
        if (quick.size() != fields.size())
            Fail("the quick reader counts other fields", path, line, separator);
        if (std::memcmp(quick.data(), fields.data(), quick.size() * sizeof(double)) != 0)
            Fail("the quick reader gives other bits", path, line, separator);
    }
    ForceVectorPath(active);
    return 0;
}

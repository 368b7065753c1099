/*
 * Keeps a model file as a list of text lines until the last moment, so that a test can bend it
 * before it becomes bytes. The model builders assemble such a list from the header, section and
 * descriptor helpers, and the editing helpers then find lines by prefix. RenderEnn adds the line
 * ends, WriteEnn puts the bytes on disk, and LoadEnn runs LoadNet on them and collects the
 * network, the reason and the log. Nothing here checks that the counts in a header match the
 * lines, so inconsistent files can be built too.
 */
#include "tests/support/enn_writer.h"

#include <cstdio>

#include "import/enn_writer.h"
#include "import/load_failure.h"
#include "import/load_net.h"
#include "tests/support/log_capture.h"
#include "tests/support/random.h"
#include "tests/support/temp_files.h"

namespace {

// A float's shortest text, as the product's writer gives it; other values (NaN, doubles that
// are no float) as nine significant digits.
std::string Number(double value) {
    std::string shortest;
    // True for a double that a float holds exactly, such as 0.5. 0.1 is no float and NaN differs
    // from itself, so both go to the nine digits below, as does a value the formatter refuses.
    if (static_cast<double>(static_cast<float>(value)) == value &&
        FormatStoredFloat(static_cast<float>(value), &shortest))
        return shortest;
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Compares characters, not tags: the prefix "N1" also matches a line "N13 ...", while "N1 " with
// the space does not. A line shorter than the prefix does not match.
bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<std::string> ParamLines(int version, int options) {
    return {"P00 " + std::to_string(version), "P01 " + std::to_string(options) + " 0 0 0 0 0",
            "P02 0 0 0 0 0 0 0", "P03 0 0 0 0 0 0 0 0"};
}

EnnColumn Column(int index, double scale, double offset, const std::string& code,
                 const std::string& name1, const std::string& name2) {
    EnnColumn column;
    column.index = index;
    column.scale = scale;
    column.offset = offset;
    column.code = code;
    column.name1 = name1;
    column.name2 = name2;
    return column;
}

std::string Section(const std::string& tag, const std::vector<double>& values) {
    std::string line = tag;
    for (double value : values)
        line += " " + Number(value);
    return line;
}

std::string FixedSection(const std::string& tag, const std::vector<double>& values, int decimals) {
    std::string line = tag;
    // The space, sign, digits, point and decimals of one value must fit in 63 characters.
    char text[64];
    for (double value : values) {
        std::snprintf(text, sizeof text, " %.*f", decimals, value);
        line += text;
    }
    return line;
}

std::string Descriptor(const std::string& tag, const EnnColumn& c) {
    // The two integers come before scale and offset here, unlike in the struct. Blanks separate
    // the tokens, so a code or name must not contain one.
    return tag + " " + std::to_string(c.index) + " " + std::to_string(c.ival1) + " " +
           std::to_string(c.ival2) + " " + Number(c.scale) + " " + Number(c.offset) + " " +
           Number(c.rval1) + " " + Number(c.rval2) + " " + c.code + " " + c.name1 + " " + c.name2;
}

std::string NetHeader(int state, int nin, int nhid, int nout) {
    return "N1 " + std::to_string(state) + " " + std::to_string(nin) + " " + std::to_string(nhid) +
           " " + std::to_string(nout) + " 0";
}

std::string DataHeader(int state, int nvars, int npat, int nin, int nout) {
    return "D1 " + std::to_string(state) + " " + std::to_string(nvars) + " " +
           std::to_string(npat) + " " + std::to_string(nin) + " " + std::to_string(nout) + " 0 0 0";
}

std::vector<std::string> MinimalModel(int nin, int nhid, int nout) {
    std::vector<std::string> lines = ParamLines();
    lines.push_back(NetHeader(2, nin, nhid, nout));
    lines.push_back("N99");
    // For 3 inputs, 2 hidden units and 1 output this gives "D1 2 4 0 3 1 0 0 0".
    lines.push_back(DataHeader(2, nin + nout, 0, nin, nout));
    for (int i = 0; i < nin; ++i) {
        EnnColumn column;
        column.index = i;
        lines.push_back(Descriptor("D6", column));
    }
    for (int o = 0; o < nout; ++o) {
        EnnColumn column;
        column.index = o;
        // Outputs count from 0 again and need their own code, as the default is that of an input.
        column.code = "O";
        lines.push_back(Descriptor("D7", column));
    }
    return lines;
}

std::vector<std::string> SeededModel(int nin, int nhid, int nout, uint64_t seed) {
    Lcg64 random{seed};
    // Captures the generator by reference, so that successive calls continue one sequence instead
    // of repeating it.
    auto values = [&random](int count) {
        std::vector<double> v;
        for (int i = 0; i < count; ++i)
            v.push_back(random.Unit() * 4.0 - 2.0);
        return v;
    };
    std::vector<std::string> lines = MinimalModel(nin, nhid, nout);
    // The order of these four calls decides which numbers a section gets from a seed; changing it
    // changes the seeded models. Each line lands directly before N99, so the file has the sections
    // in this order too.
    InsertBefore(&lines, "N99", Section("N2", values(nin * nhid)));
    InsertBefore(&lines, "N99", Section("N4", values(nhid * nout)));
    InsertBefore(&lines, "N99", Section("N3", values(nhid)));
    InsertBefore(&lines, "N99", Section("N5", values(nout)));
    return lines;
}

std::vector<std::string> EveryBlockModel() {
    // Written in decimal: the P01 line carries 6152.
    std::vector<std::string> lines = ParamLines(4, 0x1808);
    lines.push_back(NetHeader(3, 2, 2, 2));
    lines.push_back(Section("N2", {1, 2, 3, 4}));
    lines.push_back(Section("N6", {1, 2}));
    lines.push_back(Section("N13", {1, 2, 3, 4}));
    lines.push_back("N99");
    // Four variables and two patterns: hence four titles in D2, four values in a row and two M
    // lines. The T row is not in that count.
    lines.push_back(DataHeader(2, 4, 2, 2, 2));
    lines.push_back("D2 a b c d 0");
    lines.push_back(Descriptor("D3", EnnColumn{}));
    lines.push_back("D4 1 2 3 4");
    for (int i = 0; i < 2; ++i) {
        EnnColumn column;
        column.index = i;
        lines.push_back(Descriptor("D6", column));
        lines.push_back(Descriptor("D7", column));
    }
    lines.push_back("D8 1");
    lines.push_back("M 1 2 3 4");
    lines.push_back("M 5 6 7 8");
    lines.push_back("T 1 2 3 4");
    return lines;
}

void InsertBefore(std::vector<std::string>* lines, const std::string& prefix,
                  const std::string& line) {
    for (auto it = lines->begin(); it != lines->end(); ++it) {
        if (StartsWith(*it, prefix)) {
            // The insertion invalidates the iterator, so the loop must end here.
            lines->insert(it, line);
            return;
        }
    }
    lines->push_back(line);
}

void ReplaceLine(std::vector<std::string>* lines, const std::string& prefix,
                 const std::string& line) {
    // Without a match the list stays as it is, whereas InsertBefore appends.
    for (std::string& existing : *lines) {
        if (StartsWith(existing, prefix)) {
            existing = line;
            return;
        }
    }
}

void RemoveLines(std::vector<std::string>* lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : *lines)
        if (!StartsWith(line, prefix))
            kept.push_back(line);
    *lines = kept;
}

std::string RenderEnn(const std::vector<std::string>& lines, LineEnd lineEnd, bool finalLineEnd) {
    const char* end = lineEnd == LineEnd::kLf ? "\n" : lineEnd == LineEnd::kCr ? "\r" : "\r\n";
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        // Lines "a" and "b" without a final end give a, the line end, then b. An empty list gives
        // no bytes, even with finalLineEnd.
        if (i + 1 < lines.size() || finalLineEnd)
            bytes += end;
    }
    return bytes;
}

std::string WriteEnn(const std::string& dir, const std::string& name,
                     const std::vector<std::string>& lines, LineEnd lineEnd, bool finalLineEnd) {
    // Joined without a separator, so dir must end with one.
    std::string path = dir + name;
    WriteFile(path, RenderEnn(lines, lineEnd, finalLineEnd));
    return path;
}

EnnLoad LoadEnn(const std::vector<std::string>& lines, LineEnd lineEnd, bool finalLineEnd) {
    std::string path = WriteEnn(MakeTempDir("enn"), "model.enn", lines, lineEnd, finalLineEnd);
    // Capturing starts after the file is written and ends with this function, so the log covers
    // the load but not the later destruction of the network.
    LogCapture log;
    EnnLoad load;
    load.net = LoadNet(path.c_str());
    load.reason = LoadFailureReason();
    load.log = log.Read();
    return load;
}

std::string DestroyLines(int nin, int nhid, int nout, int netState, int dmState) {
    std::string lines = "CNeural destructor\n";
    if (nout != 0) {
        lines += "   Destroying in=" + std::to_string(nin) + " hid=" + std::to_string(nhid) +
                 " out=" + std::to_string(nout) + "\n";
        if (netState & 0x1)
            lines += "   Destroy dynamic\n";
    }
    // Needs both the flag and a state that is not negative. The state is printed in hexadecimal:
    // 10 appears as "a".
    if ((netState & 0x2) && dmState >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(dmState));
        lines += std::string("   Destroy DM\nCDataMat DeleteContents istate=") + hex +
                 "\nCDataMat Delete Arrays\n";
    }
    return lines + "Done deleting CNeural\n";
}

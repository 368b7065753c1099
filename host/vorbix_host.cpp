// The demo host of the main job: loads the add-in as Excel does (attach, xlAutoOpen), works
// out a few worksheet formulas on the sample model in c:\vorbix\, prints them as a small sheet,
// then the trace log of the run; then the add-in beside a VORBIX.ini that names another model
// folder and log, and beside one with a value it refuses; and where the add-in is.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "excel/counted_string.h"
#include "host/addin_under_test.h"
#include "host/fake_excel.h"
#include "host/oper12_convert.h"

namespace {

std::string ErrorName(int code) {
    switch (code) {
    case xlerrNull:
        return "#NULL!";
    case xlerrDiv0:
        return "#DIV/0!";
    case xlerrValue:
        return "#VALUE!";
    case xlerrRef:
        return "#REF!";
    case xlerrName:
        return "#NAME?";
    case xlerrNum:
        return "#NUM!";
    case xlerrNA:
        return "#N/A";
    default:
        return "#ERR" + std::to_string(code);
    }
}

// What a cell would show.
std::string Shown(const XLOPER* result) {
    if (result == nullptr)
        return "(not yet: Excel calls again)";
    char text[64];
    switch (result->xltype) {
    case xltypeNum:
        std::snprintf(text, sizeof text, "%.9g", result->val.num);
        return text;
    case xltypeStr:
        return "\"" + PStrToString(result->val.str) + "\"";
    case xltypeErr:
        return ErrorName(result->val.err);
    default:
        return "(type " + std::to_string(result->xltype) + ")";
    }
}

XLOPER Number(double value) {
    XLOPER o{};
    o.xltype = xltypeNum;
    o.val.num = value;
    return o;
}

// A text argument; the counted string lives in `storage`.
XLOPER TextArg(const std::string& text, std::vector<unsigned char>* storage) {
    *storage = PStrFromString(text);
    XLOPER o{};
    o.xltype = xltypeStr;
    o.val.str = storage->data();
    return o;
}

void Row(const std::string& cell, const std::string& formula, const std::string& result) {
    std::printf("| %-4s | %-50s | %-28s |\n", cell.c_str(), formula.c_str(), result.c_str());
}

// Copies a file (a model into the model directory as sample.enn, for running without the script).
bool CopyTo(const char* from, const char* to) {
    std::FILE* in = std::fopen(from, "rb");
    std::FILE* out = in != nullptr ? std::fopen(to, "wb") : nullptr;
    char buffer[4096];
    size_t n = 0;
    while (out != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        std::fwrite(buffer, 1, n, out);
    const bool ok = out != nullptr && std::fclose(out) == 0;
    if (in != nullptr)
        std::fclose(in);
    return ok;
}

// =VorbixInfo(model) entered in one cell: the table it spills.
void ShowInfo(XLOPER* model) {
    std::printf("\n=VorbixInfo(\"sample\") in H1 spills:\n");
    OperArena arena;
    const ArrayResult table = CallVorbixInfo12(arena.To12(model));
    if (!table.array) {
        std::printf("    (not an array: %s)\n", table.cells.empty() ? "null" : "one cell");
        return;
    }
    for (int32_t r = 0; r < table.rows; ++r) {
        std::printf("   ");
        for (int32_t c = 0; c < table.columns; ++c) {
            const ResultCell& cell = table.cells[static_cast<size_t>(r) * table.columns + c];
            char text[64];
            if (cell.type == xltypeNum)
                std::snprintf(text, sizeof text, "%.9g", cell.num);
            else if (cell.type == xltypeStr)
                std::snprintf(text, sizeof text, "%s", cell.text.c_str());
            else
                std::snprintf(text, sizeof text, "(type %u)", cell.type);
            std::printf(" %-12s", text);
        }
        std::printf("\n");
    }
}

// The add-in opened from `folder` beside a VORBIX.ini of `ini`: what an alert said (without the
// add-in's name, which is the only thing that differs between the two), and F2 again.
void OpenBeside(FakeExcel* excel, const char* folder, const std::string& ini, XLOPER* sample,
                XLOPER* range) {
    CreateDirectoryA(folder, nullptr);
    const std::string path = std::string(folder) + "VORBIX.ini";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs(ini.c_str(), file);
        std::fclose(file);
    }
    std::printf("\n%s:\n", path.c_str());
    for (size_t start = 0; start < ini.size();) {
        const size_t end = ini.find('\n', start);
        std::printf("    %s\n", ini.substr(start, end - start).c_str());
        start = end == std::string::npos ? ini.size() : end + 1;
    }
    PlaceAddinIn(folder);
    std::string why;
    if (!LoadAddin(&why)) {
        std::printf("PROBLEM: %s\n", why.c_str());
        return;
    }
    excel->calls.clear();
    AutoOpen();
    for (const RecordedCall& call : excel->CallsOf(xlcAlert)) {
        const std::string& text = call.args.at(0).text;
        std::printf("Alert at open: %s\n", text.substr(text.find(": ") + 2).c_str());
    }
    Row("F2", "=Vorbix(\"sample\", A1:D1)", Shown(CallVorbix(sample, {range})));
    AutoClose();
}

// VORBIX.ini beside the add-in: another model folder and log, then a value refused.
void ShowSettings(FakeExcel* excel, XLOPER* sample, XLOPER* range) {
    CreateDirectoryA("c:\\vorbix_desk", nullptr);
    CreateDirectoryA("c:\\vorbix_desk\\models", nullptr);
    CopyTo("c:\\vorbix\\sample.enn", "c:\\vorbix_desk\\models\\sample.enn");
    std::remove("c:\\vorbix_desk\\desk.log");
    OpenBeside(excel, "c:\\vorbix_desk\\addin\\",
               "[vorbix]\nModelDir=c:\\vorbix_desk\\models\\\nLogFile=c:\\vorbix_desk\\desk.log\n",
               sample, range);
    if (std::FILE* file = std::fopen("c:\\vorbix_desk\\desk.log", "r")) {
        int lines = 0;
        char line[600];
        while (std::fgets(line, sizeof line, file))
            ++lines;
        std::fclose(file);
        std::printf("c:\\vorbix_desk\\desk.log: %d lines (the load of "
                    "c:\\vorbix_desk\\models\\sample.enn)\n",
                    lines);
    }
    OpenBeside(excel, "c:\\vorbix_desk\\other\\", "[vorbix]\nModelDir=c:\\vorbix_desk\\none\\\n",
               sample, range);
    PlaceAddinIn("");
    std::string why;
    LoadAddin(&why);
}

} // namespace

// Usage: vorbix_host [MODEL.enn]  (the model is copied to c:\vorbix\sample.enn first)
int main(int argc, char** argv) {
    FakeExcel excel;
    InstallFakeExcel(&excel);
    excel.exportCheck = AddinExports;
    std::string why;
    if (!LoadAddin(&why)) {
        std::fprintf(stderr, "vorbix_host: %s\n", why.c_str());
        return 1;
    }
    excel.libraryPath = AddinLibraryPath();
    if (argc > 1 && !CopyTo(argv[1], "c:\\vorbix\\sample.enn")) {
        std::fprintf(stderr, "vorbix_host: cannot copy %s to c:\\vorbix\\sample.enn\n", argv[1]);
        return 1;
    }
    AutoOpen();
    // The 64-bit add-in is called as Excel 2007 and later call it, through its thread-safe
    // functions; the sheet and the log read the same as with the 32-bit one.
    if (AddinOffersExcel12())
        UseInterface(AddinInterface::kExcel12);
    std::printf("Loaded %s\n", AddinLibraryPath().c_str());
    std::printf("Registered:");
    for (const RecordedCall& call : excel.CallsOf(xlfRegister)) {
        // The type text: the result's letter, one per argument, and "$" for a thread-safe one.
        std::string types = call.args.at(2).text;
        if (!types.empty() && types.back() == '$')
            types.pop_back();
        std::printf(" %s(%zu arguments)", call.args.at(3).text.c_str(), types.size() - 1);
    }
    std::printf("\n");

    // The sheet: four rows of the sample's test inputs (Temp, Pressure, Catalyst, Time).
    const double rows[4][4] = {{242.4, 3.42, 4.87, 51.4},
                               {190.6, 1.25, 1.5, 81.2},
                               {206.4, 8.06, 0.79, 17.0},
                               {150.0, 8.41, 3.29, 84.1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            excel.SetCell(r, c, Cell::Number(rows[r][c]));
    excel.SetCell(4, 0, Cell::Number(187.2));
    excel.SetCell(4, 1, Cell::Error(xlerrNA));
    excel.SetCell(4, 2, Cell::Number(2.7));
    excel.SetCell(4, 3, Cell::Number(81.4));
    std::printf("\nSheet      A        B        C        D\n");
    for (int r = 0; r < 4; ++r)
        std::printf("  %d   %8.2f %8.2f %8.2f %8.2f\n", r + 1, rows[r][0], rows[r][1], rows[r][2],
                    rows[r][3]);
    std::printf("  5     187.20     #N/A     2.70    81.40\n\n");

    std::vector<unsigned char> sampleText, missingText, badText;
    XLOPER sample = TextArg("sample", &sampleText);
    XLOPER nosuch = TextArg("nosuch", &missingText);
    XLOPER badName = TextArg("bad.name", &badText);
    XLOPER missing{};
    missing.xltype = xltypeMissing;
    XLOPER a1d1 = MakeSRef(0, 0, 0, 3), a1c1 = MakeSRef(0, 0, 0, 2), a5d5 = MakeSRef(4, 4, 0, 3);
    XLOPER a1 = MakeSRef(0, 0, 0, 0);
    XLOPER a2 = MakeSRef(1, 1, 0, 0), b2 = MakeSRef(1, 1, 1, 1), c2 = MakeSRef(1, 1, 2, 2),
           d2 = MakeSRef(1, 1, 3, 3), a4d4 = MakeSRef(3, 3, 0, 3);
    XLOPER arrayItems[4] = {Number(206.4), Number(8.06), Number(0.79), Number(17.0)};
    XLOPER array{};
    array.xltype = xltypeMulti;
    array.val.array.lparray = arrayItems;
    array.val.array.rows = 1;
    array.val.array.columns = 4;
    XLOPER one = Number(1), zero = Number(0);
    XLOPER n1 = Number(187.2), n2 = Number(7.45), n3 = Number(2.7), n4 = Number(81.4);

    Row("Cell", "Formula", "Result");
    Row("----", "--------------------------------------------------",
        "----------------------------");
    Row("F1", "=Vorbixm(\"sample\")", Shown(CallVorbixm(&sample, &missing, &missing)));
    Row("F2", "=Vorbix(\"sample\", A1:D1)", Shown(CallVorbix(&sample, {&a1d1})));
    Row("F3", "=Vorbix(\"sample\", A2, B2, C2, D2)",
        Shown(CallVorbix(&sample, {&a2, &b2, &c2, &d2})));
    Row("F4", "=Vorbix(\"sample\", {206.4, 8.06, 0.79, 17})", Shown(CallVorbix(&sample, {&array})));
    Row("F5", "=VorbixSet(1)", Shown(CallVorbixSet(&one, &missing, &missing, &missing)));
    Row("F6", "=Vorbix(\"sample\", 187.2, 7.45, 2.7, 81.4)",
        Shown(CallVorbix(&sample, {&n1, &n2, &n3, &n4})));
    Row("F7", "=Vorbix(\"sample\", A5:D5, 7.45)", Shown(CallVorbix(&sample, {&a5d5, &n2})));
    Row("F8", "=Vorbix(\"sample\", A1:C1)", Shown(CallVorbix(&sample, {&a1c1})));
    Row("F9", "=VorbixSet(0)", Shown(CallVorbixSet(&zero, &missing, &missing, &missing)));
    Row("F10", "=Vorbix(\"sample\", A4:D4)", Shown(CallVorbix(&sample, {&a4d4})));
    Row("F11", "=Vorbix(\"nosuch\", 1)", Shown(CallVorbix(&nosuch, {&one})));
    Row("F12", "=Vorbix(\"bad.name\", 1)", Shown(CallVorbix(&badName, {&one})));
    Row("F13", "=Vorbix(A1, 1)", Shown(CallVorbix(&a1, {&one})));
    ShowInfo(&sample);
    AutoClose();

    std::printf("\nTrace log %s (tracing on from F5 to F9):\n", AddinLogPath().c_str());
    if (std::FILE* file = std::fopen(AddinLogPath().c_str(), "r")) {
        char line[600];
        while (std::fgets(line, sizeof line, file))
            std::printf("    %s", line);
        std::fclose(file);
    }
    ShowSettings(&excel, &sample, &a1d1);
    for (const std::string& problem : excel.problems)
        std::printf("PROBLEM: %s\n", problem.c_str());
    if (excel.Outstanding() != 0)
        std::printf("PROBLEM: %d values not released\n", excel.Outstanding());
    std::printf(
        "\nThe add-in: %s\nCopy it to the Excel machine with the model files in c:\\vorbix\\ "
        "and add it in Excel's add-in manager (see docs/excel.md).\n",
        AddinLibraryPath().c_str());
    UnloadAddin();
    InstallFakeExcel(nullptr);
    return excel.problems.empty() && excel.Outstanding() == 0 ? 0 : 1;
}

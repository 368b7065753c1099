// VORBIX.ini beside the add-in, as Excel loads it: read at the first xlAutoOpen; valid values
// replace the model folder and the log file; an invalid one is named in an alert and its default
// stays; paths of 259, 260 and more characters work. Natively the folder given to the harness
// stands for the add-in's; on Windows the real add-in is copied into it and loaded from there.
#include <cstdio>
#include <string>

#include "tests/host/host_fixture.h"

#ifdef _WIN32
#include <windows.h>

#include "trace/wide_path.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

void MakeFolder(const std::string& path) {
#ifdef _WIN32
    CreateDirectoryW(WidePath(path.c_str()).c_str(), nullptr);
#else
    mkdir(path.c_str(), 0700);
#endif
}

// Makes every folder of `path` below `root` (both ending in the separator).
void MakeFolders(const std::string& root, const std::string& path) {
    for (std::size_t i = root.size(); i < path.size(); ++i) {
        if (path[i] == kSep)
            MakeFolder(path.substr(0, i + 1));
    }
}

std::FILE* Open(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(WidePath(path.c_str()).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = Open(path, "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* file = Open(path, "rb");
    if (file == nullptr)
        return "(no file)";
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    std::fclose(file);
    return text;
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
    _wremove(WidePath(path.c_str()).c_str());
#else
    std::remove(path.c_str());
#endif
}

// A fresh folder for one test's files, with its separator.
std::string FreshRoot() {
    static int count = 0;
#ifdef _WIN32
    MakeFolder("c:\\vx_ini");
    const std::string root = "c:\\vx_ini\\" + std::to_string(GetCurrentProcessId()) + "_" +
                             std::to_string(++count) + "\\";
#else
    const std::string root =
        "/tmp/vx_ini_" + std::to_string(getpid()) + "_" + std::to_string(++count) + "/";
#endif
    MakeFolder(root);
    return root;
}

// `path` + more folder names until it is `length` characters long with the separator at the end
// (the last name gets the rest; names of at most 100 characters).
std::string FolderOfLength(const std::string& path, std::size_t length) {
    std::string folder = path;
    while (folder.size() < length) {
        std::size_t name = length - folder.size() - 1;
        if (name > 100)
            name = name - 100 >= 2 ? 100 : name - 2;
        folder += std::string(name, 'd') + kSep;
    }
    return folder;
}

class Settings : public AddinTest {
  protected:
    void TearDown() override {
        AddinTest::TearDown();
        PlaceAddinIn("");
    }

    // Loads the add-in from `folder` (beside a VORBIX.ini, or none) and opens it: the alert it
    // showed, or "" for none.
    std::string OpenFrom(const std::string& folder) {
        PlaceAddinIn(folder);
        std::string why;
        EXPECT_TRUE(LoadAddin(&why)) << why;
        fake.calls.clear();
        EXPECT_EQ(AutoOpen(), 1);
        std::string alert;
        for (const RecordedCall& call : fake.calls) {
            if (call.function == xlcAlert)
                alert += call.args.at(0).text;
        }
        return alert;
    }

    std::string ModelText() { return EnnText(NetShape{}); }
    // The result of the fixture network for 1, 2, 3.
    std::string Evaluate(const std::string& name) {
        return Describe(CallVorbix(Text(name), {Num(1), Num(2), Num(3)}));
    }
};

} // namespace

TEST_F(Settings, ValidValuesReplaceTheModelFolderAndTheLog) {
    Reference ref = AddModel("m3", NetShape{});
    const std::string expected = NumberResult(ref.Result({1, 2, 3}));
    const std::string root = FreshRoot();
    const std::string models = root + "models" + kSep;
    MakeFolder(models);
    MakeFolder(root + "logs");
    WriteFile(models + "only.enn", ModelText());
    const std::string logFile = root + "logs" + kSep + "trace.txt";
    WriteFile(logFile, "old lines\n");
    WriteFile(root + "VORBIX.ini", "; models of the desk\r\n[Vorbix]\r\n  modeldir = " + models +
                                       "  \r\nLOGFILE=\"" + logFile + "\"\r\n[other]\r\n" +
                                       "ModelDir=" + root + "\r\n");
    EXPECT_EQ(OpenFrom(root), "");
    EXPECT_EQ(Evaluate("only"), expected);
    EXPECT_EQ(Evaluate("m3"), TextResult("ErrNF")) << "the default folder is no longer read";
    const std::string log = ReadFile(logFile);
    EXPECT_EQ(log.find("old lines"), std::string::npos) << "the log starts empty";
    EXPECT_NE(log.find("net " + models + "m3.enn not loaded"), std::string::npos) << log;
    // Read once: a second open neither reads the file again nor says anything.
    WriteFile(root + "VORBIX.ini", "[vorbix]\nModelDir=relative\n");
    fake.calls.clear();
    EXPECT_EQ(AutoOpen(), 1);
    for (const RecordedCall& call : fake.calls)
        EXPECT_NE(call.function, xlcAlert);
    EXPECT_EQ(Evaluate("only"), expected);
}

TEST_F(Settings, WithoutTheFileOrItsSectionNothingChanges) {
    Reference ref = AddModel("m3", NetShape{});
    const std::string root = FreshRoot();
    EXPECT_EQ(OpenFrom(root), "");
    const std::vector<int> asEver =
        AddinOffersExcel12()
            ? std::vector<int>{xlGetName,   xlfRegister, xlfRegister, xlfRegister,
                               xlfRegister, xlfRegister, xlfRegister, xlFree}
            : std::vector<int>{xlGetName, xlfRegister, xlfRegister, xlfRegister, xlFree,
                               xlGetName, xlfRegister, xlfRegister, xlfRegister, xlFree};
    std::vector<int> made;
    for (const RecordedCall& call : fake.calls)
        made.push_back(call.function);
    EXPECT_EQ(made, asEver);
    EXPECT_EQ(Evaluate("m3"), NumberResult(ref.Result({1, 2, 3})));
    WriteFile(root + "VORBIX.ini", "[elsewhere]\nModelDir=nowhere\n# [vorbix]\nLogFile = x\n");
    EXPECT_EQ(OpenFrom(root), "");
    EXPECT_EQ(Evaluate("m3"), NumberResult(ref.Result({1, 2, 3})));
}

TEST_F(Settings, AnInvalidValueIsNamedAndItsDefaultStays) {
    Reference ref = AddModel("m3", NetShape{});
    const std::string expected = NumberResult(ref.Result({1, 2, 3}));
    const std::string root = FreshRoot();
    const std::string missing = root + "missing" + kSep;
#ifdef _WIN32
    const std::string badCharacter = root + "a*b" + kSep;
#else
    const std::string badCharacter = root + "a\tb/";
#endif
    struct Case {
        std::string ini;
        std::string said; // a part of the alert
    } cases[] = {
        {"[vorbix]\nModelDir=" + missing, "ModelDir \"" + missing + "\" is not an existing folder"},
        {"[vorbix]\nModelDir=models", "ModelDir \"models\" is not a full path"},
        {"[vorbix]\nModelDir=", "ModelDir \"\" is empty"},
        {"[vorbix]\nModelDir=" + root + ".." + kSep, "part"},
        {"[vorbix]\nModelDir=" + badCharacter, "ModelDir \""},
        {"[vorbix]\nModelDir=" + root + std::string(32001 - root.size(), 'x'),
         "is longer than 32000 characters"},
        {"[vorbix]\nLogFile=" + root, "names a folder, not a file"},
        {"[vorbix]\nLogFile=" + missing + "v.log", "is in a folder that does not exist"},
        {"\xEF\xBB\xBF[vorbix]\nModelDir=" + root + "\xC3\xA9" + kSep, "other than ASCII"},
        {std::string("\xFF\xFE[\0v\0", 6), "UTF-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.substr(0, 200));
        WriteFile(root + "VORBIX.ini", c.ini);
        const std::string alert = OpenFrom(root);
        EXPECT_NE(alert.find("VORBIX.ini"), std::string::npos) << alert;
        EXPECT_NE(alert.find(c.said), std::string::npos) << alert;
        EXPECT_LE(alert.size(), 255u);
        EXPECT_EQ(Evaluate("m3"), expected) << "the default model folder is read";
        EXPECT_NE(TakeLog(), std::vector<std::string>{}) << "the default log is written";
    }
    // One value refused, the other taken.
    const std::string models = root + "models" + kSep;
    MakeFolder(models);
    WriteFile(models + "only.enn", ModelText());
    WriteFile(root + "VORBIX.ini", "[vorbix]\nModelDir=" + models + "\nLogFile=" + missing + "x\n");
    const std::string alert = OpenFrom(root);
    EXPECT_NE(alert.find("LogFile"), std::string::npos) << alert;
    EXPECT_EQ(alert.find("ModelDir"), std::string::npos) << alert;
    EXPECT_EQ(Evaluate("only"), expected);
}

TEST_F(Settings, LongPathsWork) {
    Reference ref = AddModel("m3", NetShape{});
    const std::string expected = NumberResult(ref.Result({1, 2, 3}));
    const std::string root = FreshRoot();
    // Model files whose full paths are 259, 260 and 300 characters long ("only.enn": 8), log
    // files of the same lengths, and the add-in itself in a folder of 250 characters.
    for (const std::size_t length : {259u, 260u, 300u, 1000u}) {
        SCOPED_TRACE("paths of " + std::to_string(length) + " characters");
        const std::string base = root + std::to_string(length) + kSep;
        MakeFolder(base);
        const std::string models = FolderOfLength(base + "m" + kSep, length - 8);
        MakeFolders(root, models);
        ASSERT_EQ((models + "only.enn").size(), length);
        WriteFile(models + "only.enn", ModelText());
        const std::string logs = FolderOfLength(base + "l" + kSep, length - 9);
        MakeFolders(root, logs);
        const std::string logFile = logs + "trace.log";
        ASSERT_EQ(logFile.size(), length);
        const std::string addin = FolderOfLength(base + "x" + kSep, 250);
        MakeFolders(root, addin);
        WriteFile(addin + "VORBIX.ini",
                  "[vorbix]\nModelDir=" + models + "\nLogFile=" + logFile + "\n");
        EXPECT_EQ(OpenFrom(addin), "");
        EXPECT_EQ(Evaluate("only"), expected);
        EXPECT_EQ(Evaluate("absent"), TextResult("ErrNF"));
        const std::string log = ReadFile(logFile);
        // A log line holds at most 511 characters: the path's start is there in any case.
        EXPECT_NE(log.find("net " + models.substr(0, 200)), std::string::npos)
            << log.substr(0, 300);
        UnloadAddin();
        RemoveFile(addin + "VORBIX.ini");
    }
}

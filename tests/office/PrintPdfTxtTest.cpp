// The PDF and text drivers with the reader and WordPad stand-ins: the command
// lines the programs received (their journals), the registrations that are
// tried and skipped, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestHost.h"
#include "docconv/DocToPic.h"
#include "docconv/FormatDrivers.h"
#include "frame/HostLog.h"
#include "tests/office/StandinControl.h"

using standintest::StandinControl;

namespace {

const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE";

class PdfTxt : public ::testing::Test {
protected:
    void SetUp() override {
        savedLog = g_pFrameLog;
        g_pFrameLog = &log;
        engine.reset(new CDocToPic());
        dir = testhost::MakeTempDir(L"pdftxt");
    }
    void TearDown() override {
        engine.reset();
        g_pFrameLog = savedLog;
        testhost::RemoveTree(dir);
    }
    testhost::RecordingLog log;
    IFrameLog* savedLog = nullptr;
    std::unique_ptr<CDocToPic> engine;
    std::wstring dir;
};

TEST_F(PdfTxt, ReaderCommandLinesForEachRegistration) {
    const std::wstring foxit = standintest::BinDir() + L"FoxitReader.exe";
    const std::wstring acro = standintest::BinDir() + L"AcroRd32.exe";
    const std::wstring pdf = standintest::MakeInputFile(dir, L"Annual Report.pdf");
    {
        SCOPED_TRACE("both registered: the first form");
        StandinControl foxitJournal(L"FoxitReader"), acroJournal(L"AcroRd32");
        standintest::ReaderRegistration a(L"FoxitReader.Document", foxit), b(L"AcroExch.Document", acro);
        std::wstring exe;
        ASSERT_TRUE(GetAssocExecutable(L"FoxitReader.Document", &exe));
        EXPECT_EQ(0, _wcsicmp(foxit.c_str(), exe.c_str())) << testhost::Narrow(exe);
        EXPECT_TRUE(PrintPdfFile(pdf.c_str()));
        EXPECT_TRUE(foxitJournal.WaitForLine(L"run \"" + exe + L"\" /p \"" + pdf + L"\"", 10000))
            << testhost::Narrow(foxitJournal.Journal().empty() ? L"" : foxitJournal.Journal()[0]);
        EXPECT_TRUE(foxitJournal.WaitForLine(L"print " + pdf + L" on Bed Printer", 10000));
        EXPECT_TRUE(acroJournal.Journal().empty());
    }
    {
        SCOPED_TRACE("only the second, and a first whose program is gone");
        StandinControl acroJournal(L"AcroRd32");
        standintest::ReaderRegistration a(L"FoxitReader.Document", dir + L"gone\\FoxitReader.exe"),
            b(L"AcroExch.Document", acro);
        std::wstring untouched = L"untouched";
        EXPECT_FALSE(GetAssocExecutable(L"FoxitReader.Document", &untouched));
        EXPECT_EQ(L"untouched", untouched);
        std::wstring exe;
        ASSERT_TRUE(GetAssocExecutable(L"AcroExch.Document", &exe));
        EXPECT_TRUE(PrintPdfFile(pdf.c_str()));
        EXPECT_TRUE(acroJournal.WaitForLine(L"run \"" + exe + L"\" /p  /h \"" + pdf + L"\"", 10000));
    }
    {
        SCOPED_TRACE("no reader");
        EXPECT_FALSE(PrintPdfFile(pdf.c_str()));
        EXPECT_TRUE(log.Lines().empty());
    }
}

// The registered entry, saved and put back (32-bit view, as the module reads it).
class WordPadEntry {
public:
    WordPadEntry() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            DWORD bytes = sizeof(value);
            had = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) ==
                  ERROR_SUCCESS;
            size = bytes;
            RegCloseKey(key);
        }
    }
    ~WordPadEntry() {
        if (!had) return;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, type, value, size);
    }
    void Remove() const { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPaths); }
    bool had = false;
    DWORD type = 0, size = 0;
    wchar_t value[300] = {};
};

TEST_F(PdfTxt, WordPadGetsTheExpandedEntryAndTheQuotedPath) {
    WordPadEntry saved;
    ASSERT_TRUE(saved.had) << "the bed registers WordPad";
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), saved.type);
    wchar_t expanded[520];
    ExpandEnvironmentStringsW(saved.value, expanded, 520);
    const struct {
        const char* name;
        const wchar_t* file;
        const wchar_t* seen;  // as the ANSI command line gives it back
    } cases[] = {
        {"a path with blanks", L"read me.txt", L"read me.txt"},
        {"a character outside the code page", L"\u0416urnal.ini", L"?urnal.ini"},
    };
    for (const auto& c : cases) {
        log.Clear();
        StandinControl wordpad(L"WordPad");
        engine->currentJob.strInputPath = standintest::MakeInputFile(dir, c.file);
        EXPECT_EQ(1, engine->PrintTxtDoc()) << c.name;
        // Wine's process start puts quotes around the program it found in an
        // unquoted line with blanks; the line is compared without them.
        const std::wstring want = std::wstring(L"run ") + expanded + L" /p " + dir + c.seen;
        std::wstring seen;
        for (int i = 0; i < 200 && seen.empty(); ++i) {
            if (!wordpad.Journal().empty()) seen = wordpad.Journal()[0];
            else Sleep(50);
        }
        std::wstring unquoted;
        for (wchar_t ch : seen)
            if (ch != L'"') unquoted += ch;
        EXPECT_EQ(want, unquoted) << c.name;
        EXPECT_NE(std::wstring::npos, seen.find(L" /p \"" + dir + c.seen + L"\"")) << c.name << ": path quoted";
        EXPECT_EQ((std::vector<std::wstring>{L"Start CDocToPic::PrintTxtDoc \n",
                                             L"Start CDocToPic::PrintTxtDoc WinExec Overt!\n"}),
                  log.Lines())
            << c.name;
    }
}

// Runs the text driver on a thread of its own whose locale is set first, as
// the worker's would be by whoever set it.
struct DriverOnThread {
    CDocToPic* engine;
    LCID locale;
    BOOL result;
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<DriverOnThread*>(p);
        if (!SetThreadLocale(self->locale)) return 1;
        self->result = self->engine->PrintTxtDoc();
        return 0;
    }
};

TEST_F(PdfTxt, WordPadLineIsInTheCodePageOfTheThreadThatRunsTheDriver) {
    // Cyrillic lies in the Russian locale's code page 1251, not in the
    // process's; the thread's page gives its bytes, and the started program
    // reads them back in the process's page (WinExec has no other).
    const UINT threadPage = 1251;
    ASSERT_NE(threadPage, GetACP()) << "the test needs a process code page without Cyrillic";
    const std::wstring name = L"\u041E\u0442\u0447\u0451\u0442.txt";
    char bytes[64] = {};
    ASSERT_GT(WideCharToMultiByte(threadPage, 0, name.c_str(), -1, bytes, sizeof(bytes), nullptr, nullptr), 0);
    wchar_t seen[64] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, bytes, -1, seen, 64), 0);
    ASSERT_EQ(std::wstring::npos, std::wstring(seen).find(L'?')) << "every byte has a character";

    StandinControl wordpad(L"WordPad");
    engine->currentJob.strInputPath = standintest::MakeInputFile(dir, name.c_str());
    DriverOnThread run = {engine.get(), MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT), 0xdead};
    HANDLE thread = CreateThread(nullptr, 0, DriverOnThread::Run, &run, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0xdead;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    ASSERT_EQ(0u, code) << "SetThreadLocale failed";
    EXPECT_EQ(1, run.result);
    std::wstring line;
    for (int i = 0; i < 200 && line.empty(); ++i) {
        if (!wordpad.Journal().empty()) line = wordpad.Journal()[0];
        else Sleep(50);
    }
    EXPECT_NE(std::wstring::npos, line.find(L" /p \"" + dir + seen + L"\"")) << testhost::Narrow(line);
}

TEST_F(PdfTxt, WordPadRefusals) {
    {
        SCOPED_TRACE("a command line beyond 520 characters starts nothing");
        StandinControl wordpad(L"WordPad");
        engine->currentJob.strInputPath = dir + std::wstring(500, L'n') + L".txt";
        EXPECT_EQ(0, engine->PrintTxtDoc());
        EXPECT_EQ(std::vector<std::wstring>{L"Start CDocToPic::PrintTxtDoc \n"}, log.Lines());
        // A print that does start comes after: once its line is in, a start
        // of the refused one would have been journaled too.
        engine->currentJob.strInputPath = standintest::MakeInputFile(dir, L"after.txt");
        EXPECT_EQ(1, engine->PrintTxtDoc());
        std::vector<std::wstring> journal;
        for (int i = 0; i < 200 && journal.empty(); ++i) {
            journal = wordpad.Journal();
            if (journal.empty()) Sleep(50);
        }
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(0u, journal[0].rfind(L"run ", 0)) << testhost::Narrow(journal[0]);
        EXPECT_NE(std::wstring::npos, journal[0].find(L"after.txt")) << "the refused line started nothing";
        EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(),
                                   [](const std::wstring& l) { return l.rfind(L"run ", 0) == 0; }));
    }
    log.Clear();
    {
        SCOPED_TRACE("WordPad not registered");
        WordPadEntry saved;
        saved.Remove();
        engine->currentJob.strInputPath = standintest::MakeInputFile(dir, L"a.txt");
        EXPECT_EQ(0, engine->PrintTxtDoc());
        EXPECT_EQ(std::vector<std::wstring>{L"Start CDocToPic::PrintTxtDoc \n"}, log.Lines());
    }
}

}  // namespace

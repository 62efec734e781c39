// The PDF and text drivers with the reader and WordPad stand-ins: the command
// lines the programs received (their journals), the registrations that are
// tried and skipped, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestHost.h"
#include "docconv/DocToPic.h"
#include "docconv/FormatDrivers.h"
#include "frame/HostLog.h"
#include "tests/office/StandinControl.h"

using standintest::StandinControl;

namespace {

// Runs the PDF and text printing drivers against small substitute programs and compares what those
// programs wrote to their journals. The programs run as separate processes, so the tests arrange
// the registry, call the driver and then poll for the expected lines. The fixture puts a recording
// log in the global log pointer, which lets the tests compare the driver's own log lines too.
// Journals and registrations live in block scopes, so one case's entries are gone before the next
// begins.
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
    // Prints a file that does start WordPad and returns the journal once its
    // line is in: a start of a refused print before it would be there too.
    std::vector<std::wstring> JournalAfterAPrintThatStarts(StandinControl& wordpad) {
        engine->currentJob.strInputPath = standintest::MakeInputFile(dir, L"after.txt");
        EXPECT_EQ(1, engine->PrintTxtDoc());
        std::vector<std::wstring> journal;
        for (int i = 0; i < 200 && journal.empty(); ++i) {
            journal = wordpad.Journal();
            if (journal.empty()) Sleep(50);
        }
        return journal;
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
        SCOPED_TRACE("a path holding a quotation mark is not the reader's");
        StandinControl foxitJournal(L"FoxitReader");
        standintest::ReaderRegistration a(L"FoxitReader.Document", foxit);
        EXPECT_FALSE(PrintPdfFile((dir + L"a\" /x \"b.pdf").c_str()));
        // A print that does start comes after: once its line is in, a start
        // of the refused one would have been journaled too.
        EXPECT_TRUE(PrintPdfFile(pdf.c_str()));
        EXPECT_TRUE(foxitJournal.WaitForLine(L"print " + pdf + L" on Bed Printer", 10000));
        std::vector<std::wstring> journal = foxitJournal.Journal();
        EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(),
                                   [](const std::wstring& l) { return l.rfind(L"run ", 0) == 0; }));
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
    // Keeps the raw bytes together with their type, unexpanded, so that the destructor can write
    // back exactly what was there. The flag had turns true only if the value could be read into
    // the 600-byte buffer.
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
        // Creates the key again if Remove deleted it, then sets its default value.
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
        {"characters of the code page beyond ASCII", L"r\u00E9sum\u00E9.ini", L"r\u00E9sum\u00E9.ini"},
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

struct ThreadPageCase {
    const char* name;
    LANGID language;
    UINT threadPage;
    const wchar_t* file;
    bool readsTheSame;  // the line's bytes in the thread's page are the same text in the process's page
};

TEST_F(PdfTxt, WordPadLineIsUsedOnlyWhereTheProcessPageReadsItAsMade) {
    // The line is made in the thread's code page, and the started program
    // reads its bytes in the process's page (WinExec has no other). Where the
    // two pages read the bytes alike, WordPad gets the file; where they do
    // not, WordPad would open another name, here one that exists, and the
    // line is refused so that the shell print takes the file. In the
    // double-byte page each character takes two bytes where the process's
    // page has one '?': a line measured in the process's page would not hold
    // them.
    const ThreadPageCase cases[] = {
        {"Russian, code page 1251: other letters in the process's page", MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
         1251, L"\u041E\u0442\u0447\u0451\u0442.txt", false},
        {"Japanese, double-byte code page 932: other letters in the process's page",
         MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), 932, L"\u65E5\u672C\u8A9E.txt", false},
        {"Russian, a name that both pages read alike", MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), 1251,
         L"report 7.txt", true},
        {"French, the process's own code page", MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), 1252,
         L"r\u00E9sum\u00E9.txt", true},
    };
    for (const ThreadPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = c.file;
        if (!c.readsTheSame) {
            ASSERT_NE(c.threadPage, GetACP()) << "the test needs a process code page without these characters";
            char bytes[64] = {};
            int threadBytes =
                WideCharToMultiByte(c.threadPage, 0, name.c_str(), -1, bytes, sizeof(bytes), nullptr, nullptr);
            ASSERT_GT(threadBytes, 0);
            BOOL lost = FALSE;
            int processBytes = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, &lost);
            EXPECT_TRUE(lost) << "the process's page lacks the characters";
            if (c.threadPage == 932) {
                EXPECT_LT(processBytes, threadBytes) << "each character is one byte in the process's page, two here";
            }
            wchar_t seen[64] = {};
            ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, bytes, -1, seen, 64), 0);
            ASSERT_EQ(std::wstring::npos, std::wstring(seen).find(L'?')) << "every byte has a character";
            // The name WordPad would read: another file, which exists.
            standintest::MakeInputFile(dir, seen, "another file");
        }

        StandinControl wordpad(L"WordPad");
        engine->currentJob.strInputPath = standintest::MakeInputFile(dir, name.c_str());
        DriverOnThread run = {engine.get(), MAKELCID(c.language, SORT_DEFAULT), 0xdead};
        HANDLE thread = CreateThread(nullptr, 0, DriverOnThread::Run, &run, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 0xdead;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        ASSERT_EQ(0u, code) << "SetThreadLocale failed";
        if (!c.readsTheSame) {
            EXPECT_EQ(0, run.result);
            const std::vector<std::wstring> journal = JournalAfterAPrintThatStarts(wordpad);
            ASSERT_FALSE(journal.empty());
            EXPECT_NE(std::wstring::npos, journal[0].find(L"after.txt")) << "the refused line started nothing";
            EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(),
                                       [](const std::wstring& l) { return l.rfind(L"run ", 0) == 0; }));
            continue;
        }
        EXPECT_EQ(1, run.result);
        std::wstring line;
        for (int i = 0; i < 200 && line.empty() && run.result == 1; ++i) {
            if (!wordpad.Journal().empty()) line = wordpad.Journal()[0];
            else Sleep(50);
        }
        EXPECT_NE(std::wstring::npos, line.find(L" /p \"" + dir + name + L"\"")) << testhost::Narrow(line);
    }
}

TEST_F(PdfTxt, WordPadRefusesAPathThatTheCommandLineCannotHoldExactly) {
    // Each would reach WordPad as another path, or as more arguments: the
    // route starts nothing, and the road gives the file to the shell.
    const struct {
        const char* name;
        const wchar_t* file;
    } cases[] = {
        {"a character outside the code page", L"\u0416urnal.txt"},
        {"a fullwidth quotation mark, which best fit makes a quote", L"a\uFF02 /x \uFF02b.txt"},
        {"a quotation mark", L"a\" /x \"b.txt"},
        {"half of a surrogate pair", L"a\xD800" L"b.txt"},
    };
    StandinControl wordpad(L"WordPad");
    for (const auto& c : cases) {
        log.Clear();
        engine->currentJob.strInputPath = dir + c.file;
        EXPECT_EQ(0, engine->PrintTxtDoc()) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{L"Start CDocToPic::PrintTxtDoc \n"}, log.Lines()) << c.name;
    }
    const std::vector<std::wstring> journal = JournalAfterAPrintThatStarts(wordpad);
    ASSERT_FALSE(journal.empty());
    EXPECT_NE(std::wstring::npos, journal[0].find(L"after.txt")) << "the refused lines started nothing";
    EXPECT_EQ(1, std::count_if(journal.begin(), journal.end(),
                               [](const std::wstring& l) { return l.rfind(L"run ", 0) == 0; }));
}

// Exact or refused, in pages that take the no-best-fit and used-default
// flags and in those that take neither (UTF-7, UTF-8).
TEST(ExactAnsi, EveryCharacterConvertsExactlyOrTheTextIsRefused) {
    const struct {
        const char* name;
        UINT codePage;
        const wchar_t* text;
        bool exact;
    } cases[] = {
        {"1252, accented letters", 1252, L"r\u00E9sum\u00E9", true},
        {"1252, a letter it lacks", 1252, L"\u0416urnal", false},
        {"1252, a fullwidth quotation mark", 1252, L"a\uFF02b", false},
        {"932, kanji", 932, L"\u65E5\u672C\u8A9E", true},
        {"932, a letter it lacks", 932, L"\u00E9", false},
        {"UTF-8, any character", CP_UTF8, L"\u0416\u65E5\uFF02\u00E9", true},
        {"UTF-8, half of a surrogate pair", CP_UTF8, L"a\xD800" L"b", false},
        {"UTF-7, any character", CP_UTF7, L"\u0416\u65E5", true},
    };
    for (const auto& c : cases) {
        std::vector<char> out(1, 'x');
        EXPECT_EQ(c.exact, ConvertToExactAnsi(c.codePage, c.text, &out)) << c.name;
        if (!c.exact) {
            EXPECT_EQ(std::vector<char>(1, 'x'), out) << c.name << ": untouched";
            continue;
        }
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ('\0', out.back()) << c.name << ": terminated";
        wchar_t back[64] = {};
        ASSERT_GT(MultiByteToWideChar(c.codePage, 0, out.data(), -1, back, 64), 0) << c.name;
        EXPECT_STREQ(c.text, back) << c.name;
    }
}

TEST_F(PdfTxt, WordPadRefusals) {
    {
        SCOPED_TRACE("a command line beyond 520 characters starts nothing");
        StandinControl wordpad(L"WordPad");
        engine->currentJob.strInputPath = dir + std::wstring(500, L'n') + L".txt";
        EXPECT_EQ(0, engine->PrintTxtDoc());
        EXPECT_EQ(std::vector<std::wstring>{L"Start CDocToPic::PrintTxtDoc \n"}, log.Lines());
        const std::vector<std::wstring> journal = JournalAfterAPrintThatStarts(wordpad);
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

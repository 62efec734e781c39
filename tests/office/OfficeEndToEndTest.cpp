// Documents of every Office, PDF and text route converted through the built
// DLL as a host does it, with the stand-in programs and the printer driver
// stand-in; and each program's stand-in missing, where the road goes on to the
// shell's print verb.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "DocConFixture.h"
#include "tests/office/StandinControl.h"

using namespace testhost;
using standintest::StandinControl;

namespace {

// Convert starts one job through the interface and waits for its end; ResultNames then lists the
// files of the last job that ended, and LogHasPrefix searches the host's log.
class OfficeEndToEnd : public DocConFixture {
protected:
    OfficeEndToEnd() : DocConFixture(L"oe2e", false) {}
    // Converts doc into the temp folder; the final status (0 on time-out).
    LONG Convert(const std::wstring& doc, LONG* pages, LONG outType = 0) {
        LONG id = 0;
        std::wstring folder = dir.substr(0, dir.size() - 1);
        EXPECT_EQ(docCon->StartConvert(doc.c_str(), folder.c_str(), outType, &done.notify, 0, &id), 1);
        DWORD start = GetTickCount();
        // The state is polled and the event just shortens the wait: a missed notification costs at
        // most about 100 ms. 1 and -1 are the final states; other values keep the loop going for
        // about 40 seconds. The unsigned difference stays right when the tick count wraps.
        for (;;) {
            LONG status = 0;
            docCon->GetConvertState(id, &status, nullptr, pages);
            if (status == 1 || status == -1) {
                lastId = id;
                return status;
            }
            if (GetTickCount() - start > 40000) return 0;
            WaitForSingleObject(done.event, 100);
        }
    }
    std::vector<std::wstring> ResultNames() {
        std::vector<std::wstring> names;
        DWORD count = 0;
        // Asked with no buffer first to learn the count, then with room for 16 entries. More than
        // 16 gives an empty list, which the size checks of the tests report.
        if (docCon->GetConvertFiles(lastId, nullptr, &count) != S_OK || count > 16) return names;
        OutputFileEntry entries[16] = {};
        if (docCon->GetConvertFiles(lastId, entries, &count) != S_OK) return names;
        for (DWORD i = 0; i < count && i < 16; ++i) names.push_back(entries[i].szName);
        return names;
    }
    bool LogHasPrefix(const std::wstring& prefix) {
        for (const std::wstring& line : host.log.Lines())
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    LONG lastId = 0;
};

// The extension is compared in lower case: a mixed-case deck.PPTX takes
// PowerPoint's export too, not the printer.
TEST_F(OfficeEndToEnd, AMixedCaseExtensionTakesTheExportToo) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 2);
    DriverScript driver(5, L"2");
    std::wstring deck = standintest::MakeInputFile(dir, L"deck.PPTX");
    LONG pages = 0;
    ASSERT_EQ(1, Convert(deck, &pages));
    EXPECT_EQ(2, pages);
    EXPECT_EQ(2u, ResultNames().size());
    EXPECT_TRUE(host.log.WaitFor(L"ConvertPPTFile PPT Finished!\n", 5000));
    EXPECT_FALSE(LogHasPrefix(L"Start AutoStartService")) << "the printer road was not taken";
    EXPECT_TRUE(ppt.WaitForLine(L"Presentation.Close 0x7F7 method ()", 5000));
}

TEST_F(OfficeEndToEnd, APresentationIsExportedByPowerPointWithoutThePrinter) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 3);
    // The driver script has 5 pages and the deck 3 slides, so a page count of 3 shows that the
    // pictures came from PowerPoint.
    DriverScript driver(5, L"2");
    std::wstring deck = standintest::MakeInputFile(dir, L"Talk.pptx");
    LONG pages = 0;
    ASSERT_EQ(1, Convert(deck, &pages));
    EXPECT_EQ(3, pages);
    std::vector<std::wstring> names = ResultNames();
    ASSERT_EQ(3u, names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // The listing names pages by the module's rule; the files carry the
        // extension in PowerPoint's letter case.
        std::wstring suffix = std::to_wstring(i + 1) + L".jpg";
        // This guards the subtraction below and requires a base name before the page number.
        ASSERT_GT(names[i].size(), suffix.size());
        EXPECT_EQ(suffix, names[i].substr(names[i].size() - suffix.size()));
        // A listed .jpg finds PowerPoint's .JPG because Windows ignores case in file names.
        EXPECT_NE(0u, FileSize(dir + names[i]));
    }
    // The state turns done before the driver's last lines are written.
    EXPECT_TRUE(host.log.WaitFor(L"ConvertPPTFile PPT Finished!\n", 5000));
    EXPECT_FALSE(LogHasPrefix(L"Start AutoStartService")) << "the printer road was not taken";
    EXPECT_TRUE(driver.Journal().empty());
    EXPECT_TRUE(ppt.AllReleased()) << Narrow(ppt.Balance());
}

// Two presentations converted into one folder, one after the other: the
// second job neither renames nor lists the first one's pages.
TEST_F(OfficeEndToEnd, TwoPresentationsIntoOneFolderKeepTheirOwnPages) {
    StandinControl ppt(L"PowerPoint");
    DriverScript driver(5, L"2");
    ppt.Set(L"Slides", 2);
    LONG pages = 0;
    ASSERT_EQ(1, Convert(standintest::MakeInputFile(dir, L"First.pptx"), &pages));
    std::vector<std::wstring> first = ResultNames();
    ASSERT_EQ(2u, first.size());
    ppt.Set(L"Slides", 3);
    ASSERT_EQ(1, Convert(standintest::MakeInputFile(dir, L"Second.pptx"), &pages));
    EXPECT_EQ(3, pages);
    std::vector<std::wstring> second = ResultNames();
    ASSERT_EQ(3u, second.size());
    for (const std::wstring& name : first) {
        EXPECT_NE(0u, FileSize(dir + name)) << "the first job's page is still there: " << Narrow(name);
        EXPECT_EQ(second.end(), std::find(second.begin(), second.end(), name)) << Narrow(name);
    }
    for (const std::wstring& name : second) EXPECT_NE(0u, FileSize(dir + name)) << Narrow(name);
}

TEST_F(OfficeEndToEnd, DocumentsPrintedByTheirProgramsEndDoneWithTheDriversPages) {
    standintest::ReaderRegistration reader(L"FoxitReader.Document", standintest::BinDir() + L"FoxitReader.exe");
    StandinControl word(L"Word"), excel(L"Excel"), foxit(L"FoxitReader"), wordpad(L"WordPad");
    const struct {
        const wchar_t* name;
        const StandinControl* program;
    } cases[] = {
        {L"Letter.docx", &word}, {L"Book.xlsx", &excel}, {L"Manual.pdf", &foxit}, {L"notes.txt", &wordpad}};
    for (const auto& c : cases) {
        DriverScript driver(2, L"2");
        std::wstring doc = standintest::MakeInputFile(dir, c.name);
        LONG pages = 0;
        ASSERT_EQ(1, Convert(doc, &pages)) << Narrow(c.name);
        EXPECT_EQ(2, pages) << Narrow(c.name);
        EXPECT_TRUE(driver.JournalHas(L"print " + doc)) << Narrow(c.name);
        // The job makes NivoPrinter the default, and the check after the loop expects the earlier
        // default printer back.
        EXPECT_TRUE(driver.JournalHas(L"default NivoPrinter")) << Narrow(c.name);
        bool printed = false;
        for (const std::wstring& line : c.program->Journal())
            if (line == L"print " + doc + L" on NivoPrinter") printed = true;
        EXPECT_TRUE(printed) << Narrow(c.name);
        // Pages alone would not tell the program's own printing from the shell's print verb, so
        // the fallback's log line must be absent.
        EXPECT_FALSE(LogHasPrefix(L"ShellExecute print 1")) << Narrow(c.name);
        EXPECT_EQ(2u, ResultNames().size()) << Narrow(c.name);
    }
    EXPECT_TRUE(word.AllReleased()) << Narrow(word.Balance());
    EXPECT_TRUE(excel.AllReleased()) << Narrow(excel.Balance());
    EXPECT_EQ(L"Bed Printer", DefaultPrinter());
}

// The shell's "print" verb of the bed's document type, given to one more
// extension for the object's lifetime, so that a shell print of that type
// prints on the bed as a second print would; the extension's key as it was
// is put back afterwards.
class ShellPrintFor {
public:
    explicit ShellPrintFor(const wchar_t* extension) : m_extension(extension) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, extension, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            m_existed = true;
            DWORD bytes = sizeof(m_class) - sizeof(wchar_t);
            DWORD type = 0;
            m_hadClass = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(m_class), &bytes) ==
                             ERROR_SUCCESS &&
                         type == REG_SZ;
            RegCloseKey(key);
        }
        SetClass(L"NivoTestDoc");
    }
    ~ShellPrintFor() {
        if (!m_existed) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, m_extension.c_str());
        } else if (m_hadClass) {
            SetClass(m_class);
        } else {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, m_extension.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, nullptr);
                RegCloseKey(key);
            }
        }
    }
    ShellPrintFor(const ShellPrintFor&) = delete;
    ShellPrintFor& operator=(const ShellPrintFor&) = delete;

private:
    void SetClass(const wchar_t* name) const {
        RegSetKeyValueW(HKEY_CLASSES_ROOT, m_extension.c_str(), nullptr, REG_SZ, name,
                        static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)));
    }
    std::wstring m_extension;
    bool m_existed = false, m_hadClass = false;
    wchar_t m_class[260] = {};
};

// Once Word or Excel has printed, a Close that raises does not make the road
// print the document again through the shell: one print, the job done with
// the driver's pages, and the application told to quit without a prompt.
TEST_F(OfficeEndToEnd, ACloseThatRaisesAfterPrintingLeavesOnePrint) {
    StandinControl word(L"Word"), excel(L"Excel");
    const std::wstring omit = L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004";
    const struct {
        const wchar_t* name;
        const wchar_t* extension;
        const StandinControl* program;
        const wchar_t* close;
        std::wstring beforeQuit;  // the call that keeps the open document from prompting
    } cases[] = {
        {L"Letter.docx", L".docx", &word, L"Document.Close",
         L"Application.Quit 0x451 method (VT_BYREF|VT_VARIANT>VT_I4:0, " + omit + L", " + omit + L")"},
        {L"Book.xlsx", L".xlsx", &excel, L"Workbook.Close", L"Application.DisplayAlerts 0x157 put (VT_BOOL:0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        ShellPrintFor shellPrint(c.extension);
        c.program->Set(L"RaiseOn", c.close);
        host.log.Clear();
        DriverScript driver(2, L"2");
        std::wstring doc = standintest::MakeInputFile(dir, c.name);
        LONG pages = 0;
        ASSERT_EQ(1, Convert(doc, &pages));
        EXPECT_EQ(2, pages);
        EXPECT_EQ(2u, ResultNames().size());
        EXPECT_FALSE(LogHasPrefix(L"ShellExecute print 1"));
        const std::vector<std::wstring> printed = driver.Journal();
        EXPECT_EQ(1, std::count(printed.begin(), printed.end(), L"print " + doc));
        const std::vector<std::wstring> calls = c.program->Calls();
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), c.beforeQuit));
        const std::vector<std::wstring> journal = c.program->Journal();
        EXPECT_EQ(journal.end(), std::find(journal.begin(), journal.end(), L"save prompt"));
        EXPECT_TRUE(c.program->AllReleased()) << Narrow(c.program->Balance());
    }
    EXPECT_EQ(L"Bed Printer", DefaultPrinter());
}

TEST_F(OfficeEndToEnd, WithoutTheProgramTheJobGoesToTheShellPrint) {
    const struct {
        const wchar_t* name;
        const wchar_t* progId;
    } cases[] = {{L"deck.ppt", L"PowerPoint.Application"},
                 {L"letter.doc", L"Word.Application"},
                 {L"book.xls", L"Excel.Application"}};
    for (const auto& c : cases) {
        // Hidden for this pass of the loop; without a registered ProgID the Office route gives up
        // and the shell's verb is next.
        standintest::HiddenProgId hidden(c.progId);
        host.log.Clear();
        std::wstring doc = standintest::MakeInputFile(dir, c.name);
        LONG pages = 0;
        // Either final state will do: the test is about the road taken, not about whether the
        // shell's print succeeds on this machine.
        EXPECT_NE(0, Convert(doc, &pages)) << Narrow(c.name);
        EXPECT_TRUE(host.log.Contains(L"ShellExecute print 1,file = " + doc + L".\n")) << Narrow(c.name);
    }
    {
        // No PDF reader registered, and WordPad's entry gone.
        host.log.Clear();
        std::wstring pdf = standintest::MakeInputFile(dir, L"x.pdf");
        LONG pages = 0;
        EXPECT_NE(0, Convert(pdf, &pages));
        EXPECT_TRUE(host.log.Contains(L"ShellExecute print 1,file = " + pdf + L".\n"));
    }
}

}  // namespace

// The Office save-as-web roads against the Office stand-ins: what each program
// is asked, in order, with the argument types and values, when it is told to
// quit, and that every object it handed out is released.
#include <gtest/gtest.h>

#include "TestHost.h"
#include "WebTestUtil.h"
#include "tests/office/StandinControl.h"

using namespace webtest;
using standintest::StandinControl;
using testhost::Narrow;

namespace {

const std::wstring kOmitted = L"VT_ERROR:0x80020004";
const std::wstring kRefFalse = L"VT_BYREF|VT_VARIANT>VT_I2:0";
const std::wstring kRefOmitted = L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004";

std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return s;
}

std::wstring Repeat(const std::wstring& item, int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s += (i ? L", " : L"") + item;
    return s;
}

std::string JoinLines(const std::vector<std::wstring>& lines) {
    std::wstring all;
    for (const std::wstring& l : lines) all += l + L"\n";
    return Narrow(all);
}

class OfficeWeb : public ::testing::Test {
protected:
    void SetUp() override {
        src = testhost::MakeTempDir(L"wofsrc");
        out = testhost::MakeTempDir(L"wofout");
    }
    void TearDown() override {
        testhost::RemoveTree(src);
        testhost::RemoveTree(out);
    }
    // Runs one conversion on its own thread; the final state.
    LONG Convert(const std::wstring& input) {
        ConvertNotify none = {};
        EXPECT_EQ(1, conv.StartConvert(input.c_str(), out.c_str(), 0, &none));
        EXPECT_TRUE(conv.WaitThread(60000));
        return conv.State();
    }
    std::vector<std::pair<std::wstring, DWORD>> Listing() {
        LONG count = 16;
        OutputFileEntry entries[16];
        std::vector<std::pair<std::wstring, DWORD>> got;
        if (!conv.GetResultFiles(entries, &count)) return got;
        for (LONG i = 0; i < count; ++i) got.push_back({entries[i].szName, entries[i].bMainFile});
        return got;
    }
    std::wstring src, out;
    WebConverter conv;
};

TEST_F(OfficeWeb, WordSavesTheDocumentAsAPage) {
    StandinControl word(L"Word");
    std::wstring input = src + L"Report.docx";
    ASSERT_TRUE(WriteBytes(input, "document"));
    ASSERT_EQ(StatusDone, Convert(input));
    std::wstring page = out + L"REPORT.htm";
    std::vector<std::wstring> want = {
        L"Application.Visible 0x17 put (VT_BOOL:0)",
        L"Application.Documents 0x6 get ()",
        L"Documents.Open 0xF method (VT_BYREF|VT_VARIANT>VT_BSTR:\"" + Upper(input) + L"\", " + Repeat(kRefFalse, 3) +
            L", " + Repeat(kRefOmitted, 2) + L", " + kRefFalse + L", " + Repeat(kRefOmitted, 5) + L")",
        L"Document.SaveAs 0x66 method (VT_BYREF|VT_VARIANT>VT_BSTR:\"" + page + L"\", VT_BYREF|VT_VARIANT>VT_I4:8, " +
            kRefFalse + L", VT_BYREF|VT_VARIANT>VT_BSTR:\"\", VT_BYREF|VT_VARIANT>VT_I2:1, " +
            L"VT_BYREF|VT_VARIANT>VT_BSTR:\"\", " + Repeat(kRefFalse, 5) + L")",
        L"Document.Close 0x451 method (" + Repeat(kRefFalse, 3) + L")",
        L"Application.Quit 0x451 method (" + Repeat(kRefOmitted, 3) + L")",
    };
    EXPECT_EQ(want, word.Calls()) << JoinLines(word.Journal());
    EXPECT_TRUE(word.AllReleased()) << Narrow(word.Balance());
    EXPECT_TRUE(Exists(page));
    EXPECT_EQ((std::vector<std::pair<std::wstring, DWORD>>{{L"REPORT.htm", 1}}), Listing());
}

TEST_F(OfficeWeb, PowerPointSavesAWebArchiveAndQuitsWhenNothingElseIsOpen) {
    struct Case {
        const char* label;
        DWORD otherOpen;
        bool quit;
    };
    const Case cases[] = {{"alone", 0, true}, {"another presentation open", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StandinControl powerPoint(L"PowerPoint");
        powerPoint.Set(L"OtherOpen", c.otherOpen);
        std::wstring input = src + L"Deck.pptx";
        ASSERT_TRUE(WriteBytes(input, "slides"));
        ASSERT_EQ(StatusDone, Convert(input));
        std::vector<std::wstring> want = {
            L"Application.Presentations 0x7D1 get ()",
            L"Presentations.Open 0x7D4 method (VT_BSTR:\"" + Upper(input) + L"\", VT_I4:1, VT_I4:0, VT_I4:0)",
            L"Presentation.SaveAs 0x7F4 method (VT_BSTR:\"" + out + L"ppt.mht\", VT_I4:20, VT_I4:0)",
            L"Presentation.Close 0x7F7 method ()",
            L"Presentations.Count 0xB get ()",
        };
        if (c.quit) want.push_back(L"Application.Quit 0x7E5 method ()");
        EXPECT_EQ(want, powerPoint.Calls()) << JoinLines(powerPoint.Journal());
        EXPECT_TRUE(powerPoint.AllReleased()) << Narrow(powerPoint.Balance());
        EXPECT_EQ((std::vector<std::pair<std::wstring, DWORD>>{{L"ppt.mht", 1}}), Listing());
        conv.Stop();
    }
}

// The format follows the output path: ".mht" in any case gives the archive.
TEST_F(OfficeWeb, PowerPointFormatFollowsTheOutputPath) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::wstring input = src + L"DECK.PPT";
    ASSERT_TRUE(WriteBytes(input, "slides"));
    struct Case {
        const wchar_t* output;
        long format;
    };
    const Case cases[] = {{L"a.Mht", 20}, {L"c.htm", 12}, {L"noext", 12}, {L"d.mhtml", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.output));
        StandinControl powerPoint(L"PowerPoint");
        std::wstring path = out + c.output;
        EXPECT_EQ(1, conv.ConvertPPTToWeb(input.c_str(), path.c_str()));
        std::vector<std::wstring> calls = powerPoint.Calls();
        ASSERT_GE(calls.size(), 3u) << JoinLines(powerPoint.Journal());
        EXPECT_EQ(L"Presentation.SaveAs 0x7F4 method (VT_BSTR:\"" + path + L"\", VT_I4:" + std::to_wstring(c.format) +
                      L", VT_I4:0)",
                  calls[2]);
        EXPECT_TRUE(powerPoint.AllReleased()) << Narrow(powerPoint.Balance());
    }
    CoUninitialize();
}

TEST_F(OfficeWeb, ExcelSavesTheWorkbookAndClosesItWithTheInputPath) {
    StandinControl excel(L"Excel");
    std::wstring input = src + L"Book.xlsx";
    ASSERT_TRUE(WriteBytes(input, "cells"));
    ASSERT_EQ(StatusDone, Convert(input));
    std::wstring page = out + L"BOOK.htm";
    std::vector<std::wstring> want = {
        L"Application.Visible 0x22E put (VT_BOOL:0)",
        L"Application.UserControl 0x4BA put (VT_BOOL:-1)",
        L"Application.Workbooks 0x23C get ()",
        L"Workbooks.Open 0x2AA method (VT_BSTR:\"" + Upper(input) + L"\", " + Repeat(kOmitted, 12) + L")",
        L"Workbook.SaveAs 0x11C method (VT_BSTR:\"" + page + L"\", VT_I4:44, " + Repeat(kOmitted, 4) + L", VT_I4:0, " +
            Repeat(kOmitted, 4) + L")",
        L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + Upper(input) + L"\", VT_I2:0)",
        L"Application.Quit 0x12E method ()",
    };
    EXPECT_EQ(want, excel.Calls()) << JoinLines(excel.Journal());
    EXPECT_TRUE(excel.AllReleased()) << Narrow(excel.Balance());
    EXPECT_EQ((std::vector<std::pair<std::wstring, DWORD>>{{L"BOOK.htm", 1}}), Listing());
}

// An Open that fails, or gives no presentation, ends the road: no save, no
// close, no quit, and every object PowerPoint handed out is released.
TEST_F(OfficeWeb, OpenThatFailsGetsNoCloseAndNoQuit) {
    struct Case {
        const wchar_t* app;
        const wchar_t* file;
        bool exists;
        const wchar_t* control;  // a DWORD 1 the stand-in is given, or NULL
        size_t calls;            // the Open is the last of them
        const wchar_t* open;
        const wchar_t* result;   // the Open's journaled failure, or NULL
    };
    const Case cases[] = {
        {L"Word", L"missing.doc", false, nullptr, 3, L"Documents.Open 0xF method (", L" -> 0x80020009"},
        {L"PowerPoint", L"missing.pptx", false, nullptr, 2, L"Presentations.Open 0x7D4 method (", L" -> 0x80020009"},
        {L"Excel", L"missing.xls", false, nullptr, 4, L"Workbooks.Open 0x2AA method (", L" -> 0x80020009"},
        {L"PowerPoint", L"Empty.pptx", true, L"OpenNothing", 2, L"Presentations.Open 0x7D4 method (", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(std::wstring(c.app) + L" " + c.file));
        StandinControl app(c.app);
        if (c.control) app.Set(c.control, 1);
        if (c.exists) {
            ASSERT_TRUE(WriteBytes(src + c.file, "x"));
        }
        ASSERT_EQ(StatusFailed, Convert(src + c.file));
        std::vector<std::wstring> calls = app.Calls();
        ASSERT_EQ(c.calls, calls.size()) << JoinLines(app.Journal());
        EXPECT_EQ(0u, calls.back().find(c.open)) << Narrow(calls.back());
        if (c.result) {
            EXPECT_NE(std::wstring::npos, calls.back().find(c.result)) << Narrow(calls.back());
        } else {
            EXPECT_EQ(std::wstring::npos, calls.back().find(L" -> ")) << Narrow(calls.back());
        }
        EXPECT_TRUE(app.AllReleased()) << Narrow(app.Balance());
        EXPECT_TRUE(ListNames(out).empty());
        conv.Stop();
    }
}

// A save that fails ends the road there: the document stays open and the
// program is not told to quit.
TEST_F(OfficeWeb, SaveThatFailsEndsWithoutCloseOrQuit) {
    struct Case {
        const wchar_t* app;
        const wchar_t* file;
        const wchar_t* raiseOn;
        size_t calls;  // the SaveAs is the last of them
        const wchar_t* save;
    };
    const Case cases[] = {
        {L"Word", L"Report.doc", L"Document.SaveAs", 4, L"Document.SaveAs 0x66 method ("},
        {L"PowerPoint", L"Deck.ppt", L"Presentation.SaveAs", 3, L"Presentation.SaveAs 0x7F4 method ("},
        {L"Excel", L"Book.xlsx", L"Workbook.SaveAs", 5, L"Workbook.SaveAs 0x11C method ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.app));
        StandinControl app(c.app);
        app.Set(L"RaiseOn", c.raiseOn);
        app.Set(L"RaiseDescription", L"disk full");
        std::wstring input = src + c.file;
        ASSERT_TRUE(WriteBytes(input, "document"));
        ASSERT_EQ(StatusFailed, Convert(input));
        std::vector<std::wstring> calls = app.Calls();
        ASSERT_EQ(c.calls, calls.size()) << JoinLines(app.Journal());
        EXPECT_EQ(0u, calls.back().find(c.save)) << Narrow(calls.back());
        EXPECT_NE(std::wstring::npos, calls.back().find(L" -> 0x80020009")) << Narrow(calls.back());
        EXPECT_TRUE(app.AllReleased()) << Narrow(app.Balance());
        conv.Stop();
    }
}

TEST_F(OfficeWeb, ProgramThatIsNotInstalledFailsAtOnce) {
    const wchar_t* progIds[] = {L"Word.Application", L"Excel.Application", L"PowerPoint.Application"};
    const wchar_t* inputs[] = {L"a.doc", L"b.xls", L"c.ppt"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(Narrow(progIds[i]));
        standintest::HiddenProgId hidden(progIds[i]);
        ASSERT_TRUE(WriteBytes(src + inputs[i], "x"));
        EXPECT_EQ(StatusFailed, Convert(src + inputs[i]));
        conv.Stop();
    }
}

}  // namespace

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
// An optional argument left out is passed in Automation as a VT_ERROR holding
// DISP_E_PARAMNOTFOUND, 0x80020004. Word's calls take their arguments as references to variants,
// so the same values appear there in a by-reference form.
const std::wstring kRefOmitted = L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004";

// The converter upper-cases the input path before it hands it to a program, so expected calls are
// built the same way. Only the letters a to z are changed here.
std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return s;
}

// Builds a run of equal arguments as the journal writes them: three times x gives "x, x, x". There
// is no separator at either end, so callers add their own.
std::wstring Repeat(const std::wstring& item, int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s += (i ? L", " : L"") + item;
    return s;
}

// Puts the whole journal into a failure message, one line per entry.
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
        // The descriptor is zeroed because these tests watch the programs' calls and not the
        // notifications.
        ConvertNotify none = {};
        EXPECT_EQ(1, conv.StartConvert(input.c_str(), out.c_str(), 0, &none));
        EXPECT_TRUE(conv.WaitThread(60000));
        return conv.State();
    }
    std::vector<std::pair<std::wstring, DWORD>> Listing() {
        LONG count = 16;
        OutputFileEntry entries[16];
        std::vector<std::pair<std::wstring, DWORD>> got;
        // An empty result stands for a refused listing, so a comparison with the expected files
        // fails in that case too.
        if (!conv.GetResultFiles(entries, &count)) return got;
        for (LONG i = 0; i < count; ++i) got.push_back({entries[i].szName, entries[i].bMainFile});
        return got;
    }
    std::wstring src, out;
    // Keeps its state between rounds of a loop, along with the input and output paths of the last
    // start.
    WebConverter conv;
};

TEST_F(OfficeWeb, WordSavesTheDocumentAsAPage) {
    StandinControl word(L"Word");
    std::wstring input = src + L"Report.docx";
    ASSERT_TRUE(WriteBytes(input, "document"));
    ASSERT_EQ(StatusDone, Convert(input));
    std::wstring page = out + L"REPORT.htm";
    // The list is compared as a whole, so order, argument types and values all count, and an extra
    // call fails as well. The input appears in upper case, while the output folder keeps its case
    // and only the page's base name is upper-cased.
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
    // Checks the references too: an object still held after the conversion could keep the program
    // alive even though it was told to quit.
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
    // ConvertPPTToWeb is called directly, without the conversion thread that normally enters the
    // apartment, so the test enters one and leaves it at the end.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::wstring input = src + L"DECK.PPT";
    ASSERT_TRUE(WriteBytes(input, "slides"));
    struct Case {
        const wchar_t* output;
        long format;
    };
    // Only a path that ends in ".mht" gives format 20. "d.mhtml" merely contains it and gets 12,
    // like a page or a path without an extension.
    const Case cases[] = {{L"a.Mht", 20}, {L"c.htm", 12}, {L"noext", 12}, {L"d.mhtml", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.output));
        StandinControl powerPoint(L"PowerPoint");
        std::wstring path = out + c.output;
        EXPECT_EQ(1, conv.ConvertPPTToWeb(input.c_str(), path.c_str()));
        std::vector<std::wstring> calls = powerPoint.Calls();
        // The format is read from the third call, after the Presentations get and the Open, so
        // there must be at least three.
        ASSERT_GE(calls.size(), 3u) << JoinLines(powerPoint.Journal());
        EXPECT_EQ(L"Presentation.SaveAs 0x7F4 method (VT_BSTR:\"" + path + L"\", VT_I4:" + std::to_wstring(c.format) +
                      L", VT_I4:0)",
                  calls[2]);
        EXPECT_TRUE(powerPoint.AllReleased()) << Narrow(powerPoint.Balance());
    }
    CoUninitialize();
}

// Close is given the input path as its file name argument, along with zero for its other two, and
// Quit follows without a count of open workbooks. The -1 for UserControl is Automation's true.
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

// What each program is told after a failed call: Word and Excel close the
// document they opened unsaved and quit, Word saying not to save; PowerPoint
// closes the presentation it opened and quits as on success, only when no
// presentation remains open.
const std::wstring kWordClose = L"Document.Close 0x451 method (" + Repeat(kRefFalse, 3) + L")";
// On success Word's Quit leaves out all three arguments. After a failure the first one is an
// explicit false.
const std::wstring kWordQuitUnsaved =
    L"Application.Quit 0x451 method (" + kRefFalse + L", " + Repeat(kRefOmitted, 2) + L")";
const std::wstring kExcelQuit = L"Application.Quit 0x12E method ()";
const std::wstring kPowerPointClose = L"Presentation.Close 0x7F7 method ()";
const std::wstring kPowerPointCount = L"Presentations.Count 0xB get ()";
const std::wstring kPowerPointQuit = L"Application.Quit 0x7E5 method ()";
// The ending the journal gives a call that raised: DISP_E_EXCEPTION, the result of an Invoke whose
// method threw.
const std::wstring kRaised = L" -> 0x80020009";

// Excel's close names the input path, so the expected text has to be built for each workbook.
std::wstring ExcelClose(const std::wstring& input) {
    return L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + Upper(input) + L"\", VT_I2:0)";
}

// The calls that follow the one at index. For the last call, or an index past the end, the result
// is empty.
std::vector<std::wstring> After(const std::vector<std::wstring>& calls, size_t index) {
    return index < calls.size() ? std::vector<std::wstring>(calls.begin() + index + 1, calls.end())
                                : std::vector<std::wstring>();
}

// An Open that fails, or gives no presentation, leaves nothing to close:
// the program is told to quit as after any other failure.
TEST_F(OfficeWeb, OpenThatFailsClosesNothingAndQuits) {
    struct Case {
        const wchar_t* app;
        const wchar_t* file;
        bool exists;
        const wchar_t* control;  // a DWORD 1 the stand-in is given, or NULL
        const wchar_t* open;
        const wchar_t* result;   // the Open's journaled failure, or NULL
        std::vector<std::wstring> after;  // the calls after the Open, in order
    };
    // The first three rows name files that do not exist, so Open raises. In the last row the file
    // exists and Open succeeds without giving a presentation, so no failure is journaled but the
    // road must fail all the same.
    const Case cases[] = {
        {L"Word", L"missing.doc", false, nullptr, L"Documents.Open 0xF method (", kRaised.c_str(), {kWordQuitUnsaved}},
        {L"PowerPoint", L"missing.pptx", false, nullptr, L"Presentations.Open 0x7D4 method (", kRaised.c_str(),
         {kPowerPointCount, kPowerPointQuit}},
        {L"Excel", L"missing.xls", false, nullptr, L"Workbooks.Open 0x2AA method (", kRaised.c_str(), {kExcelQuit}},
        {L"PowerPoint", L"Empty.pptx", true, L"OpenNothing", L"Presentations.Open 0x7D4 method (", nullptr,
         {kPowerPointCount, kPowerPointQuit}},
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
        size_t open = 0;
        while (open < calls.size() && calls[open].find(c.open) != 0) ++open;
        // Without this check the loop above could have run past the last call, and calls[open]
        // would read outside the vector.
        ASSERT_LT(open, calls.size()) << JoinLines(app.Journal());
        if (c.result) {
            EXPECT_NE(std::wstring::npos, calls[open].find(c.result)) << Narrow(calls[open]);
        } else {
            EXPECT_EQ(std::wstring::npos, calls[open].find(L" -> ")) << Narrow(calls[open]);
        }
        EXPECT_EQ(c.after, After(calls, open)) << JoinLines(app.Journal());
        EXPECT_TRUE(app.AllReleased()) << Narrow(app.Balance());
        // A failed conversion leaves nothing behind in the output folder.
        EXPECT_TRUE(ListNames(out).empty());
        conv.Stop();
    }
}

// A call that raises in Open, SaveAs or Close: the road fails, the program
// gets the close where something was opened, each step once, then the quit,
// and its process ends. The stand-in, like Office started for automation,
// stays running as long as it was not told to quit.
TEST_F(OfficeWeb, CallThatRaisesClosesWhatWasOpenedAndQuits) {
    struct Case {
        const wchar_t* app;
        const wchar_t* file;
        const wchar_t* raiseOn;
        DWORD otherOpen;                  // PowerPoint's presentations beside ours
        std::vector<std::wstring> after;  // the calls after the one that raised, in order
    };
    // Has to match the path built from the Excel rows below, because the expected Close contains
    // it.
    const std::wstring book = src + L"Book.xlsx";
    const Case cases[] = {
        {L"Word", L"Report.doc", L"Documents.Open", 0, {kWordQuitUnsaved}},
        {L"Word", L"Report.doc", L"Document.SaveAs", 0, {kWordClose, kWordQuitUnsaved}},
        {L"Word", L"Report.doc", L"Document.Close", 0, {kWordQuitUnsaved}},
        {L"Excel", L"Book.xlsx", L"Workbooks.Open", 0, {kExcelQuit}},
        {L"Excel", L"Book.xlsx", L"Workbook.SaveAs", 0, {ExcelClose(book), kExcelQuit}},
        {L"Excel", L"Book.xlsx", L"Workbook.Close", 0, {kExcelQuit}},
        {L"PowerPoint", L"Deck.ppt", L"Presentations.Open", 0, {kPowerPointCount, kPowerPointQuit}},
        {L"PowerPoint", L"Deck.ppt", L"Presentation.SaveAs", 0, {kPowerPointClose, kPowerPointCount, kPowerPointQuit}},
        // PowerPoint holds a presentation still, its own or the user's: it
        // stays, as it does on success.
        {L"PowerPoint", L"Deck.ppt", L"Presentation.Close", 0, {kPowerPointCount}},
        {L"PowerPoint", L"Deck.ppt", L"Presentation.SaveAs", 1, {kPowerPointClose, kPowerPointCount}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(std::wstring(c.raiseOn) + L" raises, other presentations " + std::to_wstring(c.otherOpen)));
        StandinControl app(c.app);
        app.Set(L"RaiseOn", c.raiseOn);
        app.Set(L"RaiseDescription", L"disk full");
        if (c.otherOpen) app.Set(L"OtherOpen", c.otherOpen);
        // Derived from the last expected call, so every row needs at least one call in after. The
        // rows that end with Presentations.Count expect the program to stay.
        const bool quits = c.after.back().find(L"Application.Quit") == 0;
        if (quits) app.Set(L"StayWithoutQuitMs", 30000);
        std::wstring input = src + c.file;
        ASSERT_TRUE(WriteBytes(input, "document"));
        ASSERT_EQ(StatusFailed, Convert(input));
        std::vector<std::wstring> calls = app.Calls();
        size_t raised = 0;
        while (raised < calls.size() && calls[raised].find(L" -> ") == std::wstring::npos) ++raised;
        ASSERT_LT(raised, calls.size()) << JoinLines(app.Journal());
        // The " 0x" after the name makes the match exact, and the position 0 shows that the first
        // call to fail is the one that was told to raise.
        EXPECT_EQ(0u, calls[raised].find(std::wstring(c.raiseOn) + L" 0x")) << Narrow(calls[raised]);
        EXPECT_EQ(kRaised, calls[raised].substr(calls[raised].size() - kRaised.size())) << Narrow(calls[raised]);
        EXPECT_EQ(c.after, After(calls, raised)) << JoinLines(app.Journal());
        EXPECT_TRUE(app.AllReleased()) << Narrow(app.Balance());
        if (quits) {
            EXPECT_TRUE(app.WaitForLine(L"server ends", 10000)) << "the program keeps running";
        }
        conv.Stop();
    }
}

TEST_F(OfficeWeb, ProgramThatIsNotInstalledFailsAtOnce) {
    const wchar_t* progIds[] = {L"Word.Application", L"Excel.Application", L"PowerPoint.Application"};
    const wchar_t* inputs[] = {L"a.doc", L"b.xls", L"c.ppt"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(Narrow(progIds[i]));
        // The ProgID stays hidden for the lifetime of this object, which covers the conversion and
        // ends with the round.
        standintest::HiddenProgId hidden(progIds[i]);
        ASSERT_TRUE(WriteBytes(src + inputs[i], "x"));
        EXPECT_EQ(StatusFailed, Convert(src + inputs[i]));
        conv.Stop();
    }
}

}  // namespace

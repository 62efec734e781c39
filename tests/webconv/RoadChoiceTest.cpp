// Which road a conversion takes and what it hands the Office roads. The Office
// roads are replaced in this program (FakeOfficeRoads.cpp) by recorders.
#include <gtest/gtest.h>

#include "FakeOfficeRoads.h"
#include "TestHost.h"
#include "WebTestUtil.h"

using namespace webtest;
using testhost::Narrow;

namespace {

TEST(RoadChoice, OfficeDocumentsGoToTheirProgram) {
    const std::wstring longFolder = L"D:\\" + std::wstring(248, L'o');  // 251 and its backslash: 252
    struct Case {
        const wchar_t* input;
        const wchar_t* folder;
        LONG result;            // what the fake road answers
        const wchar_t* road;    // NULL: no Office road
        const wchar_t* in;
        const wchar_t* outPath;
        const wchar_t* mainPage;
        LONG state;
    };
    const Case cases[] = {
        {L"C:\\Docs\\Report.docx", L"D:\\out", 1, L"Word", L"C:\\DOCS\\REPORT.DOCX", L"D:\\out\\REPORT.htm",
         L"REPORT.htm", StatusDone},
        {L"C:\\Docs\\old.doc", L"D:\\out\\", 0, L"Word", L"C:\\DOCS\\OLD.DOC", L"D:\\out\\OLD.htm", L"OLD.htm",
         StatusFailed},
        {L"c:\\slides\\Deck.pptx", L"D:\\out", 1, L"PowerPoint", L"C:\\SLIDES\\DECK.PPTX", L"D:\\out\\ppt.mht",
         L"ppt.mht", StatusDone},
        {L"c:\\slides\\other.ppt", L"D:\\out", 1, L"PowerPoint", L"C:\\SLIDES\\OTHER.PPT", L"D:\\out\\ppt.mht",
         L"ppt.mht", StatusDone},
        {L"C:\\x\\Book.xls", L"E:\\web", 1, L"Excel", L"C:\\X\\BOOK.XLS", L"E:\\web\\BOOK.htm", L"BOOK.htm",
         StatusDone},
        {L"C:\\x\\Book.xlsx", L"E:\\web", 0, L"Excel", L"C:\\X\\BOOK.XLSX", L"E:\\web\\BOOK.htm", L"BOOK.htm",
         StatusFailed},
        // An address goes to its program as a local file does, but as the host
        // gave it: a server may tell its letters apart. NAME is upper case.
        {L"http://host/files/report.doc", L"D:\\out", 1, L"Word", L"http://host/files/report.doc",
         L"D:\\out\\REPORT.htm", L"REPORT.htm", StatusDone},
        {L"http://host/Talks/Deck.pptx", L"D:\\out", 1, L"PowerPoint", L"http://host/Talks/Deck.pptx",
         L"D:\\out\\ppt.mht", L"ppt.mht", StatusDone},
        {L"Ftp://host/Sums/Book.xls", L"D:\\out", 1, L"Excel", L"Ftp://host/Sums/Book.xls", L"D:\\out\\BOOK.htm",
         L"BOOK.htm", StatusDone},
        // Cut after the last backslash even when a slash follows it.
        {L"C:\\Docs\\sub/Report.doc", L"D:\\out", 1, L"Word", L"C:\\DOCS\\SUB/REPORT.DOC", L"D:\\out\\SUB/REPORT.htm",
         L"SUB/REPORT.htm", StatusDone},
        // Letters a to z only are upper-cased.
        {L"C:\\d\\\u00e9t\u00e9.docx", L"D:\\out", 1, L"Word", L"C:\\D\\\u00e9T\u00e9.DOCX", L"D:\\out\\\u00e9T\u00e9.htm",
         L"\u00e9T\u00e9.htm", StatusDone},
        // Neither separator: NAME and EXT are empty, so no Office road.
        {L"Report.docx", L"D:\\out", 1, nullptr, nullptr, nullptr, L".htm", StatusFailed},
        {L"C:\\Docs\\Report.docm", L"D:\\out", 1, nullptr, nullptr, nullptr, L"REPORT.htm", StatusFailed},
        // A page path that would not fit fails before Word is asked.
        {L"C:\\a\\averyveryverylongname.doc", longFolder.c_str(), 1, nullptr, nullptr, nullptr,
         L"AVERYVERYVERYLONGNAME.htm", StatusFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.input));
        FakeOfficeRoads::Reset(c.result);
        WebConverter conv;
        ConvertNotify none = {};
        ASSERT_EQ(1, conv.StartConvert(c.input, c.folder, 0, &none));
        ASSERT_TRUE(conv.WaitThread());
        auto calls = FakeOfficeRoads::Calls();
        if (c.road) {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(c.road, calls[0].road);
            EXPECT_EQ(c.in, calls[0].input);
            EXPECT_EQ(c.outPath, calls[0].output);
            EXPECT_EQ(c.mainPage, calls[0].mainPage) << "the main page is named before the road runs";
            EXPECT_TRUE(calls[0].inApartment) << "Office is called in the thread's own apartment";
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(c.mainPage, conv.MainPage());
        EXPECT_EQ(c.state, conv.State());
    }
}

// Each road is held to the paths it writes: a presentation writes only
// "ppt.mht", so a name too long for NAME.htm does not stop it, while the same
// name fails Word's page before Word is asked.
TEST(RoadChoice, OnlyThePathsARoadWritesMustFit) {
    const std::wstring folder = L"D:\\" + std::wstring(30, L'o');    // 34 with its backslash
    const std::wstring name = std::wstring(222, L'n');                 // 34 + 222 + ".htm" = 260
    const std::wstring upper = std::wstring(222, L'N');
    struct Case {
        std::wstring input;
        const wchar_t* road;  // NULL: no Office road
        std::wstring outPath;
        LONG state;
    };
    const Case cases[] = {
        {L"C:\\" + name + L".ppt", L"PowerPoint", folder + L"\\ppt.mht", StatusDone},
        {L"C:\\" + name + L".pptx", L"PowerPoint", folder + L"\\ppt.mht", StatusDone},
        {L"C:\\" + name + L".doc", nullptr, L"", StatusFailed},
        {L"C:\\" + name + L".xls", nullptr, L"", StatusFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.input.substr(c.input.rfind(L'.'))));
        FakeOfficeRoads::Reset(1);
        WebConverter conv;
        ConvertNotify none = {};
        ASSERT_EQ(1, conv.StartConvert(c.input.c_str(), folder.c_str(), 0, &none));
        ASSERT_TRUE(conv.WaitThread());
        auto calls = FakeOfficeRoads::Calls();
        if (c.road) {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(c.road, calls[0].road);
            EXPECT_EQ(c.outPath, calls[0].output);
            EXPECT_EQ(L"ppt.mht", conv.MainPage());
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(c.state, conv.State());
    }
}

}  // namespace

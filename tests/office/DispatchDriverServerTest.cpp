// The dispatch driver against the out-of-process stand-ins: what the server
// received (order, types, values, by-reference arguments, the put), omitted
// arguments, both exception kinds with their texts, and that every object the
// server handed out was released.
#include <gtest/gtest.h>

#include "automation/Excel2000.h"
#include "automation/Word2000.h"
#include "classlib/OleDispatchDriver.h"
#include "tests/office/StandinControl.h"
#include "tests/support/TestHost.h"

using standintest::StandinControl;

namespace {

// Each test body runs inside one single-threaded COM apartment. Controls and application wrappers
// are locals of the bodies, so they are gone before TearDown leaves the apartment.
class DriverAgainstServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

std::wstring JoinLines(const std::vector<std::wstring>& lines) {
    std::wstring all;
    for (const std::wstring& l : lines) all += l + L"\n";
    return all;
}

TEST_F(DriverAgainstServer, ByReferenceArgumentsArriveInOrderAndDispatchExceptionCarriesTheText) {
    StandinControl word(L"Word");
    std::wstring dir = testhost::MakeTempDir(L"drv");
    std::wstring missing = dir + L"no such file.docx";
    {
        // The wrappers live in this inner block so that their references are dropped before
        // AllReleased is asked below.
        Word2000::Application app;
        ASSERT_TRUE(app.CreateDispatch(L"Word.Application"));
        app.SetVisible(false);
        Word2000::Documents docs = app.GetDocuments();
        // The omitted value arrives as VT_ERROR 0x80020004, DISP_E_PARAMNOTFOUND, which is how
        // Automation marks an optional argument left out.
        COleVariant name(missing.c_str()), no(0L, VT_I2), omitted = OmittedVariant();
        try {
            // One variant serves several positions because pointers are passed; the journal shows
            // what each pointer refers to, so swapping no and omitted at a position changes the
            // text.
            docs.Open(&name, &no, &no, &no, &omitted, &omitted, &no, &omitted, &omitted, &omitted, &omitted, &omitted);
            ADD_FAILURE() << "Open of a missing file did not raise";
        } catch (COleDispatchException* e) {
            EXPECT_EQ(L"Word could not open the document " + missing + L".", e->m_strDescription);
            e->Delete();
        }
    }
    EXPECT_TRUE(word.AllReleased()) << testhost::Narrow(word.Balance());
    // A failed call is journalled with its HRESULT after the arrow, here DISP_E_EXCEPTION, the
    // code that makes the driver throw the dispatch exception. Whole lists are compared, so a
    // stray extra call also fails the test.
    std::vector<std::wstring> want = {
        L"Application.Visible 0x17 put (VT_BOOL:0)",
        L"Application.Documents 0x6 get ()",
        L"Documents.Open 0xF method (VT_BYREF|VT_VARIANT>VT_BSTR:\"" + missing +
            L"\", VT_BYREF|VT_VARIANT>VT_I2:0, VT_BYREF|VT_VARIANT>VT_I2:0, VT_BYREF|VT_VARIANT>VT_I2:0, "
            L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, "
            L"VT_BYREF|VT_VARIANT>VT_I2:0, VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, "
            L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, "
            L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004, VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004) -> 0x80020009",
    };
    EXPECT_EQ(want, word.Calls()) << testhost::Narrow(JoinLines(word.Journal()));
    testhost::RemoveTree(dir);
}

TEST_F(DriverAgainstServer, ByValueArgumentsPutsAndReleaseOfEveryObject) {
    StandinControl excel(L"Excel");
    // Sheets are separated by a bar and their fields by a semicolon. The checks below show some
    // positions: the second margin is the right one (6), the second number of u is the width
    // (100.5), the third of s is the height (30).
    excel.Set(L"Sheets", L"m:1,2,3,4;s:10,20,30,40|m:5,6,7,8;u:2,100.5,0,20,0");
    std::wstring dir = testhost::MakeTempDir(L"drv");
    std::wstring book = standintest::MakeInputFile(dir, L"book one.xlsx");
    {
        Excel2000::Application app;
        ASSERT_TRUE(app.CreateDispatch(L"Excel.Application"));
        app.SetUserControl(true);
        Excel2000::Workbooks books = app.GetWorkbooks();
        COleVariant o = OmittedVariant();
        Excel2000::Workbook wb = books.Open(book.c_str(), o, o, o, o, o, o, o, o, o, o, o, o);
        Excel2000::Worksheets sheets = wb.GetWorksheets();
        EXPECT_EQ(2, sheets.GetCount());
        Excel2000::Worksheet second = sheets.GetItem(COleVariant(2L, VT_INT));
        Excel2000::PageSetup setup = second.GetPageSetup();
        EXPECT_EQ(6.0, setup.GetRightMargin());
        COleVariant quality = setup.GetPrintQuality(COleVariant(1L, VT_I4));
        EXPECT_EQ(VT_R8, quality.vt);
        // Changing the number in place keeps the VT_R8 type the server returned, so the put sends
        // back the same type.
        quality.dblVal = 200.0;
        setup.SetPrintQuality(COleVariant(1L, VT_I4), quality);
        Excel2000::Range used = second.GetUsedRange();
        EXPECT_EQ(100.5, used.GetWidth().dblVal);
        // The unnamed Worksheet here and the unnamed range below end with their statements, and
        // their references must be given back as well.
        Excel2000::Shapes shapes = sheets.GetItem(COleVariant(1L, VT_INT)).GetShapes();
        EXPECT_EQ(30.0f, shapes.GetRange(COleVariant(1L, VT_I4)).GetHeight());
    }
    EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
    std::vector<std::wstring> calls = excel.Calls();
    ASSERT_GE(calls.size(), 9u) << testhost::Narrow(JoinLines(excel.Journal()));
    // Positions follow the block above: 0 UserControl, 1 Workbooks, 2 Open, 3 Worksheets, 4 Count,
    // 5 Item, 6 PageSetup, 7 RightMargin, 8 and 9 the get and put of PrintQuality. A call added in
    // between shifts the indexes. True is -1 in a VT_BOOL.
    EXPECT_EQ(L"Application.UserControl 0x4BA put (VT_BOOL:-1)", calls[0]);
    EXPECT_EQ(L"Workbooks.Open 0x2AA method (VT_BSTR:\"" + book +
                  L"\", VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004, "
                  L"VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004, "
                  L"VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004, VT_ERROR:0x80020004)",
              calls[2]);
    EXPECT_EQ(L"Worksheets.Item 0xAA get (VT_INT:2)", calls[5]);
    EXPECT_EQ(L"PageSetup.PrintQuality 0x3FE put (VT_I4:1, VT_R8:200)", calls[9]);
    testhost::RemoveTree(dir);
}

TEST_F(DriverAgainstServer, RejectedCallsRaiseOleExceptionWithTheServersHresult) {
    StandinControl excel(L"Excel");
    excel.Set(L"FailOn", L"Application.Quit");
    excel.Set(L"FailHresult", static_cast<DWORD>(RPC_E_SERVERFAULT));
    struct Case {
        const char* name;
        std::function<void(COleDispatchDriver&)> call;
        HRESULT want;
    };
    // Raw ids are used, so no typed wrapper shapes the call. 0x22E is Visible, which takes a
    // VT_BOOL, and 0x12E is Quit, which is called without arguments. Quit is also the call set to
    // fail, yet the extra argument gives DISP_E_BADPARAMCOUNT, so the count is checked before the
    // failure applies.
    const Case cases[] = {
        {"wrong type", [](COleDispatchDriver& d) { d.SetProperty(0x22E, DispArg::I4(0)); }, DISP_E_TYPEMISMATCH},
        {"wrong count",
         [](COleDispatchDriver& d) { d.InvokeHelper(0x12E, DISPATCH_METHOD, VT_EMPTY, nullptr, {DispArg::I4(1)}); },
         DISP_E_BADPARAMCOUNT},
        {"unknown member", [](COleDispatchDriver& d) { d.GetProperty(0x7777, VT_I4, nullptr); }, E_POINTER},
        {"unknown member with a result",
         [](COleDispatchDriver& d) {
             long v = 0;
             d.GetProperty(0x7777, VT_I4, &v);
         },
         DISP_E_MEMBERNOTFOUND},
        {"server failure", [](COleDispatchDriver& d) { d.InvokeHelper(0x12E, DISPATCH_METHOD, VT_EMPTY, nullptr); },
         RPC_E_SERVERFAULT},
    };
    {
        // One connection serves the five cases, so a failed call must leave the driver usable for
        // the next.
        COleDispatchDriver app;
        ASSERT_TRUE(app.CreateDispatch(L"Excel.Application"));
        for (const Case& c : cases) {
            try {
                c.call(app);
                ADD_FAILURE() << c.name << ": no exception";
            } catch (COleDispatchException* e) {
                // The dispatch exception belongs to DISP_E_EXCEPTION; these plain failure codes
                // must reach the other handler.
                ADD_FAILURE() << c.name << ": dispatch exception";
                e->Delete();
            } catch (COleException* e) {
                EXPECT_EQ(c.want, e->m_sc) << c.name;
                e->Delete();
            }
        }
    }
    EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
}

TEST_F(DriverAgainstServer, RefusedCreationIsFalseNotAnException) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"CreateResult", static_cast<DWORD>(E_ACCESSDENIED));
    COleDispatchDriver app;
    // Starting from S_OK makes the last check prove that CreateDispatch stored a failure code. The
    // exact code is left open.
    COleException error(S_OK);
    EXPECT_FALSE(app.CreateDispatch(L"Powerpoint.Application", &error));
    EXPECT_EQ(nullptr, app.m_lpDispatch);
    EXPECT_TRUE(FAILED(error.m_sc));
}

}  // namespace

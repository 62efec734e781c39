// The numbers the driver reports through the PrintSet key count only as a
// REG_DWORD of 4 bytes, and a page count below 0 as no pages: values written
// into a key of the test's own, as a faulty driver might write them.
#include <windows.h>

#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// A key of this test program's own: tests run in parallel processes.
std::wstring ValuesKey() { return L"Software\\DocConvTest\\PrintSetValues" + std::to_wstring(GetCurrentProcessId()); }

class PrintSetValues : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, ValuesKey().c_str(), engine->printSet.hKey.put()), ERROR_SUCCESS);
    }
    void TearDown() override {
        engine->printSet.Close();
        RegDeleteKeyW(HKEY_CURRENT_USER, ValuesKey().c_str());
        EngineFixture::TearDown();
    }
    void Put(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        ASSERT_EQ(RegSetValueExW(engine->printSet.hKey.get(), name, 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
};

std::vector<BYTE> Dword(LONG value) {
    DWORD bits = static_cast<DWORD>(value);
    const BYTE* p = reinterpret_cast<const BYTE*>(&bits);
    return std::vector<BYTE>(p, p + 4);
}

struct StoredCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    LONG read;       // what Status, CurPage, PID and FileNameStartIndex read
    LONG readPages;  // what TotalPages reads
};

TEST_F(PrintSetValues, ANumberCountsOnlyAsADwordOfFourBytesAndPagesNeverBelowZero) {
    const StoredCase cases[] = {
        {"a number", REG_DWORD, Dword(2), 2, 2},
        {"the text \"2\"", REG_SZ, {'2', 0, 0, 0}, 0, 0},
        {"a binary of 2 bytes", REG_BINARY, {2, 0}, 0, 0},
        {"a binary of 4 bytes", REG_BINARY, Dword(2), 0, 0},
        {"a number of 2 bytes", REG_DWORD, {2, 0}, 0, 0},
        {"a big-endian number", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 2}, 0, 0},
        {"a number of 8 bytes", REG_QWORD, {2, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"a negative number", REG_DWORD, Dword(-5), -5, 0},
        {"the failure mark", REG_DWORD, Dword(-1), -1, 0},
        {"a huge number", REG_DWORD, Dword(0x7FFFFFFF), 0x7FFFFFFF, 0x7FFFFFFF},
    };
    CPrintSetRegistry& set = engine->printSet;
    for (const StoredCase& c : cases) {
        for (const wchar_t* name : {L"Status", L"TotalPages", L"CurPage", L"PID", L"FileNameStartIndex"})
            Put(name, c.type, c.data);
        EXPECT_EQ(set.GetStatus(), c.read) << c.name;
        EXPECT_EQ(set.GetCurPage(), c.read) << c.name;
        EXPECT_EQ(set.GetPID(), c.read) << c.name;
        EXPECT_EQ(set.GetFileNameStartIndex(), c.read) << c.name;
        EXPECT_EQ(set.GetTotalPages(), c.readPages) << c.name;
    }
}

// Through the completion wait to the host's list: a finished job whose driver
// wrote a negative page count lists no files, and a Status that is no number
// is no report at all, so the minute's rule ends the job.
TEST_F(PrintSetValues, TheCompletionWaitTakesOnlyWhatTheValuesTypesAllow) {
    UseFakeClock();
    g_seam.cancelAfterWaits = 200;  // a bound, should the wait not end by itself
    engine->currentJob.nJobId = 31;
    engine->currentJob.stNotify = {4, 0, 0, 0};
    struct Case {
        const char* name;
        DWORD statusType;
        std::vector<BYTE> status;
        LONG totalPages;
        LONG endStatus, endPages;
        int waits;
    } cases[] = {
        {"done with a negative page count", REG_DWORD, Dword(2), -5, 1, 0, 1},
        {"done with pages", REG_DWORD, Dword(2), 3, 1, 3, 1},
        {"Status as 4 bytes of binary", REG_BINARY, Dword(2), 3, -1, 3, 60},
        {"Status as text", REG_SZ, {'2', 0, 0, 0}, 3, -1, 3, 60},
    };
    for (const Case& c : cases) {
        engine->jobStates.Add(31, 3, 50, 0, PictureName{L"C:\\o\\", L"1", L"jpg"});
        Put(L"Status", c.statusType, c.status);
        Put(L"TotalPages", REG_DWORD, Dword(c.totalPages));
        g_seam.waits = 0;
        engine->WaitPrintFinished(false);
        LONG status = 0, pages = 0;
        engine->jobStates.Get(31, &status, nullptr, &pages, nullptr);
        EXPECT_EQ(status, c.endStatus) << c.name;
        EXPECT_EQ(pages, c.endPages) << c.name;
        EXPECT_EQ(g_seam.waits, c.waits) << c.name;
        DWORD capacity = 0xdeadbeef;
        BOOL listed = engine->GetResultFiles(31, nullptr, &capacity);
        EXPECT_EQ(listed, c.endStatus == 1 && c.endPages > 0) << c.name;
        EXPECT_EQ(capacity, listed ? static_cast<DWORD>(c.endPages) : 0xdeadbeefu) << c.name;
        engine->jobStates.Remove(31);
        ResetEvent(engine->hCancel.get());
    }
}

}  // namespace

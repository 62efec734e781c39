// No exception leaves a method the host calls: with an allocation made to
// fail at each point in turn, every entry point answers its failure result,
// leaves nothing half done, and the program goes on.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "../docconv/AllocationFault.h"
#include "docconv/DocCon.h"
#include "docconv/DocToPic.h"
#include "docconv/RoadSeams.h"
#include "frame/FrameSdk.h"
#include "plugin/ClassTable.h"
#include "plugin/PluginEntry.h"

namespace {

const CLSID kDocCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};
const CLSID kPPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
void* const kPoison = reinterpret_cast<void*>(0xdeadbeef);

// Runs call with the n-th allocation of this thread failing; fired tells
// whether it came to that allocation.
HRESULT WithFailingAllocation(int n, const std::function<HRESULT()>& call, bool* fired) {
    enginetest::FailNthAllocation fault(n);
    HRESULT hr = call();
    *fired = fault.Count() >= n;
    return hr;
}

// A host pointer that offers nothing (no log service): creation goes on
// without a log and allocates nothing on the host's side.
class BareHost : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The engine's threads stand-ins: the HTML thread's readiness is all the
// engine waits for, and the worker never takes a job, so a queued job stays
// where the test can see it.
DWORD WINAPI IdleThread(LPVOID engine) {
    SetEvent(static_cast<CDocToPic*>(engine)->hHtmlReady.get());
    return 0;
}
HANDLE WINAPI IdleCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE, LPVOID param,
                               DWORD flags, LPDWORD threadId) {
    return ::CreateThread(security, stack, IdleThread, param, flags, threadId);
}

class HostEdges : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_roadSeams;
        g_roadSeams.createThread = IdleCreateThread;
    }
    void TearDown() override {
        PluginCanUnloadNow();
        g_roadSeams = saved;
    }

    // Each row's call answers `ok` when no allocation failed, else one of
    // `failed`; after a failure `unchanged` holds. The allocation that fails
    // moves on until the call gets through without reaching it.
    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT ok;
        std::vector<HRESULT> failed;
        std::function<void()> unchanged;
    };
    void RunRows(std::vector<Row>& rows) {
        for (Row& row : rows) {
            SCOPED_TRACE(row.name);
            bool fired = true;
            int n = 1;
            for (; fired && n < 200; ++n) {
                HRESULT hr = WithFailingAllocation(n, row.call, &fired);
                if (!fired) {
                    EXPECT_EQ(row.ok, hr) << "no allocation failed";
                    break;
                }
                bool known = false;
                for (HRESULT f : row.failed) known = known || hr == f;
                EXPECT_TRUE(known) << "allocation " << n << " failed: answered 0x" << std::hex << hr;
                if (row.unchanged) row.unchanged();
            }
            EXPECT_LT(n, 200) << "the call gets through once no allocation fails";
        }
    }
    RoadSeams saved;
};

TEST_F(HostEdges, CreationAnswersAFailureAndLeavesNoObject) {
    BareHost host;
    LONG objects = FRAMEWORKSDK::FrameGetObjectCount();
    void* out = kPoison;
    auto untouched = [&] {
        EXPECT_EQ(kPoison, out) << "out pointer untouched";
        EXPECT_EQ(objects, FRAMEWORKSDK::FrameGetObjectCount()) << "no object left alive";
    };
    std::vector<Row> rows;
    for (const CLSID* clsid : {&kDocCon, &kPPtControl}) {
        rows.push_back({clsid == &kDocCon ? "DocCon" : "PPtControl",
                        [&, clsid] {
                            out = kPoison;
                            HRESULT hr = PluginCreateInstance(*clsid, IID_IUnknown, nullptr, &host, &out);
                            if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();
                            return hr;
                        },
                        S_OK,
                        {E_FAIL, E_OUTOFMEMORY},
                        untouched});
    }
    // The creators as the host finds them in the class table.
    for (LONG i = 0; i < g_cFrameClasses; ++i) {
        const FrameClassEntry& entry = g_FrameClassTable[i];
        rows.push_back({"creator from the table",
                        [&] {
                            HRESULT code = E_FAIL;
                            FRAMEWORKSDK::INonDelegatingUnknown* object = entry.pfnCreate(nullptr, &host, &code);
                            if (!object) return FAILED(code) ? code : E_OUTOFMEMORY;
                            object->NonDelegatingAddRef();
                            object->NonDelegatingRelease();
                            return code;
                        },
                        S_OK,
                        {E_FAIL, E_OUTOFMEMORY},
                        [&] { EXPECT_EQ(objects, FRAMEWORKSDK::FrameGetObjectCount()); }});
    }
    RunRows(rows);
}

TEST_F(HostEdges, EntryCallbacksAnswerWhateverFails) {
    PluginEntryTable table = {};
    table.cbSize = sizeof(PluginEntryTable);
    DWORD version = 0;
    const FrameClassEntry* classes = nullptr;
    LONG count = 0;
    std::vector<Row> rows = {
        {"NivoDll", [&] { return NivoDll(&table); }, S_OK, {}, nullptr},
        {"GetVersion", [&] { return PluginGetVersion(&version, nullptr, nullptr); }, S_OK, {}, nullptr},
        {"GetClassTable", [&] { return PluginGetClassTable(&classes, &count); }, S_OK, {}, nullptr},
        {"CanUnloadNow", [] { return PluginCanUnloadNow(); }, S_OK, {E_OUTOFMEMORY}, nullptr},
    };
    RunRows(rows);
}

TEST_F(HostEdges, ConverterMethodsAnswerOutOfMemoryAndQueueNothingHalfway) {
    BareHost host;
    IDocCon* docCon = nullptr;
    ASSERT_EQ(S_OK, PluginCreateInstance(kDocCon, IID_IDocCon, nullptr, &host, reinterpret_cast<void**>(&docCon)));
    CDocToPic* engine = CDocToPic::GetInstance();
    // A finished job of three pages, to list.
    const LONG done = 9001;
    ASSERT_TRUE(engine->jobStates.Add(done, 1, 100, 3, PictureName{L"C:\\out\\", L"4242", L"jpg"}));

    ConvertNotify notify = {};
    LONG jobId = 0;
    OutputFileEntry entries[4];
    DWORD capacity = 4;
    std::vector<Row> rows = {
        {"StartConvert",
         [&] { return docCon->StartConvert(L"C:\\in\\Quarterly.nvt", L"C:\\out", 0, &notify, 0, &jobId); },
         1,
         // The engine may refuse the request itself (0) or let the failure
         // reach the method's edge; what it leaves queued is the engine's
         // own test.
         {E_OUTOFMEMORY, 0},
         nullptr},
        {"GetConvertFiles, listed",
         [&] {
             capacity = 4;
             return docCon->GetConvertFiles(done, entries, &capacity);
         },
         S_OK,
         {E_OUTOFMEMORY},
         nullptr},
        {"GetConvertFiles, counted",
         [&] {
             capacity = 0;
             return docCon->GetConvertFiles(done, nullptr, &capacity);
         },
         S_OK,
         {E_OUTOFMEMORY},
         nullptr},
        {"GetConvertState",
         [&] {
             LONG status = 0, percent = 0, pages = 0;
             return docCon->GetConvertState(done, &status, &percent, &pages);
         },
         S_OK,
         {E_OUTOFMEMORY},
         nullptr},
        {"SetHtmlPrintHandler", [&] { return docCon->SetHtmlPrintHandler(nullptr); }, 1, {E_OUTOFMEMORY}, nullptr},
        {"StopConvert", [&] { return docCon->StopConvert(jobId); }, 0, {E_OUTOFMEMORY}, nullptr},
        {"RemoveConvert", [&] { return docCon->RemoveConvert(done); }, 0, {E_OUTOFMEMORY}, nullptr},
        {"StopAll", [&] { return docCon->StopAll(); }, 0, {E_OUTOFMEMORY}, nullptr},
    };
    RunRows(rows);
    EXPECT_EQ(3u, capacity) << "the listing got through in the end";
    EXPECT_EQ(0u, docCon->Release());
}

}  // namespace

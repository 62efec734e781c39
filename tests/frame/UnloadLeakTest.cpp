// A host that unloads the module after CanUnloadNow says S_OK and loads it
// again, round after round, with host threads calling in (on which the module
// throws and catches) and jobs in flight:
// the handles the process holds must not grow, nor may a TLS index stay
// taken. Jobs use the bed's printers, so these run alone.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DocConFixture.h"

using namespace testhost;

namespace {

// The process's open handles counted by object type ("Event", "Semaphore",
// "Thread", ...). Wine answers 0 to GetProcessHandleCount, and its server can
// fall over while it lists the whole system's handles as other processes come
// and go, so each value this process's handle table can hold (multiples of 4)
// is asked for the type of its object in turn.
const OBJECT_INFORMATION_CLASS kObjectTypeInformation = static_cast<OBJECT_INFORMATION_CLASS>(2);
const ULONG_PTR kLastHandleValue = 0x10000;

typedef NTSTATUS(NTAPI* QueryObjectFn)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

std::map<std::wstring, int> HandlesByType() {
    auto queryObject = reinterpret_cast<QueryObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::wstring, int> counts;
    if (!queryObject) return counts;
    for (ULONG_PTR value = 4; value < kLastHandleValue; value += 4) {
        union {
            UNICODE_STRING name;
            BYTE bytes[1024];
        } type;
        ULONG got = 0;
        if (queryObject(reinterpret_cast<HANDLE>(value), kObjectTypeInformation, &type, sizeof(type), &got) != 0)
            continue;
        ++counts[std::wstring(type.name.Buffer, type.name.Length / sizeof(wchar_t))];
    }
    return counts;
}

std::string Describe(const std::map<std::wstring, int>& counts) {
    std::string s;
    for (const auto& c : counts) s += Narrow(c.first) + "=" + std::to_string(c.second) + " ";
    return s;
}

// How many TLS indexes the process has free: each taken until none is left,
// then all given back.
size_t FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return taken.size();
}

// Makes the module throw and catch on the calling host thread: a job asked
// for with an output folder whose copy needs a block larger than any hole
// left in the address space, which is reserved in large blocks for the call.
// The module's allocation fails and its edge answers E_OUTOFMEMORY; smaller
// allocations, this program's and the module's other threads', still find
// room in the holes left.
HRESULT StartWithFailingAllocation(IDocCon* docCon, const ConvertNotify* notify) {
    const SIZE_T kLargestHoleLeft = 4u << 20;
    std::wstring folder(kLargestHoleLeft, L'x');  // its copy takes twice the largest hole left
    std::vector<void*> reserved;
    reserved.reserve(4096);
    for (SIZE_T size = 1u << 30; size >= kLargestHoleLeft; size /= 2)
        while (reserved.size() < reserved.capacity())
            if (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
                reserved.push_back(block);
            else
                break;
    LONG id = 0;
    HRESULT hr = docCon->StartConvert(L"C:\\Unreachable.nvt", folder.c_str(), 0, notify, 0, &id);
    for (void* block : reserved) VirtualFree(block, 0, MEM_RELEASE);
    return hr;
}

// One host thread's visit: a converter object of its own, a job for the bed's
// printer, a state query, a job refused for want of memory (the module throws
// and catches on this thread), the object released.
struct Visit {
    LoadedModule* module;
    std::wstring document;
    std::wstring folder;
    HRESULT created = E_FAIL;
    HRESULT started = E_FAIL;
    HRESULT refused = S_OK;
    HANDLE visited = nullptr;  // set once the visit is over, when given
};

DWORD WINAPI VisitModule(LPVOID param) {
    auto* visit = static_cast<Visit*>(param);
    IDocCon* docCon = nullptr;
    visit->created = visit->module->Create(kCLSID_DocCon, IID_IDocCon, nullptr, reinterpret_cast<void**>(&docCon));
    if (FAILED(visit->created)) return 1;
    static EventNotify done;
    LONG id = 0;
    visit->started = docCon->StartConvert(visit->document.c_str(), visit->folder.c_str(), 0, &done.notify, 0, &id);
    LONG status = 0;
    docCon->GetConvertState(id, &status, nullptr, nullptr);
    visit->refused = StartWithFailingAllocation(docCon, &done.notify);
    docCon->Release();
    if (visit->visited) SetEvent(visit->visited);
    return 0;
}

DWORD WINAPI VisitAndStay(LPVOID param) {
    VisitModule(param);
    Sleep(INFINITE);
    return 0;
}

class UnloadRounds : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrinterExists(L"NivoPrinter")) InstallNivoPrinter();
        SetDefault(kBedPrinter);
        dir = MakeTempDir(L"unload");
    }
    void TearDown() override {
        SetDefault(kBedPrinter);
        RemoveTree(dir);
    }

    // Loads the module, lets host threads call in (some gone before the
    // unload, one still alive after it), stops with jobs in flight, unloads.
    void Round(HANDLE* lingering) {
        LoadedModule module;
        ASSERT_TRUE(module.Load());
        std::wstring folder = dir.substr(0, dir.size() - 1);
        std::vector<Visit> visits(3, Visit{&module, MakeDocument(dir, L"Round.nvt"), folder});
        for (Visit& v : visits) {
            HANDLE t = CreateThread(nullptr, 0, VisitModule, &v, 0, nullptr);
            ASSERT_NE(nullptr, t);
            WaitForSingleObject(t, INFINITE);
            CloseHandle(t);
            EXPECT_EQ(S_OK, v.created);
            EXPECT_EQ(1, v.started);
            EXPECT_EQ(E_OUTOFMEMORY, v.refused);
        }
        // The main thread calls in as well and outlives every round.
        Visit mine{&module, MakeDocument(dir, L"Main.nvt"), folder};
        VisitModule(&mine);
        EXPECT_EQ(1, mine.started);
        EXPECT_EQ(E_OUTOFMEMORY, mine.refused);
        // A host thread that stays alive across the unload.
        Visit last{&module, MakeDocument(dir, L"Last.nvt"), folder};
        last.visited = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        *lingering = CreateThread(nullptr, 0, VisitAndStay, &last, 0, nullptr);
        ASSERT_NE(nullptr, *lingering);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(last.visited, 30000));
        EXPECT_EQ(1, last.started);
        EXPECT_EQ(E_OUTOFMEMORY, last.refused);
        CloseHandle(last.visited);
        Sleep(300);  // the worker is on its road
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow());
        module.Unload();
        ASSERT_EQ(nullptr, GetModuleHandleW((ProgramDir() + L"DocConvert.dll").c_str()));
    }

    std::wstring dir;
};

TEST_F(UnloadRounds, HandlesStayFlatAcrossUnloadAndReload) {
    DriverScript driver(1, L"2", 2000);
    ASSERT_FALSE(HandlesByType().empty()) << "the platform lists the process's handles";
    std::vector<HANDLE> lingering;
    // The first round brings in what any first use of the system keeps
    // (COM, the spooler's connection, the window station).
    // The classes root is opened once per process and kept open by the
    // registry's predefined-key cache. Under load, the first round can be
    // stopped before the print verb's look-up opens it, so it is opened first.
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".nvt", 0, KEY_READ, &classes) == ERROR_SUCCESS) RegCloseKey(classes);
    HANDLE t = nullptr;
    Round(&t);
    lingering.push_back(t);
    std::map<std::wstring, int> before = HandlesByType();
    size_t freeTlsBefore = FreeTlsIndexes();
    // No SCOPED_TRACE in the loop: the test framework opens a handle to the
    // thread the first time it keeps a trace for it.
    for (int round = 0; round < 5; ++round) {
        Round(&t);
        lingering.push_back(t);
    }
    std::map<std::wstring, int> after = HandlesByType();
    EXPECT_EQ(freeTlsBefore, FreeTlsIndexes()) << "TLS indexes left taken by the unloaded module";
    // Each lingering host thread is one thread handle of the test's own.
    after[L"Thread"] -= 5;
    for (const wchar_t* type : {L"Event", L"Semaphore", L"Thread", L"Mutant", L"Key", L"File"})
        EXPECT_EQ(before[type], after[type]) << Narrow(type) << "; before: " << Describe(before)
                                             << "after: " << Describe(after);
    for (HANDLE h : lingering) {
        TerminateThread(h, 0);
        CloseHandle(h);
    }
}

}  // namespace

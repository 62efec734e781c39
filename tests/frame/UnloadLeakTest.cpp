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
#include "ModuleThrow.h"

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

// One of two host threads that make the module throw and catch at the same
// time: each makes a converter object of its own, says it is ready, and once
// released makes kThrowsEach jobs the module cannot copy the folder for.
const int kThrowsEach = 300;

struct Thrower {
    LoadedModule* module;
    const ConvertNotify* notify;
    const std::wstring* folder;
    HANDLE ready;
    HANDLE go;
    HRESULT created = E_FAIL;
    int refused = 0;
};

DWORD WINAPI ThrowOften(LPVOID param) {
    auto* thrower = static_cast<Thrower*>(param);
    IDocCon* docCon = nullptr;
    thrower->created =
        thrower->module->Create(kCLSID_DocCon, IID_IDocCon, nullptr, reinterpret_cast<void**>(&docCon));
    SetEvent(thrower->ready);
    if (FAILED(thrower->created)) return 1;
    WaitForSingleObject(thrower->go, INFINITE);
    for (int i = 0; i < kThrowsEach; ++i)
        if (StartUncopyable(docCon, thrower->notify, *thrower->folder) == E_OUTOFMEMORY) ++thrower->refused;
    docCon->Release();
    return 0;
}

int TotalHandles(const std::map<std::wstring, int>& counts) {
    int total = 0;
    for (const auto& c : counts) total += c.second;
    return total;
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

    // Loads the module, lets two host threads make it throw and catch at
    // once, from a barrier, with the address space held for both; unloads.
    void ThrowingRound(const ConvertNotify* notify) {
        LoadedModule module;
        ASSERT_TRUE(module.Load());
        std::wstring folder = UncopyableFolder();
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, go);
        Thrower throwers[2] = {{&module, notify, &folder, nullptr, go}, {&module, notify, &folder, nullptr, go}};
        HANDLE threads[2] = {};
        HANDLE ready[2] = {};
        for (int i = 0; i < 2; ++i) {
            ready[i] = throwers[i].ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            threads[i] = CreateThread(nullptr, 0, ThrowOften, &throwers[i], 0, nullptr);
        }
        bool started = threads[0] && threads[1] && ready[0] && ready[1];
        if (started) {
            WaitForMultipleObjects(2, ready, TRUE, INFINITE);
            AddressSpaceHold hold;
            SetEvent(go);
            WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        }
        for (int i = 0; i < 2; ++i) {
            if (threads[i]) CloseHandle(threads[i]);
            if (ready[i]) CloseHandle(ready[i]);
        }
        CloseHandle(go);
        ASSERT_TRUE(started);
        for (const Thrower& t : throwers) {
            EXPECT_EQ(S_OK, t.created);
            EXPECT_EQ(kThrowsEach, t.refused);
        }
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

// The runtime's locks, taken on every throw, may be contended when two host
// threads throw at once; nothing of what a contended lock made may outlive
// the module.
TEST_F(UnloadRounds, ThrowsOnTwoThreadsAtOnceLeaveNothingAcrossRounds) {
    EventNotify done;
    std::map<std::wstring, int> second;
    for (int round = 1; round <= 8; ++round) {
        ThrowingRound(&done.notify);
        if (round == 2) second = HandlesByType();
    }
    std::map<std::wstring, int> last = HandlesByType();
    EXPECT_EQ(second[L"Event"], last[L"Event"]) << "after the second round: " << Describe(second)
                                                << "after the last: " << Describe(last);
    EXPECT_EQ(TotalHandles(second), TotalHandles(last)) << "after the second round: " << Describe(second)
                                                        << "after the last: " << Describe(last);
}

}  // namespace

// What the slide-show end-to-end tests share: the host's owner window with a
// trace of the wait window, a message-box closer, and the thread and handle
// counts that show what the controller leaves behind.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>
#include <psapi.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestShowSink.h"
#include "slideshow/PPtControl.h"

namespace showtest {

using testhost::LoadedModule;
using testhost::RecordingShowSink;
using testhost::TestHost;

// Each test gets a fresh controller between a set-up that records baselines and a release that
// compares against them. The window procedure and the hook receive no pointer to the fixture, so
// they write what they see into one shared trace, which set-up clears. The message-box closer
// works apart from that: a test starts it before the call that blocks in a box, joins it
// afterwards and then reads its fields. The counts compare equal only if everything created lazily
// already exists when the baseline is taken.
inline const CLSID kCLSID_PPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
inline const IID kIID_Other = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

inline int ThreadsOfThisProcess() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // test in the loop; -1 means that no snapshot could be taken.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

// Threads of this process that started in module (the show threads); COM's
// own threads, which outlive any one object, do not count.
inline int ThreadsStartedIn(HMODULE module) {
    typedef LONG(NTAPI * QueryThread)(HANDLE, int, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    MODULEINFO info = {};
    if (!query || !GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info))) return -1;
    // The range is half open: with a base of 0x10000000 and a size of 0x5000, a start at
    // 0x10004FFF counts and one at 0x10005000 does not.
    auto begin = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll), end = begin + info.SizeOfImage;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
        // A thread can end between the snapshot and this call; it is then skipped, not treated as
        // an error.
        if (!t) continue;
        ULONG_PTR start = 0;
        const int kThreadQuerySetWin32StartAddress = 9;
        if (query(t, kThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) == 0 && start >= begin &&
            start < end)
            ++n;
        CloseHandle(t);
    }
    CloseHandle(snap);
    return n;
}

// Counted by probing the handle values (Wine's GetProcessHandleCount answers 0).
inline DWORD HandlesOfThisProcess() {
    DWORD n = 0, flags = 0;
    // Handle values are multiples of four, so this probes the 1023 values from 4 to 0xFFC; a value
    // not in use makes the query fail and is not counted.
    for (ULONG_PTR h = 4; h < 0x1000; h += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++n;
    return n;
}

// What the test thread sees of the wait window and its owner.
struct WindowTrace {
    std::vector<std::wstring> events;  // "create", "destroy", "enable 0", "enable 1"
    DWORD waitExStyle = 0;
    HWND waitOwner = nullptr;
};
inline WindowTrace g_trace;
inline HWND g_owner = nullptr;

inline LRESULT CALLBACK OwnerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENABLE) g_trace.events.push_back(wParam ? L"enable 1" : L"enable 0");
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Compares the window class, not the title, so the test works while the window is still being
// created.
inline bool IsWaitWindow(HWND hWnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    return wcscmp(cls, L"PPtWaitWnd") == 0;
}

inline LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    // The hook runs before creation is complete, so style and owner come from the creation
    // parameters, as the caller asked for them.
    if (code == HCBT_CREATEWND && IsWaitWindow(hWnd)) {
        auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        g_trace.events.push_back(L"create");
        g_trace.waitExStyle = create->lpcs->dwExStyle;
        g_trace.waitOwner = create->lpcs->hwndParent;
    } else if (code == HCBT_DESTROYWND && IsWaitWindow(hWnd)) {
        g_trace.events.push_back(L"destroy");
    }
    // Passing the call on leaves the decision to the system and other hooks; a nonzero answer here
    // would stop the window from being created or destroyed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Finds a message box of this process, notes what it says and dismisses it.
struct MessageBoxCloser {
    std::wstring title, text;
    // The start value tells "no box found" (-1) from "box without an owner" (null).
    HWND owner = reinterpret_cast<HWND>(-1);
    DWORD thread = 0;
    HANDLE hThread = nullptr;

    static BOOL CALLBACK Find(HWND hWnd, LPARAM lParam) {
        DWORD pid = 0;
        DWORD tid = GetWindowThreadProcessId(hWnd, &pid);
        wchar_t cls[32] = {};
        GetClassNameW(hWnd, cls, 32);
        // TRUE continues the enumeration. A box that is not yet visible is passed over and picked
        // up by a later round.
        if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hWnd)) return TRUE;
        auto* self = reinterpret_cast<MessageBoxCloser*>(lParam);
        wchar_t buf[260] = {};
        GetWindowTextW(hWnd, buf, 260);
        self->title = buf;
        // Clearing the buffer keeps the title from being reported as the text if the control
        // cannot be read.
        buf[0] = 0;
        GetDlgItemTextW(hWnd, 0xFFFF, buf, 260);
        self->text = buf;
        self->owner = GetWindow(hWnd, GW_OWNER);
        self->thread = tid;
        // Posted rather than sent, so this thread does not wait for the one that runs the box.
        PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
        return FALSE;
    }
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<MessageBoxCloser*>(p);
        // Up to 500 rounds with 20 ms pauses give the box about ten seconds to appear; a nonzero
        // thread id marks it as found and ends the loop.
        for (int i = 0; i < 500 && !self->thread; ++i) {
            EnumWindows(Find, reinterpret_cast<LPARAM>(p));
            if (!self->thread) Sleep(20);
        }
        return 0;
    }
    void Start() { hThread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    void Join() {
        // The limit lies above the ten seconds of polling, so a closer that finds no box still
        // ends by itself first.
        WaitForSingleObject(hThread, 15000);
        CloseHandle(hThread);
    }
};

class ShowHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Load());
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TestHostOwner";
        // The class stays registered between tests, so later registrations fail; the result is
        // ignored because the window can use the existing class.
        RegisterClassW(&wc);
        g_owner = CreateWindowExW(0, L"TestHostOwner", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, g_owner);
        // Cleared once the owner exists, so that messages from its creation do not show up in the
        // trace.
        g_trace = WindowTrace();
        hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
        // The system caches its HKEY_CLASSES_ROOT handle on first use.
        CLSID warm;
        CLSIDFromProgID(L"Powerpoint.Application", &warm);
        // So does the converter engine that the unload question stops.
        module.table.pfnCanUnloadNow();
        // Taken after the window, the hook and the warm-up calls but before the controller exists,
        // so a later difference comes from the controller's lifetime.
        baseThreads = ThreadsOfThisProcess();
        baseHandles = HandlesOfThisProcess();

        ASSERT_EQ(S_OK, module.Create(kCLSID_PPtControl, IID_IPPtControl, &host, reinterpret_cast<void**>(&ctl)));
        ASSERT_NE(nullptr, ctl);
    }
    void TearDown() override {
        // googletest also calls this after a failed set-up, and ExpectNothingLeft clears the
        // pointer; both cases need the null checks.
        if (ctl) ctl->Release();
        if (hook) UnhookWindowsHookEx(hook);
        if (g_owner) DestroyWindow(g_owner);
    }
    // Releases the controller and checks that nothing of it stays behind.
    void ExpectNothingLeft(const char* when) {
        ctl->Release();
        ctl = nullptr;
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow()) << when;
        EXPECT_EQ(baseThreads, ThreadsOfThisProcess()) << when << ": threads";
        EXPECT_EQ(baseHandles, HandlesOfThisProcess()) << when << ": handles";
    }

    // Declared first and so destroyed last, after the host and the sink.
    LoadedModule module;
    TestHost host;
    RecordingShowSink sink;
    IPPtControl* ctl = nullptr;
    HHOOK hook = nullptr;
    int baseThreads = 0;
    DWORD baseHandles = 0;
};

}  // namespace showtest

// The slide-show controller as a host sees it: created through NivoDll's
// CreateInstance from the built module, driven through IPPtControl.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestShowSink.h"
#include "slideshow/PPtControl.h"

using testhost::LoadedModule;
using testhost::RecordingShowSink;
using testhost::TestHost;

namespace {

const CLSID kCLSID_PPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
const IID kIID_IPPtControl = {0x34287FF0, 0x6943, 0x498D, {0xB9, 0x64, 0xA5, 0xDB, 0x4D, 0x18, 0xD2, 0x79}};
const IID kIID_Other = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

int ThreadsOfThisProcess() {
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

// Counted by probing the handle values (Wine's GetProcessHandleCount answers 0).
DWORD HandlesOfThisProcess() {
    DWORD n = 0, flags = 0;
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
WindowTrace g_trace;
HWND g_owner = nullptr;

LRESULT CALLBACK OwnerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENABLE) g_trace.events.push_back(wParam ? L"enable 1" : L"enable 0");
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

bool IsWaitWindow(HWND hWnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    return wcscmp(cls, L"PPtWaitWnd") == 0;
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND && IsWaitWindow(hWnd)) {
        auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        g_trace.events.push_back(L"create");
        g_trace.waitExStyle = create->lpcs->dwExStyle;
        g_trace.waitOwner = create->lpcs->hwndParent;
    } else if (code == HCBT_DESTROYWND && IsWaitWindow(hWnd)) {
        g_trace.events.push_back(L"destroy");
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Finds a message box of this process, notes what it says and dismisses it.
struct MessageBoxCloser {
    std::wstring title, text;
    HWND owner = reinterpret_cast<HWND>(-1);
    DWORD thread = 0;
    HANDLE hThread = nullptr;

    static BOOL CALLBACK Find(HWND hWnd, LPARAM lParam) {
        DWORD pid = 0;
        DWORD tid = GetWindowThreadProcessId(hWnd, &pid);
        wchar_t cls[32] = {};
        GetClassNameW(hWnd, cls, 32);
        if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hWnd)) return TRUE;
        auto* self = reinterpret_cast<MessageBoxCloser*>(lParam);
        wchar_t buf[260] = {};
        GetWindowTextW(hWnd, buf, 260);
        self->title = buf;
        buf[0] = 0;
        GetDlgItemTextW(hWnd, 0xFFFF, buf, 260);
        self->text = buf;
        self->owner = GetWindow(hWnd, GW_OWNER);
        self->thread = tid;
        PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
        return FALSE;
    }
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<MessageBoxCloser*>(p);
        for (int i = 0; i < 500 && !self->thread; ++i) {
            EnumWindows(Find, reinterpret_cast<LPARAM>(p));
            if (!self->thread) Sleep(20);
        }
        return 0;
    }
    void Start() { hThread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    void Join() {
        WaitForSingleObject(hThread, 15000);
        CloseHandle(hThread);
    }
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Load());
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TestHostOwner";
        RegisterClassW(&wc);
        g_owner = CreateWindowExW(0, L"TestHostOwner", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, g_owner);
        g_trace = WindowTrace();
        hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
        // The system caches its HKEY_CLASSES_ROOT handle on first use.
        CLSID warm;
        CLSIDFromProgID(L"Powerpoint.Application", &warm);
        // So does the converter engine that the unload question stops.
        module.table.pfnCanUnloadNow();
        baseThreads = ThreadsOfThisProcess();
        baseHandles = HandlesOfThisProcess();

        ASSERT_EQ(S_OK, module.Create(kCLSID_PPtControl, kIID_IPPtControl, &host, reinterpret_cast<void**>(&ctl)));
        ASSERT_NE(nullptr, ctl);
    }
    void TearDown() override {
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

    LoadedModule module;
    TestHost host;
    RecordingShowSink sink;
    IPPtControl* ctl = nullptr;
    HHOOK hook = nullptr;
    int baseThreads = 0;
    DWORD baseHandles = 0;
};

TEST_F(Controller, CreationAndInterfaces) {
    IPPtControl* none = reinterpret_cast<IPPtControl*>(0xdeadbeef);
    EXPECT_EQ(E_FAIL, module.Create(kCLSID_PPtControl, kIID_IPPtControl, nullptr, reinterpret_cast<void**>(&none)))
        << "no host pointer";
    EXPECT_EQ(S_FALSE, module.table.pfnCanUnloadNow()) << "one controller alive";

    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(S_OK, ctl->QueryInterface(kIID_IPPtControl, &out));
    EXPECT_EQ(static_cast<void*>(ctl), out);
    EXPECT_EQ(3u, ctl->AddRef()) << "the query added one reference";
    ctl->Release();
    ctl->Release();
    EXPECT_EQ(S_OK, ctl->QueryInterface(IID_IUnknown, &out));
    static_cast<IUnknown*>(out)->Release();
    out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(E_NOINTERFACE, ctl->QueryInterface(kIID_Other, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, ctl->QueryInterface(kIID_IPPtControl, nullptr));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow()) << "before any start";
    ctl->StopSlideShow();  // before any start: returns at once
    ExpectNothingLeft("after release");
}

TEST_F(Controller, StartRefusedWithoutPathOrInitialize) {
    EXPECT_FALSE(ctl->StartSlideShow(L"C:\\talks\\deck.pptx", g_owner)) << "before Initialize";
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(nullptr, g_owner)) << "NULL path";
    EXPECT_TRUE(g_trace.events.empty()) << "no wait window, owner untouched";
    EXPECT_EQ(baseThreads, ThreadsOfThisProcess()) << "no show thread";
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->Uninitialize();
    ExpectNothingLeft("after a refused start");
}

TEST_F(Controller, EmptyPathShowsAndClosesTheWaitWindow) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner));
    const std::vector<std::wstring> expected = {L"create", L"enable 0", L"enable 1", L"destroy"};
    EXPECT_EQ(expected, g_trace.events);
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), g_trace.waitExStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ(g_owner, g_trace.waitOwner);
    EXPECT_TRUE(IsWindowEnabled(g_owner));

    // The failed start's thread still waits; nothing may stop or replace it.
    ctl->StopSlideShow();
    g_trace.events.clear();
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner)) << "an earlier show thread lives";
    EXPECT_TRUE(g_trace.events.empty());
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->Uninitialize();
    ctl->StopSlideShow();  // after Uninitialize: nothing
    ExpectNothingLeft("after a failed start");
}

TEST_F(Controller, ReleaseWithoutUninitializeEndsTheShowThread) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner));
    ExpectNothingLeft("destroyed with a waiting show thread");
}

TEST_F(Controller, PowerPointMissingShowsTheMessageBox) {
    CLSID clsid;
    ASSERT_TRUE(FAILED(CLSIDFromProgID(L"Powerpoint.Application", &clsid))) << "PowerPoint must not be registered here";
    ASSERT_TRUE(ctl->Initialize(&sink));
    MessageBoxCloser closer;
    closer.Start();
    EXPECT_FALSE(ctl->StartSlideShow(L"C:\\talks\\deck.pptx", g_owner));
    closer.Join();
    EXPECT_EQ(L"Couldn't start PowerPoint.", closer.text);
    EXPECT_EQ(L"Error", closer.title) << "the system's default caption";
    EXPECT_EQ(nullptr, closer.owner);
    EXPECT_NE(0u, closer.thread);
    EXPECT_NE(GetCurrentThreadId(), closer.thread) << "shown by the show thread";
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->StopSlideShow();  // after a failed start: nothing
    ctl->Uninitialize();
    ExpectNothingLeft("after PowerPoint failed to start");
}

}  // namespace

// StartSlideShow when its show thread cannot be had: the start fails at once,
// with no wait window, no thread and no reference left behind, and no
// exception reaches the host.
#include <gtest/gtest.h>

#include <new>

#include "TestHost.h"
#include "slideshow/PPtControlImpl.h"

namespace {

HANDLE WINAPI NoThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

HANDLE WINAPI ThrowingThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
    throw std::bad_alloc();
}

BOOL CALLBACK FindWaitWindow(HWND hWnd, LPARAM lParam) {
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (wcscmp(cls, L"PPtWaitWnd") == 0) {
        *reinterpret_cast<HWND*>(lParam) = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitWindowOfThisThread() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindWaitWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(ShowStart, AShowThreadThatCannotBeHadFailsTheStartAtOnce) {
    const struct {
        const char* name;
        decltype(g_pfnShowCreateThread) create;
    } cases[] = {{"CreateThread fails", NoThread}, {"CreateThread throws", ThrowingThread}};
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    auto saved = g_pfnShowCreateThread;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::TestHost host;
        const LONG objectsBefore = FRAMEWORKSDK::FrameGetObjectCount();
        HRESULT hr = E_FAIL;
        auto* part = PPtControlImpl::CreateInstance(nullptr, &host, &hr);
        ASSERT_EQ(S_OK, hr);
        IPPtControl* ctl = nullptr;
        ASSERT_EQ(S_OK, part->NonDelegatingQueryInterface(IID_IPPtControl, reinterpret_cast<void**>(&ctl)));
        ASSERT_TRUE(ctl->Initialize(nullptr));

        g_pfnShowCreateThread = c.create;
        EXPECT_FALSE(ctl->StartSlideShow(L"C:\\decks\\a.pptx", owner));
        g_pfnShowCreateThread = saved;
        EXPECT_EQ(nullptr, WaitWindowOfThisThread()) << "the wait window is gone";
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
        ctl->StopSlideShow();  // nothing to stop
        ctl->Uninitialize();
        EXPECT_EQ(0u, ctl->Release()) << "the start kept no reference";
        EXPECT_EQ(objectsBefore, FRAMEWORKSDK::FrameGetObjectCount());
    }
    DestroyWindow(owner);
    CoUninitialize();
}

// The show thread's post of WM_CLOSE, caught once it has the wait window in
// hand: a quit ends the host's wait loop meanwhile, and the post goes on
// once the start has returned, or after a second when the start cannot
// return before the post.
struct LatePost {
    static inline DWORD hostThread = 0;
    static inline HANDLE startReturned = nullptr;
    static inline LONG posts = 0;
    static inline HWND postedTo = nullptr;
    static inline bool windowAlive = false;
    static BOOL WINAPI Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (InterlockedIncrement(&posts) == 1) {
            PostThreadMessageW(hostThread, WM_QUIT, 7, 0);
            WaitForSingleObject(startReturned, 1000);
            postedTo = hWnd;
            windowAlive = hWnd && IsWindow(hWnd);
        }
        return PostMessageW(hWnd, msg, wParam, lParam);
    }
};

TEST(ShowStart, AfterAnEarlyQuitTheCloseGoesOnlyToAWaitWindowThatStillExists) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    testhost::TestHost host;
    HRESULT hr = E_FAIL;
    auto* part = PPtControlImpl::CreateInstance(nullptr, &host, &hr);
    ASSERT_EQ(S_OK, hr);
    IPPtControl* ctl = nullptr;
    ASSERT_EQ(S_OK, part->NonDelegatingQueryInterface(IID_IPPtControl, reinterpret_cast<void**>(&ctl)));
    ASSERT_TRUE(ctl->Initialize(nullptr));

    LatePost::hostThread = GetCurrentThreadId();
    LatePost::startReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto saved = g_pfnShowPostMessage;
    g_pfnShowPostMessage = LatePost::Post;
    // An empty path: the show thread comes to its post at once.
    EXPECT_FALSE(ctl->StartSlideShow(L"", owner));
    SetEvent(LatePost::startReturned);
    MSG msg = {};
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is the host's again";
    ctl->Uninitialize();  // ends the show thread, which has posted by then
    g_pfnShowPostMessage = saved;

    EXPECT_LE(LatePost::posts, 1);
    if (LatePost::posts == 1) {
        EXPECT_NE(nullptr, LatePost::postedTo);
        EXPECT_TRUE(LatePost::windowAlive) << "WM_CLOSE posted to a wait window that was already gone";
    }
    EXPECT_EQ(nullptr, WaitWindowOfThisThread());
    EXPECT_EQ(0u, ctl->Release());
    CloseHandle(LatePost::startReturned);
    DestroyWindow(owner);
    CoUninitialize();
}

}  // namespace

// The tool window: the modal loop with its owner, the object binding of the
// window procedure, and the HTML print window's handler calls and path blocks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/HtmlHandle.h"
#include "frame/WindowWnd.h"

namespace {

// A top-level owner window of a system class.
struct OwnerWindow {
    // The system registers the STATIC class, so none has to be set up here. The window is not
    // visible but starts enabled, which lets the tests see the modal loop disable it.
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ~OwnerWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
};

// Polls up to 500 times with 10 ms between, about five seconds, and returns false when the state
// does not come. It handles no messages, so it belongs on a thread other than the one running the
// window.
bool WaitUntil(bool (*done)(HWND), HWND hwnd) {
    for (int i = 0; i < 500; ++i) {
        if (done(hwnd)) return true;
        Sleep(10);
    }
    return false;
}
bool Disabled(HWND hwnd) { return !IsWindowEnabled(hwnd); }

// Watches the window's last message: the object's binding as WM_NCDESTROY
// leaves the window procedure, while the window still exists.
struct LastMessageProbe {
    // These are static because a window procedure has no object of its own, and the window's user
    // data is the very thing under test. Only one window can be watched at a time.
    static WNDPROC s_inner;
    static LONG_PTR s_userData;
    static HWND s_objectHandle;
    static CWindowWnd* s_object;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // The original procedure runs first, so the values read below are the ones it leaves
        // behind.
        LRESULT r = CallWindowProcW(s_inner, hwnd, msg, wp, lp);
        if (msg == WM_NCDESTROY) {
            s_userData = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
            // The object must still be alive here; destroying the window does not end it.
            s_objectHandle = s_object->GetHWND();
        }
        return r;
    }
    // Both records start at -1, so a later 0 or null proves that the last message was seen and not
    // merely that nothing was recorded.
    static void Attach(CWindowWnd& w) {
        s_object = &w;
        s_userData = -1;
        s_objectHandle = reinterpret_cast<HWND>(-1);
        s_inner = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(w.GetHWND(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
};
WNDPROC LastMessageProbe::s_inner;
LONG_PTR LastMessageProbe::s_userData;
HWND LastMessageProbe::s_objectHandle;
CWindowWnd* LastMessageProbe::s_object;

TEST(WindowWnd, CloseFromAnotherThreadEndsTheLoopWithItsResult) {
    OwnerWindow owner;
    ASSERT_NE(nullptr, owner.hwnd);
    CWindowWnd wait;
    HWND hwnd = wait.CreateEx(owner.hwnd, nullptr, 0, WS_EX_TOOLWINDOW, 0, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(hwnd, wait.GetHWND());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&wait), GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LastMessageProbe::Attach(wait);

    // Written by the closing thread and read only after the join, so it needs no lock.
    bool sawDisabled = false;
    std::thread closer([&] {
        // The disabled owner is the sign that ShowModal has begun. Without this wait the close
        // could come before the loop.
        sawDisabled = WaitUntil(Disabled, owner.hwnd);
        wait.Close(7);
    });
    UINT_PTR result = wait.ShowModal();
    closer.join();
    EXPECT_TRUE(sawDisabled) << "the owner is disabled during the loop";
    EXPECT_EQ(7u, result);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_FALSE(IsWindow(hwnd)) << "the close destroyed the window";
    EXPECT_EQ(nullptr, wait.GetHWND());
    EXPECT_EQ(0, LastMessageProbe::s_userData) << "user data cleared at the last message";
    EXPECT_EQ(nullptr, LastMessageProbe::s_objectHandle);

    wait.Close(9);  // no window: nothing happens
    EXPECT_EQ(0u, wait.ShowModal()) << "no window, no loop";
}

TEST(WindowWnd, QuitEndsTheLoopAndIsPostedAgain) {
    OwnerWindow owner;
    CWindowWnd wait;
    ASSERT_NE(nullptr, wait.CreateEx(owner.hwnd, nullptr, 0, WS_EX_TOOLWINDOW, 0, 0, 0, 0, nullptr));
    // Taken on the test's thread, because the same call inside the lambda would name the quitting
    // thread.
    DWORD tid = GetCurrentThreadId();
    std::thread quitter([&] {
        // The result is not checked: after a timeout the quit is posted all the same, so the loop
        // can still end.
        WaitUntil(Disabled, owner.hwnd);
        PostThreadMessageW(tid, WM_QUIT, 3, 0);
    });
    // The quit's code 3 does not become the modal result, which stays 0. The code is found again
    // in the message posted afterwards.
    EXPECT_EQ(0u, wait.ShowModal());
    quitter.join();
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_TRUE(IsWindow(wait.GetHWND())) << "a quit leaves the window in place";
    MSG msg;
    // Removing the message also keeps it from ending the message loop of a later test on this
    // thread.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
    EXPECT_EQ(3u, msg.wParam);
    DestroyWindow(wait.GetHWND());
    EXPECT_EQ(nullptr, wait.GetHWND());
}

// The 5 travels in a plain WM_CLOSE and not through Close, so it does not become the result. The
// loop returns the 0 that was there before.
TEST(WindowWnd, SentCloseKeepsTheEarlierResult) {
    CWindowWnd wait;
    ASSERT_NE(nullptr, wait.Create(nullptr, nullptr, 0, WS_EX_TOOLWINDOW));
    std::thread closer([&] {
        // There is no owner to watch here. A message sent from another thread waits until the
        // window's thread handles it, so the send can start before the loop does.
        HWND hwnd = wait.GetHWND();
        ::SendMessageW(hwnd, WM_CLOSE, 5, 0);
    });
    EXPECT_EQ(0u, wait.ShowModal());
    closer.join();
    EXPECT_EQ(nullptr, wait.GetHWND());
}

TEST(WindowWnd, RegistrationOfAnExistingClassSucceeds) {
    CWindowWnd first, second;
    ASSERT_NE(nullptr, first.Create(nullptr, nullptr, 0, WS_EX_TOOLWINDOW));
    ASSERT_NE(nullptr, second.Create(nullptr, nullptr, 0, WS_EX_TOOLWINDOW)) << "class exists: still a window";
    EXPECT_TRUE(first.RegisterWindowClass());
    WNDCLASSW wc;
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), L"PPtWaitWnd", &wc)) << "registered for the program";
    EXPECT_EQ(reinterpret_cast<WNDPROC>(CWindowWnd::WndProc), wc.lpfnWndProc);
    // Windows refuses to unregister a class while a window of it exists, so both must go before
    // the call below.
    DestroyWindow(first.GetHWND());
    DestroyWindow(second.GetHWND());

    // Unregistering (as at module detach) drops the class; a later window
    // registers it again.
    CWindowWnd::UnregisterWindowClass();
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), L"PPtWaitWnd", &wc));
    CWindowWnd third;
    ASSERT_NE(nullptr, third.Create(nullptr, nullptr, 0, WS_EX_TOOLWINDOW));
    DestroyWindow(third.GetHWND());
}

// The class is registered for the whole program: other code of the program
// may create a window of it with no object behind it. Such a window is the
// default window procedure's, from its first message to its last.
TEST(WindowWnd, AWindowWithoutAnObjectIsTheDefaultProceduresWindow) {
    CWindowWnd registrar;
    ASSERT_NE(nullptr, registrar.Create(nullptr, nullptr, 0, WS_EX_TOOLWINDOW));
    DestroyWindow(registrar.GetHWND());
    for (const wchar_t* title : {L"bare", static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(title ? "with a title" : "without a title");
        HWND bare = CreateWindowExW(WS_EX_TOOLWINDOW, L"PPtWaitWnd", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, bare) << "created";
        EXPECT_EQ(0, GetWindowLongPtrW(bare, GWLP_USERDATA)) << "no object bound";
        EXPECT_TRUE(::SendMessageW(bare, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed")));
        wchar_t text[16] = {};
        EXPECT_EQ(7, ::SendMessageW(bare, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)));
        EXPECT_STREQ(L"renamed", text) << "the default procedure keeps the text";
        ::SendMessageW(bare, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(bare)) << "the default close destroys it";
    }
}

// --- the HTML print window ----------------------------------------------------

struct Call {
    std::wstring what;
    DWORD thread;
};

// The list has no lock. The calls come on the window's thread, so a test reads it only after Stop
// has joined that thread.
class RecordingHandler : public IHtmlPrintHandler {
public:
    std::vector<Call> calls;
    void OnWindowCreate() override { calls.push_back({L"create", GetCurrentThreadId()}); }
    void OnWindowClose() override { calls.push_back({L"close", GetCurrentThreadId()}); }
    // The path is copied into the record, which therefore does not depend on how long the caller's
    // block lives.
    void PrintHtml(LPCWSTR path) override { calls.push_back({std::wstring(L"print:") + path, GetCurrentThreadId()}); }
};

// Busy blocks of the print block's size on the process heap, where the
// window's path blocks live.
int BusyBlocksOfPathSize() {
    // 520 bytes are 260 wide characters of two bytes each. Blocks of that size from elsewhere in
    // the process are counted too, so only the difference between two counts means something.
    int n = 0;
    HANDLE heap = GetProcessHeap();
    // Keeps other threads from changing the heap during the walk.
    HeapLock(heap);
    // The zeroed entry tells HeapWalk to start at the first block.
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heap, &e))
        if ((e.wFlags & PROCESS_HEAP_ENTRY_BUSY) && e.cbData == 520) ++n;
    HeapUnlock(heap);
    return n;
}

// Runs an HtmlHandle on its own thread, as the engine's HTML thread does.
class HtmlThread {
public:
    explicit HtmlThread(IHtmlPrintHandler* handler) {
        ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The thread starts in the constructor's body, after all members have their initial
        // values, so those cannot overwrite what it stores. It creates the window and also runs
        // the loop, because a window's messages go to the thread that made it.
        thread = std::thread([this, handler] {
            // Set before the window exists, or the handler would miss the create call.
            window.SetHandler(handler);
            created = window.Create(nullptr, L"HtmlHandle", 0, WS_EX_TOOLWINDOW) != nullptr;
            // Kept separately because the object's own handle is null once the window is
            // destroyed, while tests still ask about the old one.
            hwnd = window.GetHWND();
            threadId = GetCurrentThreadId();
            // The fields above must be filled in first: the constructor returns on this signal and
            // the tests read them at once. The result comes later and may be read only after Stop.
            SetEvent(ready);
            if (created) result = window.ShowModal();
        });
        WaitForSingleObject(ready, 10000);
    }
    // Also ends the loop when a failed ASSERT leaves a test early. The thread has to be joined
    // before the members it uses go away.
    ~HtmlThread() {
        Stop();
        CloseHandle(ready);
    }
    void Stop() {
        // After the first join the thread is no longer joinable, so the destructor's second call
        // does nothing.
        if (thread.joinable()) {
            window.Close(1);
            thread.join();
        }
    }
    HtmlHandle window;
    HANDLE ready;
    std::thread thread;
    bool created = false;
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    UINT_PTR result = 0;
};

TEST(HtmlHandle, HandlerCallsArriveOnTheWindowThread) {
    // Declared before the thread object and so destroyed after it; the handler outlives the calls
    // made to it.
    RecordingHandler handler;
    HtmlThread html(&handler);
    ASSERT_TRUE(html.created);
    EXPECT_TRUE(html.window.PostPrintHtml(L"C:\\jobs\\page one.html"));
    html.Stop();
    EXPECT_EQ(1u, html.result);
    ASSERT_EQ(3u, handler.calls.size());
    EXPECT_EQ(L"create", handler.calls[0].what);
    EXPECT_EQ(L"print:C:\\jobs\\page one.html", handler.calls[1].what);
    EXPECT_EQ(L"close", handler.calls[2].what);
    for (const Call& c : handler.calls) {
        EXPECT_EQ(html.threadId, c.thread) << testing::PrintToString(c.what);
        EXPECT_NE(GetCurrentThreadId(), c.thread);
    }
    EXPECT_EQ(nullptr, html.window.GetHWND());
    EXPECT_FALSE(html.window.PostPrintHtml(L"C:\\late.html")) << "no window: refused";
}

TEST(HtmlHandle, PrintMessageWithoutHandlerIsSwallowedAndFreed) {
    HtmlThread html(nullptr);
    ASSERT_TRUE(html.created);
    int before = BusyBlocksOfPathSize();
    // A trial block proves that the count reacts to this size. If the walk saw nothing, the
    // comparison after the print would hold without any block being freed.
    void* probe = HeapAlloc(GetProcessHeap(), 0, 520);
    ASSERT_EQ(before + 1, BusyBlocksOfPathSize()) << "the heap walk sees a path-sized block";
    HeapFree(GetProcessHeap(), 0, probe);

    ASSERT_TRUE(html.window.PostPrintHtml(L"C:\\nobody.html"));
    // The message is handled on the other thread, so the test waits up to about three seconds for
    // the count to fall back.
    for (int i = 0; i < 300 && BusyBlocksOfPathSize() != before; ++i) Sleep(10);
    EXPECT_EQ(before, BusyBlocksOfPathSize()) << "the block was freed";
    EXPECT_TRUE(IsWindow(html.hwnd)) << "freed by the handling, not by the window's end";
    html.Stop();
    EXPECT_EQ(1u, html.result);
}

// A host handler that lets an exception out of PrintHtml: the window's edge
// catches it, and the path block is freed all the same.
class ThrowingHandler : public IHtmlPrintHandler {
public:
    void OnWindowCreate() override {}
    void OnWindowClose() override {}
    void PrintHtml(LPCWSTR path) override {
        ++prints;
        if (std::wstring(path) == L"C:\\throws.html") throw std::runtime_error("the host's printer failed");
    }
    LONG prints = 0;
};

TEST(HtmlHandle, PrintHandlerThatThrowsStillFreesTheBlock) {
    ThrowingHandler handler;
    HtmlThread html(&handler);
    ASSERT_TRUE(html.created);
    int before = BusyBlocksOfPathSize();
    ASSERT_TRUE(html.window.PostPrintHtml(L"C:\\throws.html"));
    ASSERT_TRUE(html.window.PostPrintHtml(L"C:\\after.html"));
    for (int i = 0; i < 300 && (handler.prints < 2 || BusyBlocksOfPathSize() != before); ++i) Sleep(10);
    EXPECT_EQ(2, handler.prints) << "the window goes on after the exception";
    EXPECT_EQ(before, BusyBlocksOfPathSize()) << "both blocks freed";
    EXPECT_TRUE(IsWindow(html.hwnd));
    html.Stop();
    EXPECT_EQ(1u, html.result);
}

TEST(HtmlHandle, ForgedPrintMessagesChangeNothing) {
    RecordingHandler handler;
    HtmlThread html(&handler);
    ASSERT_TRUE(html.created);
    // A block of the right shape that the window never handed out, and junk.
    auto* foreign = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 520));
    wcscpy(foreign, L"C:\\forged.html");
    ASSERT_TRUE(PostMessageW(html.hwnd, WM_USER + 1, reinterpret_cast<WPARAM>(foreign), 0));
    ASSERT_TRUE(PostMessageW(html.hwnd, WM_USER + 1, 0x12345678, 0));
    ASSERT_TRUE(PostMessageW(html.hwnd, WM_USER + 1, 0, 0));
    // Posted last, so the three messages before it are handled first and the window has to get
    // past them to print this one.
    ASSERT_TRUE(html.window.PostPrintHtml(L"C:\\real.html"));
    html.Stop();
    ASSERT_EQ(3u, handler.calls.size());
    EXPECT_EQ(L"print:C:\\real.html", handler.calls[1].what) << "only the window's own block is printed";
    // Asks about this one block, which must still be allocated. Its text is compared next, and the
    // test then frees it because it still owns it.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, foreign)) << "the foreign block was not freed";
    EXPECT_STREQ(L"C:\\forged.html", foreign);
    HeapFree(GetProcessHeap(), 0, foreign);
}

TEST(HtmlHandle, PathsOf260CharactersAreRefused) {
    RecordingHandler handler;
    HtmlThread html(&handler);
    ASSERT_TRUE(html.created);
    // 3 characters for the drive, 251 letters and 5 for the ending make 259, and the NUL fills the
    // 260th place.
    std::wstring longest = L"C:\\" + std::wstring(251, L'a') + L".html";
    ASSERT_EQ(259u, longest.size());
    std::wstring tooLong = longest + L"x";
    EXPECT_FALSE(html.window.PostPrintHtml(tooLong.c_str())) << "260 characters do not fit with the NUL";
    // 760 characters, to show that a path far over the limit is refused just like one that is over
    // by a single character.
    EXPECT_FALSE(html.window.PostPrintHtml((tooLong + std::wstring(500, L'b')).c_str()));
    EXPECT_TRUE(html.window.PostPrintHtml(longest.c_str()));
    html.Stop();
    ASSERT_EQ(3u, handler.calls.size());
    EXPECT_EQ(L"print:" + longest, handler.calls[1].what) << "never truncated";
}

TEST(HtmlHandle, NullHandlerStopsTheCallsAndCloseStillDestroys) {
    RecordingHandler handler;
    HtmlThread html(&handler);
    ASSERT_TRUE(html.created);
    // The create call has already been recorded, since the constructor waited for the window. The
    // post below still succeeds, because accepting a path does not depend on a handler.
    html.window.SetHandler(nullptr);
    EXPECT_TRUE(html.window.PostPrintHtml(L"C:\\x.html"));
    html.Stop();
    ASSERT_EQ(1u, handler.calls.size()) << "only the create before the handler was cleared";
    EXPECT_FALSE(IsWindow(html.hwnd));
}

}  // namespace

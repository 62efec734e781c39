// Slide shows through the built module and the PowerPoint stand-in: the calls
// PowerPoint receives, the window the host gets, the end-of-show event, the
// stop, and a PowerPoint that is missing or fails. The stand-in's control key
// and the PowerPoint registration are machine-wide, so these run one at a time.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShowHostFixture.h"
#include "tests/office/StandinControl.h"

namespace {

using namespace showtest;
using standintest::StandinControl;

const wchar_t kMarker[] = L"{412622B5-1EA8-46d1-8ED5-D5C7C5E0F939}";

class Show : public ShowHostTest {
protected:
    void SetUp() override {
        // The test's own handle comes before the fixture counts handles.
        dir = testhost::MakeTempDir(L"pptshow");
        deck = standintest::MakeInputFile(dir, L"report.final.pptx");
        endEventName = L"SlideTestEnd_" + std::to_wstring(GetCurrentProcessId());
        endEvent = CreateEventW(nullptr, FALSE, FALSE, endEventName.c_str());
        pp.Set(L"SlideShowEndEvent", endEventName);
        ShowHostTest::SetUp();
    }
    void TearDown() override {
        if (ctl) {
            ctl->StopSlideShow();
            ctl->Uninitialize();
        }
        ShowHostTest::TearDown();
        CloseHandle(endEvent);
        testhost::RemoveTree(dir);
    }
    std::vector<std::wstring> StartCalls(bool presenterView, long presenterBefore = 1) const {
        std::vector<std::wstring> calls = {
            L"Application.Presentations 0x7D1 get ()",
            L"Presentations.Open 0x7D5 method (VT_BSTR:\"" + deck + L"\", VT_I4:1, VT_I4:0, VT_I4:0)",
            L"Presentation.SlideShowSettings 0x7DF get ()",
            L"SlideShowSettings.LoopUntilStopped 0x7D9 put (VT_I4:1)",
            L"SlideShowSettings.ShowType 0x7DA put (VT_I4:1)",
            L"Application.Version 0x7DE get ()",
        };
        if (presenterView) {
            calls.push_back(L"SlideShowSettings.ShowPresenterView 0x7E0 get ()");
            calls.push_back(L"SlideShowSettings.ShowPresenterView 0x7E0 put (VT_I4:0)");
        }
        calls.push_back(L"SlideShowSettings.Run 0x7D8 method ()");
        if (presenterView)
            calls.push_back(L"SlideShowSettings.ShowPresenterView 0x7E0 put (VT_I4:" +
                            std::to_wstring(presenterBefore) + L")");
        for (const wchar_t* line : {L"Presentation.SlideShowWindow 0x7FF get ()", L"SlideShowWindow.View 0x7D3 get ()",
                                    L"SlideShowView.State 0x7D6 put (VT_I4:2)", L"Application.Caption 0x7D9 get ()"})
            calls.push_back(line);
        calls.push_back(std::wstring(L"Application.Caption 0x7D9 put (VT_BSTR:\"") + kMarker + L"\")");
        calls.push_back(L"Application.Caption 0x7D9 put (VT_BSTR:\"Microsoft PowerPoint\")");
        return calls;
    }
    // The member calls journaled since the first `from` of them.
    std::vector<std::wstring> CallsFrom(size_t from) const {
        std::vector<std::wstring> calls = pp.Calls();
        return std::vector<std::wstring>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())),
                                         calls.end());
    }
    // Nothing of the module runs, and PowerPoint holds no object any more.
    void ExpectShowGone(const char* when) {
        EXPECT_TRUE(pp.AllReleased()) << when << ": " << testhost::Narrow(pp.Balance());
        EXPECT_EQ(0, ThreadsStartedIn(module.handle)) << when << ": show thread";
        EXPECT_EQ(0u, Count(L"Application.Quit 0x7E5 method ()")) << when << ": PowerPoint is not told to quit";
    }
    static HWND FindTitled(const std::wstring& title) { return FindWindowW(nullptr, title.c_str()); }
    size_t Count(const std::wstring& line) const {
        size_t n = 0;
        for (const auto& l : pp.Journal())
            if (l == line) ++n;
        return n;
    }

    StandinControl pp{L"PowerPoint"};
    std::wstring dir, deck, endEventName;
    HANDLE endEvent = nullptr;
};

TEST_F(Show, StartEndStopAndStartAgain) {
    pp.Set(L"Version", L"14.0");
    ASSERT_TRUE(ctl->Initialize(&sink));
    ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));

    EXPECT_EQ(StartCalls(true), pp.Calls());
    const std::vector<std::wstring> ownerTrace = {L"create", L"enable 0", L"enable 1", L"destroy"};
    EXPECT_EQ(ownerTrace, g_trace.events) << "owner disabled while the show starts";
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(1u, Count(L"advise EApplication"));
    EXPECT_TRUE(host.log.Contains(L"PPtControlImpl::StartSinkEvent .\n"));
    EXPECT_EQ(0u, Count(L"presenter window report.final.pptx")) << "presenter view was off for Run";
    HWND show = FindTitled(L"PowerPoint Slide Show - [report.final.pptx]");
    ASSERT_NE(nullptr, show);
    EXPECT_EQ(show, ctl->GetSlideShowWindow());

    // PowerPoint ends the show by itself: the host hears it once, on COM's thread.
    SetEvent(endEvent);
    ASSERT_TRUE(sink.WaitForCalls(1, 5000));
    // PowerPoint journals the fire once every sink's call has returned.
    EXPECT_TRUE(pp.WaitForLine(L"fire SlideShowEnd 1", 5000));
    EXPECT_EQ(1u, sink.Calls());
    EXPECT_NE(GetCurrentThreadId(), sink.Threads()[0]);
    EXPECT_EQ(show, ctl->GetSlideShowWindow()) << "still the show's window until the stop";

    size_t mark = pp.Calls().size();
    ctl->StopSlideShow();
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    EXPECT_EQ(std::vector<std::wstring>{L"Presentation.Close 0x7F7 method ()"}, CallsFrom(mark));
    EXPECT_EQ(1u, Count(L"unadvise EApplication"));
    ExpectShowGone("after the stop");
    ctl->StopSlideShow();  // a second time: nothing
    EXPECT_EQ(1u, CallsFrom(mark).size());

    // A second show starts PowerPoint anew and connects the same listener.
    ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
    EXPECT_EQ(2u, Count(L"create Application"));
    EXPECT_EQ(2u, Count(L"advise EApplication"));
    ctl->StopSlideShow();
    ExpectShowGone("after the second stop");
    ctl->Uninitialize();
    // PowerPoint has gone with the stop, so no end can come any more; that an
    // end reaches no sink once the sink is taken away is held where PowerPoint
    // still runs and journals its fire (ASecondInitializeGivesTheSinkOnly).
    EXPECT_EQ(1u, sink.Calls());
    ctl->Release();
    ctl = nullptr;
    EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow());
}

TEST_F(Show, PresenterViewBeforeVersion14) {
    // 12.0 and a version text without digits both count as before 14.
    for (const wchar_t* version : {L"12.0", L"Office"}) {
        size_t mark = pp.Calls().size();
        pp.Set(L"Version", version);
        ASSERT_TRUE(ctl->Initialize(&sink));
        ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
        EXPECT_EQ(StartCalls(false), CallsFrom(mark)) << "ShowPresenterView untouched";
        HWND presenter = FindTitled(L"PowerPoint Presenter View - [report.final.pptx]");
        HWND show = FindTitled(L"PowerPoint Slide Show - [report.final.pptx]");
        ASSERT_NE(nullptr, presenter);
        EXPECT_FALSE(IsWindowVisible(presenter)) << "presenter window hidden";
        EXPECT_EQ(show, ctl->GetSlideShowWindow());
        ctl->StopSlideShow();
        ExpectShowGone("after the stop");
        ctl->Uninitialize();
    }
}

TEST_F(Show, FailedStartsLeaveNothingBehind) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    // Open raises for a file that does not exist: a failed start once
    // PowerPoint runs.
    std::wstring missing = dir + L"missing.pptx";
    EXPECT_FALSE(ctl->StartSlideShow(missing.c_str(), g_owner));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    size_t mark = pp.Calls().size();
    ctl->StopSlideShow();  // after a failed start: nothing
    EXPECT_TRUE(CallsFrom(mark).empty());
    ctl->Uninitialize();  // ends the waiting show thread and lets go of PowerPoint
    ExpectShowGone("after a failed open");

    // A failed window search after the show was paused still counts as a start.
    pp.Set(L"RaiseOn", L"Application.Caption");
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->StopSlideShow();
    EXPECT_EQ(0u, Count(L"Presentation.Close 0x7F7 method ()")) << "the stop does nothing then";
    ctl->Uninitialize();
    ExpectShowGone("after a failed window search");

    // A Close that raises is swallowed: the stop still returns, the window
    // stays as it was, and PowerPoint is still let go of.
    pp.Set(L"RaiseOn", L"Presentation.Close");
    ASSERT_TRUE(ctl->Initialize(&sink));
    ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
    HWND show = ctl->GetSlideShowWindow();
    EXPECT_NE(nullptr, show);
    ctl->StopSlideShow();
    EXPECT_EQ(show, ctl->GetSlideShowWindow());
    ctl->Uninitialize();
    ExpectShowGone("after a failed close");
}

// PowerPoint's registration is hidden before the fixture counts handles.
class MissingShow : public Show {
protected:
    void SetUp() override {
        hidden.reset(new standintest::HiddenProgId(L"PowerPoint.Application"));
        Show::SetUp();
    }
    void TearDown() override {
        Show::TearDown();
        hidden.reset();
    }
    std::unique_ptr<standintest::HiddenProgId> hidden;
};

// (A registered server that refuses to start is left out: its process would
// stay for the stand-in's idle minute and hold the test's output.)
TEST_F(MissingShow, PowerPointMissingShowsTheMessageBox) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    MessageBoxCloser closer;
    closer.Start();
    EXPECT_FALSE(ctl->StartSlideShow(deck.c_str(), g_owner));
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

// ---- calls in and around the start's wait loop ----

// A host window whose timer, run by the wait loop, does one thing once the
// named event is set: what a host's message handler may do mid-start.
struct HandlerWindow {
    static inline std::function<void()> action;
    static inline HANDLE when = nullptr;
    static LRESULT CALLBACK Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_TIMER && when && WaitForSingleObject(when, 0) == WAIT_OBJECT_0) {
            KillTimer(hWnd, 1);
            when = nullptr;
            action();
            return 0;
        }
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
    HandlerWindow(HANDLE event, std::function<void()> what) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ShowTestHandler";
        RegisterClassW(&wc);
        action = std::move(what);
        when = event;
        hWnd = CreateWindowExW(0, L"ShowTestHandler", L"handler", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetTimer(hWnd, 1, 10, nullptr);
    }
    ~HandlerWindow() {
        DestroyWindow(hWnd);
        when = nullptr;
    }
    HWND hWnd = nullptr;
};

// Ends the test program when a call does not come back within its limit: a
// host thread that waits for ever would hold the whole run.
struct Watchdog {
    explicit Watchdog(const char* what, DWORD limitMs = 60000)
        : what(what), limitMs(limitMs), done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~Watchdog() {
        SetEvent(done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(done);
    }
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<Watchdog*>(p);
        if (WaitForSingleObject(self->done, self->limitMs) == WAIT_TIMEOUT) {
            ADD_FAILURE() << self->what << " did not return within " << self->limitMs / 1000 << " s";
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }
    const char* what;
    DWORD limitMs;
    HANDLE done;
    HANDLE thread = nullptr;
};

class ShowLoop : public Show {
protected:
    void SetUp() override {
        // Made before the fixture counts handles.
        eventName = L"ShowLoopAt_" + std::to_wstring(GetCurrentProcessId());
        at = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        Show::SetUp();
    }
    void TearDown() override {
        Show::TearDown();
        CloseHandle(at);
    }
    // The handler acts while PowerPoint opens the presentation, and the show
    // thread comes to its window search while the handler still runs.
    void ActDuringOpen() {
        pp.Set(L"SignalOn", L"Presentations.Open");
        pp.Set(L"SignalEvent", eventName);
        pp.Set(L"DelayOn", L"SlideShowView.State");
        pp.Set(L"DelayMs", 500);
    }
    std::wstring eventName;
    HANDLE at = nullptr;
};

TEST_F(ShowLoop, TheHostsLastReleaseFromAHandlerEndsTheObjectAfterTheStart) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    ActDuringOpen();
    IPPtControl* c = ctl;
    bool released = false;
    HRESULT unloadInHandler = E_FAIL;
    {
        HandlerWindow handler(at, [&] {
            ctl->Release();
            ctl = nullptr;
            released = true;
            unloadInHandler = module.table.pfnCanUnloadNow();
        });
        Watchdog watchdog("StartSlideShow");
        c->StartSlideShow(deck.c_str(), g_owner);
    }
    ASSERT_TRUE(released) << "the handler ran during the start";
    EXPECT_EQ(S_FALSE, unloadInHandler) << "the running call keeps the object";
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow()) << "the object went at the end of the call";
    ExpectShowGone("after the release");
    EXPECT_EQ(0u, sink.Calls());
}

TEST_F(ShowLoop, UninitializeFromAHandlerEndsTheStartCleanly) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    ActDuringOpen();
    bool result = true;
    {
        HandlerWindow handler(at, [&] { ctl->Uninitialize(); });
        Watchdog watchdog("StartSlideShow");
        result = ctl->StartSlideShow(deck.c_str(), g_owner);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ((std::vector<std::wstring>{L"create", L"enable 0", L"enable 1", L"destroy"}), g_trace.events);
    size_t mark = pp.Calls().size();
    ctl->StopSlideShow();  // uninitialised: nothing
    EXPECT_EQ(mark, pp.Calls().size());
    ExpectShowGone("after the start");
}

TEST_F(ShowLoop, AQuitMessageEndsTheWaitEarlyAndIsPostedAgain) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    PostQuitMessage(7);
    // PowerPoint has not even started when the loop sees the quit.
    EXPECT_FALSE(ctl->StartSlideShow(deck.c_str(), g_owner));
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    MSG msg = {};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is the host's again";
    EXPECT_EQ(7u, msg.wParam);
    // The show thread goes on and pauses the show; the stop then closes it.
    ASSERT_TRUE(pp.WaitForLine(L"Application.Caption 0x7D9 put (VT_BSTR:\"Microsoft PowerPoint\")", 20000));
    ctl->StopSlideShow();
    EXPECT_EQ(1u, Count(L"Presentation.Close 0x7F7 method ()"));
    ctl->Uninitialize();
    ExpectShowGone("after the stop");
}

// A host whose end-of-show handler sends a message to its own window, so to
// the thread that stops the show: PowerPoint's Close reports the end and
// waits for the handler. The window's handler does what the case asks.
class SendingSink : public RecordingShowSink {
public:
    static const UINT kMessage = WM_APP + 5;
    static inline std::function<void()> action;
    static LRESULT CALLBACK Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == kMessage) {
            if (action) action();
            return 0;
        }
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
    SendingSink() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ShowTestSent";
        RegisterClassW(&wc);
        target = CreateWindowExW(0, L"ShowTestSent", L"sent", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~SendingSink() {
        DestroyWindow(target);
        action = nullptr;
    }
    void OnSlideShowEnd() override {
        SendMessageW(target, kMessage, 0, 0);
        RecordingShowSink::OnSlideShowEnd();
    }
    HWND target = nullptr;
};

// The process that owns a window: PowerPoint's, found through its show window.
struct WindowProcess {
    explicit WindowProcess(HWND hWnd) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hWnd, &pid);
        if (pid) process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    }
    ~WindowProcess() {
        if (process) CloseHandle(process);
    }
    bool EndsWithin(DWORD ms) const { return process && WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }
    HANDLE process = nullptr;
};

// What the host's window handler does with the controller while the stop
// waits inside Close for it: nothing, a last Release, or the host's tear-down
// of a show that has ended (Uninitialize, with or without the last Release).
TEST_F(Show, TheStopServesWhatTheEndOfShowHandlerSends) {
    pp.Set(L"EndOnClose", 1);
    const struct {
        const char* name;
        bool uninitialize;
        bool release;
    } cases[] = {
        {"a plain send", false, false},
        {"a send whose handler releases the host's last reference", false, true},
        {"a send whose handler uninitialises the controller", true, false},
        {"a send whose handler uninitialises the controller and releases it", true, true},
    };
    size_t closes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!ctl) {
            ASSERT_EQ(S_OK, module.Create(kCLSID_PPtControl, IID_IPPtControl, &host, reinterpret_cast<void**>(&ctl)));
        }
        SendingSink sending;
        ASSERT_NE(nullptr, sending.target);
        IPPtControl* held = ctl;
        bool handled = false;
        SendingSink::action = [&] {
            if (c.uninitialize) ctl->Uninitialize();
            if (c.release) {
                ctl->Release();
                ctl = nullptr;
            }
            handled = true;
        };
        ASSERT_TRUE(ctl->Initialize(&sending));
        ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
        WindowProcess powerPoint(ctl->GetSlideShowWindow());
        ASSERT_NE(nullptr, powerPoint.process);
        {
            Watchdog watchdog("StopSlideShow", 10000);
            held->StopSlideShow();
        }
        EXPECT_TRUE(handled) << "the handler's calls returned while the stop waited";
        EXPECT_EQ(1u, sending.Calls()) << "the handler's message was served while the stop waited";
        EXPECT_EQ(++closes, Count(L"fire SlideShowEnd 1"));
        EXPECT_EQ(closes, Count(L"Presentation.Close 0x7F7 method ()")) << "Close is sent once";
        if (ctl) {
            Watchdog watchdog("The host's own Uninitialize and Release", 10000);
            ctl->Uninitialize();
            ctl->Release();
            ctl = nullptr;
        }
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow()) << "the object is gone";
        ExpectShowGone(c.name);
        EXPECT_TRUE(powerPoint.EndsWithin(10000)) << "PowerPoint's process ends";
    }
}

// The host that ends the controller with a show still running, without
// StopSlideShow: the presentation is closed all the same, PowerPoint let go of
// and not told to quit; the end that the close reports reaches no sink, which
// after a last Release may be gone.
TEST_F(Show, UninitializeOrTheLastReleaseDuringAShowClosesIt) {
    pp.Set(L"EndOnClose", 1);
    const struct {
        const char* name;
        bool release;
    } cases[] = {{"Uninitialize", false}, {"the last Release", true}};
    size_t closes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!ctl) {
            ASSERT_EQ(S_OK, module.Create(kCLSID_PPtControl, IID_IPPtControl, &host, reinterpret_cast<void**>(&ctl)));
        }
        ASSERT_TRUE(ctl->Initialize(&sink));
        ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
        if (c.release) {
            ctl->Release();
            ctl = nullptr;
        } else {
            ctl->Uninitialize();
        }
        EXPECT_EQ(++closes, Count(L"Presentation.Close 0x7F7 method ()")) << "the presentation is closed";
        EXPECT_EQ(closes, Count(L"unadvise EApplication"));
        EXPECT_EQ(closes, Count(L"fire SlideShowEnd 1")) << "PowerPoint reported the end";
        EXPECT_EQ(0u, sink.Calls());
        ExpectShowGone(c.name);
    }
}

TEST_F(Show, OpenGivingNoPresentationFailsTheStart) {
    pp.Set(L"OpenNothing", 1);
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(deck.c_str(), g_owner));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    const std::vector<std::wstring> calls = {
        L"Application.Presentations 0x7D1 get ()",
        L"Presentations.Open 0x7D5 method (VT_BSTR:\"" + deck + L"\", VT_I4:1, VT_I4:0, VT_I4:0)"};
    EXPECT_EQ(calls, pp.Calls());
    EXPECT_EQ(1u, Count(L"advise EApplication")) << "the listener was connected";
    ctl->StopSlideShow();  // a failed start: nothing
    EXPECT_EQ(calls, pp.Calls());
    ctl->Uninitialize();
    ExpectShowGone("after Uninitialize");
}

// A second Initialize keeps the first listener and events: its sink hears
// the end of the show, and a NULL sink hears nothing.
TEST_F(Show, ASecondInitializeGivesTheSinkOnly) {
    RecordingShowSink second;
    ASSERT_TRUE(ctl->Initialize(&sink));
    ASSERT_TRUE(ctl->Initialize(&second));
    ASSERT_TRUE(ctl->StartSlideShow(deck.c_str(), g_owner));
    SetEvent(endEvent);
    ASSERT_TRUE(pp.WaitForLine(L"fire SlideShowEnd 1", 5000)) << "one listener connected";
    EXPECT_EQ(1u, second.Calls());
    EXPECT_EQ(0u, sink.Calls());
    ASSERT_TRUE(ctl->Initialize(nullptr));
    SetEvent(endEvent);
    for (int i = 0; i < 500 && Count(L"fire SlideShowEnd 1") < 2; ++i) Sleep(10);
    ASSERT_EQ(2u, Count(L"fire SlideShowEnd 1")) << "PowerPoint fired the second end";
    EXPECT_EQ(1u, second.Calls()) << "no sink: the end reaches nobody";
    EXPECT_EQ(0u, sink.Calls());
    ctl->StopSlideShow();
    ctl->Uninitialize();
    ExpectShowGone("after the stop");
}

}  // namespace

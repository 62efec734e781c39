// Slide shows through the built module and the PowerPoint stand-in: the calls
// PowerPoint receives, the window the host gets, the end-of-show event, the
// stop, and a PowerPoint that is missing or fails. The stand-in's control key
// and the PowerPoint registration are machine-wide, so these run one at a time.
#include <algorithm>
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
    EXPECT_TRUE(pp.WaitForLine(L"fire SlideShowEnd 1", 5000));
    Sleep(100);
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
    SetEvent(endEvent);  // PowerPoint has gone; nothing may arrive
    Sleep(200);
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

}  // namespace

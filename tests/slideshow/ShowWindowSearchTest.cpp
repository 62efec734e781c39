// The show-window search against real top-level windows of the test's own,
// standing in for PowerPoint's application, show and presenter windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slideshow/ShowWindowSearch.h"

namespace {

// Creates small windows with chosen classes, titles and children and checks which of them the
// search functions pick. The fixture's app window stands for the application and ties
// FindShowWindow to the test's thread; Make records each window so that TearDown can destroy it.
// Some tests call the enumeration callbacks directly, where TRUE means go on and FALSE means stop
// at a match. Windows left from one search can answer the next, so tests that search repeatedly
// destroy them or rely on their order.
void RegisterClassOnce(const wchar_t* name) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

// Lives on the test's stack, and the test owns both handles, so the test has to wait for the
// thread before it leaves.
struct ThreadCtx {
    HANDLE ready, done;
};

DWORD WINAPI OtherThreadShowWindow(LPVOID p) {
    auto* c = static_cast<ThreadCtx*>(p);
    // Class and title would both match the search for deck.pptx, so only the thread it belongs to
    // can rule this window out.
    HWND w = CreateWindowExW(0, L"screenClass", L"Show - deck", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetEvent(c->ready);
    // Pump, so that a title read from the test's thread is answered.
    while (MsgWaitForMultipleObjects(1, &c->done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        // The queue is emptied completely, because the wait wakes only for input that has arrived
        // since the last look.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    // Only the thread that made a window can destroy it.
    DestroyWindow(w);
    return 0;
}

// Windows made on the test's thread, destroyed with the fixture.
class SearchWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // From the second test in a process on, the classes exist already; the registration then
        // fails and the old ones serve.
        for (const wchar_t* c : {L"screenClass", L"PPTFrameClass", L"OtherClass", L"PPTAppFrame"})
            RegisterClassOnce(c);
        app = Make(L"PPTAppFrame", L"Microsoft PowerPoint");
    }
    void TearDown() override {
        // Goes backwards so that children go before their parents. IsWindow skips those a test has
        // already destroyed.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
    }
    HWND Make(const wchar_t* cls, const std::wstring& title, HWND parent = nullptr) {
        // With a parent the window becomes a child, which an enumeration of top-level windows does
        // not see; without one it is a top-level window.
        DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED | WS_VISIBLE;
        HWND w = CreateWindowExW(0, cls, title.c_str(), style, 0, 0, 10, 10, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(nullptr, w) << "creating " << std::string(title.begin(), title.end()) << " error " << GetLastError();
        made.push_back(w);
        return w;
    }
    // A show window with a presenter child one level down.
    HWND MakePresenter(const wchar_t* cls, const std::wstring& title) {
        HWND w = Make(cls, title);
        HWND pane = Make(L"OtherClass", L"", w);
        // The title sits on a child of the pane, so the search has to look below the direct
        // children to find it.
        Make(L"OtherClass", L"PowerPoint Presenter View", pane);
        return w;
    }
    HWND app = nullptr;
    std::vector<HWND> made;
};

TEST_F(SearchWindows, CaptionMarkerFindsOnlyTheMarkedWindow) {
    // A unique marker per run keeps parallel tests' windows apart.
    std::wstring marker = L"{marker-" + std::to_wstring(GetCurrentProcessId()) + L"}";
    // Has the class and caption of the fixture's app window, so only the marker can tell the next
    // window from these two.
    HWND usual = Make(L"PPTAppFrame", L"Microsoft PowerPoint");
    EXPECT_EQ(nullptr, FindCaptionMarkerWindow(marker.c_str())) << "usual caption only";
    HWND marked = Make(L"PPTAppFrame", L"Microsoft PowerPoint - " + marker);
    EXPECT_EQ(marked, FindCaptionMarkerWindow(marker.c_str()));
    EXPECT_NE(usual, marked);

    // The callback goes on for what it cannot judge.
    CaptionMarkerSearch none = {nullptr, nullptr};
    // These three calls lack a marker, a search record and a window in turn; each must be answered
    // with TRUE, and none may crash.
    EXPECT_TRUE(EnumCaptionMarkerProc(marked, reinterpret_cast<LPARAM>(&none)));
    EXPECT_TRUE(EnumCaptionMarkerProc(marked, 0));
    EXPECT_TRUE(EnumCaptionMarkerProc(nullptr, reinterpret_cast<LPARAM>(&none)));
    std::wstring upper = marker;
    // The process id and the braces stay as they are; only the letters of "marker" change, so the
    // two texts differ in case alone.
    for (auto& ch : upper) ch = towupper(ch);
    CaptionMarkerSearch other = {upper.c_str(), nullptr};
    EXPECT_TRUE(EnumCaptionMarkerProc(marked, reinterpret_cast<LPARAM>(&other))) << "case-sensitive";
    EXPECT_EQ(nullptr, other.hFound);
    CaptionMarkerSearch hit = {marker.c_str(), nullptr};
    // FALSE ends the enumeration, which keeps the first match in hFound.
    EXPECT_FALSE(EnumCaptionMarkerProc(marked, reinterpret_cast<LPARAM>(&hit)));
    EXPECT_EQ(marked, hit.hFound);
}

// One row makes one window and one search; found says whether that window or NULL is expected.
struct ShowCase {
    const char* name;
    const wchar_t* cls;
    const wchar_t* title;
    const wchar_t* path;
    bool newVersion;
    bool found;
};

TEST_F(SearchWindows, ShowWindowByClassAndTitle) {
    // The title must contain the file name without its last extension. C:\a.b\report.final.pptx
    // gives "report.final", which "Show - report.final" contains; the dot in the folder name plays
    // no part. "Show - report" lacks ".final" and is passed over.
    const ShowCase cases[] = {
        {"screenClass", L"screenClass", L"PowerPoint Slide Show - [deck.pptx]", L"C:\\talks\\deck.pptx", true, true},
        {"PPTFrameClass", L"PPTFrameClass", L"PowerPoint - deck", L"C:\\talks\\deck.ppt", false, true},
        {"other class passed over", L"OtherClass", L"PowerPoint Slide Show - deck", L"C:\\deck.pptx", true, false},
        {"title compared by case", L"screenClass", L"PowerPoint Slide Show - DECK", L"C:\\deck.pptx", true, false},
        {"dotted name keeps inner dot", L"screenClass", L"Show - report.final", L"C:\\a.b\\report.final.pptx", true,
         true},
        {"dotted name is not cut at first dot", L"screenClass", L"Show - report", L"C:\\report.final.pptx", true,
         false},
        {"empty title", L"screenClass", L"", L"C:\\deck.pptx", true, false},
    };
    for (const auto& c : cases) {
        HWND w = Make(c.cls, c.title);
        HWND got = FindShowWindow(app, c.path, c.newVersion);
        EXPECT_EQ(c.found ? w : nullptr, got) << c.name;
        // Must go before the next row: the first window's title contains "deck" and would also
        // match the later rows that expect nothing.
        DestroyWindow(w);
    }
}

TEST_F(SearchWindows, OnlyTheApplicationWindowsThreadIsSearched) {
    // Without an application window there is no thread to search, although the fixture's windows
    // exist.
    EXPECT_EQ(nullptr, FindShowWindow(nullptr, L"C:\\deck.pptx", true)) << "no application window";
    // A matching window of another thread is not PowerPoint's.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadCtx ctx = {ready, done};
    HANDLE t = CreateThread(nullptr, 0, OtherThreadShowWindow, &ctx, 0, nullptr);
    // The search would prove nothing if it ran before the other thread's window exists.
    WaitForSingleObject(ready, 5000);
    EXPECT_EQ(nullptr, FindShowWindow(app, L"C:\\deck.pptx", true));
    SetEvent(done);
    // The thread still uses ctx and both events until it ends, so they are kept until then.
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    CloseHandle(ready);
    CloseHandle(done);
}

TEST_F(SearchWindows, PresenterWindowsBeforeVersion14) {
    HWND show = Make(L"screenClass", L"Slide Show - deck");
    HWND presenter = MakePresenter(L"screenClass", L"Presenter - deck");
    // The presenter window comes first in the z-order the enumeration follows.
    SetWindowPos(presenter, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Newer versions take the first match without looking at children.
    EXPECT_EQ(presenter, FindShowWindow(app, L"C:\\deck.pptx", true));
    // Has to be checked before the next search, which hides this window.
    EXPECT_TRUE(IsWindowVisible(presenter)) << "newer version hides nothing";

    // The presenter window matches by class and title and comes first, but its child gives it
    // away. It is hidden and the search goes on to the next match.
    EXPECT_EQ(show, FindShowWindow(app, L"C:\\deck.pptx", false));
    EXPECT_FALSE(IsWindowVisible(presenter)) << "presenter window hidden";
    EXPECT_TRUE(IsWindowVisible(show));
}

TEST_F(SearchWindows, OnlyPresenterWindowsLeaveNothing) {
    HWND a = MakePresenter(L"screenClass", L"Slide Show - deck");
    HWND b = MakePresenter(L"PPTFrameClass", L"deck - Presenter");
    HWND newer = FindShowWindow(app, L"C:\\deck.pptx", true);
    // Either will do, since the result depends on which of the two the enumeration meets first.
    EXPECT_TRUE(newer == a || newer == b) << "newer version takes a match as it is";
    EXPECT_EQ(nullptr, FindShowWindow(app, L"C:\\deck.pptx", false));
    // Both are hidden, so the search does not stop at the first presenter window it rejects.
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_FALSE(IsWindowVisible(b));
}

TEST_F(SearchWindows, PresenterChildCallback) {
    HWND parent = Make(L"OtherClass", L"top");
    HWND plain = Make(L"OtherClass", L"Notes", parent);
    HWND presenter = Make(L"OtherClass", L"Presenter tools", parent);
    // The callback reports through this byte: it sets 1 and returns FALSE at the first child whose
    // title contains "Presenter", and otherwise leaves it alone.
    BYTE flag = 0;
    EXPECT_TRUE(EnumPresenterChildProc(plain, reinterpret_cast<LPARAM>(&flag)));
    EXPECT_EQ(0, flag);
    EXPECT_TRUE(EnumPresenterChildProc(nullptr, reinterpret_cast<LPARAM>(&flag)));
    EXPECT_FALSE(EnumPresenterChildProc(presenter, reinterpret_cast<LPARAM>(&flag)));
    EXPECT_EQ(1, flag);
    HWND lower = Make(L"OtherClass", L"presenter", parent);
    // Cleared because the hit above left 1, which would hide whether the next call sets it.
    flag = 0;
    EXPECT_TRUE(EnumPresenterChildProc(lower, reinterpret_cast<LPARAM>(&flag))) << "case-sensitive";
    EXPECT_EQ(0, flag);
}

TEST_F(SearchWindows, LongTitleIsComparedAsCut) {
    // 250 characters, then the name: "deck" ends at character 254 and is seen.
    HWND seen = Make(L"screenClass", std::wstring(250, L'x') + L"deck");
    EXPECT_EQ(seen, FindShowWindow(app, L"C:\\deck.pptx", true));
    // If it stayed, the second search would find this window and not test the cut title.
    DestroyWindow(seen);
    // 257 characters, then the name: the cut at 259 leaves "de".
    Make(L"screenClass", std::wstring(257, L'x') + L"deck");
    // The title has 261 characters, so the last two of "deck" are lost and the name no longer
    // matches.
    EXPECT_EQ(nullptr, FindShowWindow(app, L"C:\\deck.pptx", true));
}

}  // namespace

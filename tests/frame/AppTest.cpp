// The application object: start-up records the instance and creates the print
// lock, shut-down releases the log and closes the lock, once.
#include <gtest/gtest.h>

#include "TestHost.h"
#include "frame/HostLog.h"
#include "frame/WDocConApp.h"

namespace {

TEST(WDocConApp, StartUpAndShutDown) {
    ASSERT_EQ(INVALID_HANDLE_VALUE, g_hPrintEvent) << "before start-up";
    CWDocConApp app;
    EXPECT_EQ(&app, AfxGetApp());
    // What DllMain's attach does, with a handle standing in for the module's.
    HINSTANCE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(AfxDllProcessAttach(self));
    EXPECT_EQ(self, g_hInstance);
    ASSERT_NE(nullptr, g_hPrintEvent);
    ASSERT_NE(INVALID_HANDLE_VALUE, g_hPrintEvent);

    // The lock starts free, and a successful wait takes it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_hPrintEvent, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(g_hPrintEvent, 50));
    SetEvent(g_hPrintEvent);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_hPrintEvent, 0)) << "a set gives it back";

    testhost::TestHost host;
    ASSERT_EQ(S_OK, FrameInitHostLog(&host, L"DocConvert", 3, 2));
    HANDLE lock = g_hPrintEvent;

    AfxDllProcessDetach();
    EXPECT_EQ(nullptr, g_pFrameLog);
    EXPECT_EQ(1, host.log.releases);
    EXPECT_EQ(INVALID_HANDLE_VALUE, g_hPrintEvent);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(lock, &flags)) << "the lock was closed";

    // A second shut-down (as after a failed start-up) does nothing more.
    EXPECT_EQ(0, app.ExitInstance());
    EXPECT_EQ(1, host.log.releases);
    EXPECT_EQ(INVALID_HANDLE_VALUE, g_hPrintEvent);
}

// A start-up that fails is followed by the shut-down.
class FailingApp : public CWinApp {
public:
    int exits = 0;
    BOOL InitInstance() override { return FALSE; }
    int ExitInstance() override {
        ++exits;
        return 0;
    }
};

TEST(WDocConApp, FailedStartUpRunsShutDown) {
    FailingApp app;
    EXPECT_FALSE(AfxDllProcessAttach(GetModuleHandleW(nullptr)));
    EXPECT_EQ(1, app.exits);
}

}  // namespace

// Start-up records the instance and creates the print lock; shut-down releases
// the host's log and closes the lock.
#include "frame/WDocConApp.h"

#include "classlib/Owners.h"
#include "frame/HostLog.h"

HINSTANCE g_hInstance = nullptr;
HANDLE g_hPrintEvent = INVALID_HANDLE_VALUE;

CWDocConApp::CWDocConApp() : CWinApp(nullptr) {}
CWDocConApp::~CWDocConApp() {}

BOOL CWDocConApp::InitInstance() {
    g_hInstance = m_hInstance;
    // Unnamed so no other process can open it; auto-reset and signalled, so a
    // successful wait takes the lock and a set gives it back.
    g_hPrintEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    return CWinApp::InitInstance();
}

int CWDocConApp::ExitInstance() {
    FrameTermHostLog();
    if (g_hPrintEvent != INVALID_HANDLE_VALUE) {
        // The lock stays a plain handle for its users; it is closed here, once.
        owners::unique_handle(g_hPrintEvent).reset();
        g_hPrintEvent = INVALID_HANDLE_VALUE;
    }
    return CWinApp::ExitInstance();
}

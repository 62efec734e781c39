// Application object registry, DLL attach/detach driving and the state guard.
#include "classlib/AfxWin.h"

namespace {
// Null until an application object is constructed. The attach and detach functions below reach the
// module's InitInstance and ExitInstance only through it.
CWinApp* g_pApp = nullptr;
AFX_MODULE_STATE g_moduleState;
thread_local int t_stateDepth = 0;
}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) { g_pApp = this; }

CWinApp::~CWinApp() {
    // A later CWinApp replaces the registered one, so only the object still registered may clear
    // the pointer.
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_pApp; }

BOOL AfxDllProcessAttach(HINSTANCE hInstance) {
    CWinApp* app = g_pApp;
    // A module without an application object still loads; there is simply nothing to initialise.
    if (!app) return TRUE;
    app->m_hInstance = hInstance;
    if (!app->InitInstance()) {
        app->ExitInstance();
        return FALSE;
    }
    return TRUE;
}

void AfxDllProcessDetach() {
    if (g_pApp) g_pApp->ExitInstance();
}

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }
int AfxModuleStateDepth() { return t_stateDepth; }

// The state pointer is ignored; nested guards on one thread just count up.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE*) { ++t_stateDepth; }
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { --t_stateDepth; }

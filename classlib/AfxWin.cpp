// Application object registry, DLL attach/detach driving and the state guard.
#include "classlib/AfxWin.h"

namespace {
CWinApp* g_pApp = nullptr;
AFX_MODULE_STATE g_moduleState;

// The guard's per-thread depth lives in a Win32 TLS slot, not in a C++
// thread_local: this toolchain keeps thread_local data in the thread
// runtime's own per-thread records, which it makes for every host thread that
// enters the module (a duplicated thread handle and an event each) and frees
// only when that thread ends while the module is still loaded. A host that
// unloads the module while its threads live would keep them for ever. The
// slot is taken at attach and given back at detach.
volatile DWORD g_depthSlot = TLS_OUT_OF_INDEXES;

// The slot, taken now when attach has not run (a program that links the class
// library without the module's entry point).
DWORD DepthSlot() {
    DWORD slot = g_depthSlot;
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return mine;
    LONG prior = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_depthSlot), static_cast<LONG>(mine),
                                            static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (static_cast<DWORD>(prior) == TLS_OUT_OF_INDEXES) return mine;
    TlsFree(mine);
    return static_cast<DWORD>(prior);
}

void AddDepth(int delta) {
    DWORD slot = DepthSlot();
    if (slot == TLS_OUT_OF_INDEXES) return;
    DWORD error = GetLastError();  // TlsGetValue clears it; the caller's stays as it was
    INT_PTR depth = reinterpret_cast<INT_PTR>(TlsGetValue(slot)) + delta;
    TlsSetValue(slot, reinterpret_cast<LPVOID>(depth));
    SetLastError(error);
}
}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) { g_pApp = this; }

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_pApp; }

BOOL AfxDllProcessAttach(HINSTANCE hInstance) {
    DepthSlot();
    CWinApp* app = g_pApp;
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
    DWORD slot = g_depthSlot;
    g_depthSlot = TLS_OUT_OF_INDEXES;
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }
int AfxModuleStateDepth() {
    DWORD slot = DepthSlot();
    if (slot == TLS_OUT_OF_INDEXES) return 0;
    DWORD error = GetLastError();
    int depth = static_cast<int>(reinterpret_cast<INT_PTR>(TlsGetValue(slot)));
    SetLastError(error);
    return depth;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE*) { AddDepth(1); }
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { AddDepth(-1); }

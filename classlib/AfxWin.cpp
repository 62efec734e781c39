// Application object registry, DLL attach/detach driving, the module's state
// and the guard that makes it a thread's current one.
#include "classlib/AfxWin.h"

// The linker's symbol at the base of the image this code is linked into: the
// module itself in the DLL, the program in a test that links the library.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
CWinApp* g_pApp = nullptr;

// Zero until this file's initialisation below has run; the application
// object's constructor (in another file, in any order) fills only its own
// member.
AFX_MODULE_STATE g_moduleState;
AFX_MODULE_STATE g_processState;

bool FillStates() {
    HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
    g_moduleState.m_hCurrentInstanceHandle = self;
    g_moduleState.m_hCurrentResourceHandle = self;
    HINSTANCE exe = GetModuleHandleW(nullptr);
    g_processState.m_hCurrentInstanceHandle = exe;
    g_processState.m_hCurrentResourceHandle = exe;
    return true;
}
const bool g_statesFilled = FillStates();

// The calling thread's current state lives in a Win32 TLS slot of its own
// (NULL: the process's), not in a C++ thread_local: this toolchain keeps
// thread_local data in emulated TLS, one heap block per thread and variable,
// reached through the runtime's thread keys on every access. The slot is
// taken at attach and given back at detach.
volatile DWORD g_stateSlot = TLS_OUT_OF_INDEXES;

// The slot, taken now when attach has not run (a program that links the class
// library without the module's entry point).
DWORD StateSlot() {
    DWORD slot = g_stateSlot;
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return mine;
    LONG prior = InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_stateSlot), static_cast<LONG>(mine),
                                            static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (static_cast<DWORD>(prior) == TLS_OUT_OF_INDEXES) return mine;
    TlsFree(mine);
    return static_cast<DWORD>(prior);
}

// The state a guard made current on this thread, or NULL.
AFX_MODULE_STATE* SwitchedState(DWORD slot) {
    DWORD error = GetLastError();  // TlsGetValue clears it; the caller's stays as it was
    auto* state = static_cast<AFX_MODULE_STATE*>(TlsGetValue(slot));
    SetLastError(error);
    return state;
}

void SetSwitchedState(DWORD slot, AFX_MODULE_STATE* state) {
    DWORD error = GetLastError();
    TlsSetValue(slot, state);
    SetLastError(error);
}
}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) {
    g_pApp = this;
    g_moduleState.m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
    if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_pApp; }

BOOL AfxDllProcessAttach(HINSTANCE hInstance) {
    StateSlot();
    g_moduleState.m_hCurrentInstanceHandle = hInstance;
    g_moduleState.m_hCurrentResourceHandle = hInstance;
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
    DWORD slot = g_stateSlot;
    g_stateSlot = TLS_OUT_OF_INDEXES;
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }

AFX_MODULE_STATE* AfxGetModuleState() {
    DWORD slot = StateSlot();
    AFX_MODULE_STATE* state = slot != TLS_OUT_OF_INDEXES ? SwitchedState(slot) : nullptr;
    return state ? state : &g_processState;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_pPrevModuleState(nullptr), m_bSwitched(false) {
    DWORD slot = StateSlot();
    if (slot == TLS_OUT_OF_INDEXES || !state) return;
    m_pPrevModuleState = SwitchedState(slot);
    SetSwitchedState(slot, state);
    m_bSwitched = true;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
    if (!m_bSwitched) return;
    DWORD slot = StateSlot();
    if (slot != TLS_OUT_OF_INDEXES) SetSwitchedState(slot, m_pPrevModuleState);
}

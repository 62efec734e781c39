// Our own small application-object base and module-state switch, in the shape
// the module is written against.
#pragma once
#include <windows.h>

class CWinApp {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;
};

// The one application object of the module, or NULL.
CWinApp* AfxGetApp();

// Driven from DllMain: attach records the instance in the application object
// and the module's state and runs InitInstance (ExitInstance too when that
// fails); detach runs ExitInstance.
BOOL AfxDllProcessAttach(HINSTANCE hInstance);
void AfxDllProcessDetach();

// A module's state: its instance, the module its resources come from and its
// application object. Each thread has a current state: the module's own while
// a guard for it is alive on that thread, else the process's (the
// executable's handles, no application object of ours).
struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle;
    HINSTANCE m_hCurrentResourceHandle;
    CWinApp* m_pCurrentWinApp;
};
// The state of the module this class library is linked into.
AFX_MODULE_STATE* AfxGetStaticModuleState();
// The calling thread's current state.
AFX_MODULE_STATE* AfxGetModuleState();
// The current state's instance and resource handles.
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Makes a state the calling thread's current one for its lifetime and then
// restores the one that was current before, so guards nest. The calling
// thread's last error is left as it was.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevModuleState;
    bool m_bSwitched;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 afxManageState_(p)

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

// Driven from DllMain: attach records the instance and runs InitInstance
// (ExitInstance too when that fails); detach runs ExitInstance.
BOOL AfxDllProcessAttach(HINSTANCE hInstance);
void AfxDllProcessDetach();

// A DLL built without a shared class library has no module state to switch;
// the guard only marks, per thread, that a module entry point is running.
struct AFX_MODULE_STATE {};
AFX_MODULE_STATE* AfxGetStaticModuleState();
int AfxModuleStateDepth();

class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 afxManageState_(p)

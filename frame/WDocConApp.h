// The module's application object: module-wide start-up and shut-down.
#pragma once
#include "classlib/AfxWin.h"

extern HINSTANCE g_hInstance;
// The print lock: one job at a time uses the virtual printer in this process.
extern HANDLE g_hPrintEvent;

class CWDocConApp : public CWinApp {
public:
    CWDocConApp();
    ~CWDocConApp() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
};

// The DLL's main function: drives the application object at attach and
// detach. The entry point around it (classlib/ModuleEntry.cpp) looks after
// the runtime's frame tables and per-thread values.
#include "classlib/AfxWin.h"
#include "frame/WDocConApp.h"
#include "frame/WindowWnd.h"

CWDocConApp theApp;

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return AfxDllProcessAttach(hInstance);
    case DLL_PROCESS_DETACH:
        AfxDllProcessDetach();
        // The window class is registered without a module handle; drop it so a
        // later load of the module registers its own window procedure.
        CWindowWnd::UnregisterWindowClass();
        break;
    }
    return TRUE;
}

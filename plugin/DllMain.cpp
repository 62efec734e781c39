// The DLL entry point: drives the application object at attach and detach.
#include "classlib/AfxWin.h"
#include "classlib/RuntimeOnce.h"
#include "frame/WDocConApp.h"
#include "frame/WindowWnd.h"

CWDocConApp theApp;

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return AfxDllProcessAttach(hInstance);
    case DLL_THREAD_DETACH:
        // The runtime's values for the ending thread (its exception globals).
        RuntimeThreadDetach();
        break;
    case DLL_PROCESS_DETACH:
        AfxDllProcessDetach();
        // The window class is registered without a module handle; drop it so a
        // later load of the module registers its own window procedure.
        CWindowWnd::UnregisterWindowClass();
        // Last: what the runtime keeps for the threads that outlive the module.
        RuntimeProcessDetach(reserved != nullptr);
        break;
    }
    return TRUE;
}

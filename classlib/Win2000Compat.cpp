// The static thread runtime imports three kernel32 functions that Windows 2000
// lacks (GetTickCount64 for its timed waits, Add/RemoveVectoredExceptionHandler
// for its thread functions, which the module links only if it starts a thread
// through the runtime: see classlib/RuntimeOnce.cpp); an import the
// loader cannot resolve would keep the whole module from loading there. These
// definitions take the place of those imports: each resolves the real
// function at run time and falls back when the system has none.
#include <windows.h>

namespace {

FARPROC Kernel32Function(const char* name) { return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name); }

volatile LONG g_tickHigh = 0;
volatile DWORD g_tickLast = 0;

ULONGLONG WINAPI CompatGetTickCount64() {
    typedef ULONGLONG(WINAPI * Fn)();
    if (Fn real = reinterpret_cast<Fn>(reinterpret_cast<void*>(Kernel32Function("GetTickCount64")))) return real();
    // Extends the 32-bit counter across its wrap; the runtime only measures
    // waits with it.
    DWORD now = GetTickCount();
    if (now < g_tickLast) InterlockedIncrement(&g_tickHigh);
    g_tickLast = now;
    return (static_cast<ULONGLONG>(static_cast<DWORD>(g_tickHigh)) << 32) | now;
}

PVOID WINAPI CompatAddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    typedef PVOID(WINAPI * Fn)(ULONG, PVECTORED_EXCEPTION_HANDLER);
    Fn real = reinterpret_cast<Fn>(reinterpret_cast<void*>(Kernel32Function("AddVectoredExceptionHandler")));
    return real ? real(first, handler) : nullptr;
}

ULONG WINAPI CompatRemoveVectoredExceptionHandler(PVOID handle) {
    typedef ULONG(WINAPI * Fn)(PVOID);
    Fn real = reinterpret_cast<Fn>(reinterpret_cast<void*>(Kernel32Function("RemoveVectoredExceptionHandler")));
    return real ? real(handle) : 0;
}

}  // namespace

// The import-table slots the runtime calls through, under their linker names.
extern "C" {
extern void* const compat_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0");
extern void* const compat_imp_AddVectoredExceptionHandler __asm__("__imp__AddVectoredExceptionHandler@8");
extern void* const compat_imp_RemoveVectoredExceptionHandler __asm__("__imp__RemoveVectoredExceptionHandler@4");
void* const compat_imp_GetTickCount64 = reinterpret_cast<void*>(CompatGetTickCount64);
void* const compat_imp_AddVectoredExceptionHandler = reinterpret_cast<void*>(CompatAddVectoredExceptionHandler);
void* const compat_imp_RemoveVectoredExceptionHandler = reinterpret_cast<void*>(CompatRemoveVectoredExceptionHandler);
}

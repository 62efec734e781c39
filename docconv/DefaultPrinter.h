// Reading and setting the system default printer by the method each platform
// generation offers (9x, NT before 5, NT 5 and later).
#pragma once
#include <windows.h>

// *size is the buffer's capacity in code units on entry, the name's length + 1
// on return (also when the name does not fit, 9x and NT 4).
BOOL DPGetDefaultPrinter(LPWSTR buffer, LPDWORD size, BOOL* ok);
BOOL DPSetDefaultPrinter(LPCWSTR name, BOOL* ok);

// The version query the two functions branch on; the tests replace it to run
// the older families.
typedef BOOL(WINAPI* DPGetVersionExFunc)(OSVERSIONINFOW* info);
extern DPGetVersionExFunc g_pfnDPGetVersionEx;

// Runs the default-printer functions in a process of their own, for a test
// that makes the system report another Windows version to this program by
// its name (Wine's per-program Version setting). Writes one line to the file
// named first: the version this process sees, then the call's result.
//   default_printer_probe OUT get
//   default_printer_probe OUT set NAME
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "docconv/DefaultPrinter.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    wchar_t name[260] = {};
    DWORD size = 260;
    BOOL ok = 7;
    BOOL result = FALSE;
    if (std::wcscmp(argv[2], L"get") == 0) {
        result = DPGetDefaultPrinter(name, &size, &ok);
    } else if (std::wcscmp(argv[2], L"set") == 0 && argc > 3) {
        result = DPSetDefaultPrinter(argv[3], &ok);
    } else {
        return 2;
    }
    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 3;
    // The names the test uses are ASCII.
    std::fprintf(out, "%lu %lu.%lu %d %d %ls\n", version.dwPlatformId, version.dwMajorVersion,
                 version.dwMinorVersion, result ? 1 : 0, ok ? 1 : 0, name);
    std::fclose(out);
    return 0;
}

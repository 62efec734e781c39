// The Office installation probes: ProgID to class id to local server, and the
// shell's executable for a file type.
#include "frame/OfficeProbe.h"

#include "classlib/Owners.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>

namespace {
// Both probes turn a registration into an executable path, then require that the file exists and
// that its name contains exeName. The match is case-sensitive. IsOfficeAppInstalled upper-cases
// the path first, so its exeName must be upper case, while IsExtensionOpenedBy compares the name
// as the shell returns it.
const size_t kValueChars = 4096;

bool OpenLocalServerKey(const wchar_t* path, owners::unique_hkey* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
        return false;
    key->reset(opened);
    return true;
}

// Reads the default value as a NUL-terminated string of REG_SZ or
// REG_EXPAND_SZ; anything else, or a value that does not fit, is refused.
bool ReadDefaultString(HKEY key, wchar_t* buffer, size_t chars) {
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(chars * sizeof(wchar_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The query has replaced the buffer size in bytes with the stored size: "A.EXE" with its
    // terminator gives 12 bytes, so got is 6 and buffer[5] must be NUL. The registry can hold
    // strings without a terminator, and the callers' scans would run past the end.
    size_t got = bytes / sizeof(wchar_t);
    if (got == 0 || buffer[got - 1] != L'\0') return false;
    return true;
}
}  // namespace

bool IsOfficeAppInstalled(LPCWSTR progId, LPCWSTR exeName) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;

    // The third group is written in lower case, the others in upper case, as
    // the probe has always written them. There is nothing to mend: the key
    // found is the one an all upper-case id names, since the registry
    // compares key names without regard to case. The probe tests register a
    // class whose third group holds letters (0xab0c) to keep it so.
    wchar_t path[128];
    swprintf(path, 128,
             L"\\CLSID\\{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}\\LocalServer32",
             static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
             clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
    wchar_t wowPath[160];
    swprintf(wowPath, 160, L"\\Wow6432Node%ls", path);

    owners::unique_hkey key;
    if (!OpenLocalServerKey(path, &key) && !OpenLocalServerKey(wowPath, &key)) return false;
    wchar_t value[kValueChars];
    if (!ReadDefaultString(key.get(), value, kValueChars)) return false;

    for (wchar_t* p = value; *p; ++p) *p = towupper(*p);
    // A server path with blanks is registered in quotes
    // ("C:\Program Files\...\POWERPNT.EXE" /automation): the path is what
    // lies between them.
    wchar_t* server = value;
    if (*server == L'"') {
        ++server;
        if (wchar_t* closing = wcsstr(server, L"\"")) *closing = L'\0';
    }
    wchar_t* exe = wcsstr(server, L".EXE");
    if (!exe) return false;
    exe[4] = L'\0';
    if (!PathFileExistsW(server)) return false;
    return wcsstr(PathFindFileNameW(server), exeName) != nullptr;
}

bool IsPowerPointInstalled() { return IsOfficeAppInstalled(L"Powerpoint.Application", L"POWERPNT"); }
bool IsWordInstalled() { return IsOfficeAppInstalled(L"Word.Application", L"WINWORD"); }
bool IsExcelInstalled() { return IsOfficeAppInstalled(L"Excel.Application", L"EXCEL"); }

bool FindAssocExecutable(LPCWSTR assoc, wchar_t (&exe)[MAX_PATH]) {
    exe[0] = L'\0';
    DWORD chars = MAX_PATH;
    if (AssocQueryStringW(ASSOCF_INIT_DEFAULTTOSTAR, ASSOCSTR_EXECUTABLE, assoc, nullptr, exe, &chars) != S_OK)
        return false;
    return PathFileExistsW(exe) != FALSE;
}

bool IsExtensionOpenedBy(LPCWSTR pathOrExtension, LPCWSTR exeName) {
    if (!pathOrExtension) return false;
    wchar_t exe[MAX_PATH];
    if (!FindAssocExecutable(PathFindExtensionW(pathOrExtension), exe)) return false;
    return wcsstr(PathFindFileNameW(exe), exeName) != nullptr;
}

// Writes and removes the test registrations the probe tests read back.
#include "ProbeRegistry.h"

#include <objbase.h>

#include <cwchar>

namespace probetest {

// The text has braces and upper-case digits, 38 characters and the NUL, so 64 leaves room.
std::wstring GuidText(const GUID& g) {
    wchar_t text[64];
    StringFromGUID2(g, text, 64);
    return text;
}

namespace {
// The view flag is added to the access rights, and 0 means the process's default view. If the key
// cannot be created nothing is written and no error is reported, so a test notices only through
// the probe's answer.
void SetDefault(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    if (type == REG_DWORD) {
        DWORD v = 1;
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    } else {
        RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

// RegDeleteTreeW takes no view flag, so the parent is opened in the 64-bit view first and the tree
// is deleted below that handle. A missing parent or child leaves nothing to do.
void DeleteTree(const std::wstring& parent, const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, parent.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    RegDeleteTreeW(key, name.c_str());
    RegCloseKey(key);
}
}  // namespace

void RegisterProgId(const std::wstring& progId, const GUID& clsid) {
    if (progId.empty()) return;
    SetDefault(HKEY_CLASSES_ROOT, progId + L"\\CLSID", 0, GuidText(clsid), REG_SZ);
}

void RegisterLocalServer(const GUID& clsid, View view, const std::wstring& value, DWORD type) {
    std::wstring tail = L"CLSID\\" + GuidText(clsid) + L"\\LocalServer32";
    if (view == View::Native64 || view == View::Both)
        SetDefault(HKEY_CLASSES_ROOT, tail, KEY_WOW64_64KEY, value, type);
    // The 32-bit registrations are reached by their path inside the 64-bit view, not by switching
    // the view. RemoveClass relies on the same layout.
    if (view == View::Wow6432Node || view == View::Both)
        SetDefault(HKEY_CLASSES_ROOT, L"Wow6432Node\\" + tail, KEY_WOW64_64KEY, value, type);
}

void RemoveProgId(const std::wstring& progId) {
    // An empty name would mean the root of the class keys and not a single ProgID below it.
    if (progId.empty()) return;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
}

// Clears both places whichever one was written, so callers need not remember the view.
void RemoveClass(const GUID& clsid) {
    DeleteTree(L"CLSID", GuidText(clsid));
    DeleteTree(L"Wow6432Node\\CLSID", GuidText(clsid));
}

bool ReadProgIdClsid(const std::wstring& progId, std::wstring* value) {
    wchar_t text[128];
    DWORD bytes = sizeof(text);
    DWORD type = 0;
    // Any type but REG_SZ, or text too long for the buffer, also counts as absent. The caller's
    // string is left unchanged then.
    if (RegGetValueW(HKEY_CLASSES_ROOT, (progId + L"\\CLSID").c_str(), nullptr, RRF_RT_REG_SZ, &type, text, &bytes) !=
        ERROR_SUCCESS)
        return false;
    *value = text;
    return true;
}

void WriteProgIdClsid(const std::wstring& progId, const std::wstring& value) {
    SetDefault(HKEY_CLASSES_ROOT, progId + L"\\CLSID", 0, value, REG_SZ);
}

void TouchFile(const std::wstring& path) {
    // Starts behind the drive part, so C:\a\b\c.exe creates C:\a and then C:\a\b. Folders that
    // exist already just make the call fail, which is ignored. The path must be absolute with a
    // drive letter.
    for (size_t i = 3; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace probetest

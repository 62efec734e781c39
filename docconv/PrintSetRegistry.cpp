// The PrintSet exchange with the virtual printer's driver: where the key lies,
// its values, the writer's side (Create) and the reader's side (Open).
#include "docconv/PrintSetRegistry.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "docconv/CheckCode.h"

// Exchanges job data with the printer driver through values of one registry key. The writer calls
// Create, sets the values and later calls Close; a reader calls Open, which accepts a key only if
// its CheckCode matches. All reads and writes go through hKey and fail, or give 0, while no key is
// open. bCreated tells Close whether this object was the writer and has to clear the texts.
const wchar_t kNivoPrinterName[] = L"NivoPrinter";

namespace {

// The check text widened with the thread's ANSI code page, as the driver does.
bool WideCheckCode(wchar_t* out, int chars) {
    return MultiByteToWideChar(CP_THREAD_ACP, 0, NIVO_PRINTSET_CHECK_CODE, -1, out, chars) > 0;
}

}  // namespace

void CPrintSetRegistry::UserKeyPath(wchar_t* out, size_t chars) {
    swprintf(out, chars, L"Software\\%ls\\PrintSet", kNivoPrinterName);
}

void CPrintSetRegistry::MachineKeyPath(wchar_t* out, size_t chars) {
    swprintf(out, chars, L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\%ls\\PrintSet", kNivoPrinterName);
}

void CPrintSetRegistry::PrinterKeyPath(wchar_t* out, size_t chars) {
    swprintf(out, chars, L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\%ls", kNivoPrinterName);
}

CPrintSetRegistry::CPrintSetRegistry() : bCreated(FALSE) {
    std::memset(szFilePath, 0, sizeof(szFilePath));
    std::memset(szFileName, 0, sizeof(szFileName));
    std::memset(szFileExName, 0, sizeof(szFileExName));
}

CPrintSetRegistry::~CPrintSetRegistry() { Close(); }

bool CPrintSetRegistry::ReadPrinterVersion(wchar_t* buffer, DWORD capacity) {
    if (!buffer || capacity <= 32) return false;
    wchar_t path[MAX_PATH];
    PrinterKeyPath(path, MAX_PATH);
    owners::unique_hkey printer;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, path, printer.put()) != ERROR_SUCCESS) return false;
    DWORD bytes = capacity * sizeof(wchar_t);
    return RegQueryValueExW(printer.get(), L"Version", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) ==
           ERROR_SUCCESS;
}

bool CPrintSetRegistry::Create() {
    if (IsOpen()) Close();
    wchar_t version[260] = {};
    bool user = ReadPrinterVersion(version, 260);
    wchar_t path[MAX_PATH];
    if (user)
        UserKeyPath(path, MAX_PATH);
    else
        MachineKeyPath(path, MAX_PATH);
    HKEY key = nullptr;
    if (RegCreateKeyW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS) return false;
    hKey.reset(key);
    wchar_t check[64];
    if (!WideCheckCode(check, 64) || !WriteString(L"CheckCode", check)) {
        Close();
        return false;
    }
    bCreated = TRUE;
    return true;
}

void CPrintSetRegistry::Close() {
    if (hKey) {
        if (bCreated) {
            SetFilePath(L"");
            SetFileName(L"");
            SetFileExName(L"");
            WriteString(L"CheckCode", L"");
        }
        hKey.reset();
    }
    bCreated = FALSE;
}

bool CPrintSetRegistry::Open() {
    if (IsOpen()) Close();
    wchar_t version[260] = {};
    // With a Version the user's key is tried first and the machine's key is the fallback; without
    // one the user's key is not looked at.
    if (ReadPrinterVersion(version, 260)) return OpenUserKey() || OpenMachineKey();
    return OpenMachineKey();
}

namespace {

// Opens `path` and keeps it only when it holds exactly this module's check text.
HKEY OpenCheckedKey(CPrintSetRegistry& reg, HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyW(root, path, &key) != ERROR_SUCCESS) return nullptr;
    reg.hKey.reset(key);
    wchar_t text[256] = {};
    wchar_t check[64];
    bool ok = reg.ReadString(L"CheckCode", text, sizeof(text)) && WideCheckCode(check, 64) &&
              wmemchr(text, L'\0', 256) != nullptr && std::wcscmp(text, check) == 0;
    if (!ok) {
        reg.Close();
        return nullptr;
    }
    return key;
}

}  // namespace

bool CPrintSetRegistry::OpenUserKey() {
    wchar_t path[MAX_PATH];
    UserKeyPath(path, MAX_PATH);
    // Marks the object as a reader, so that its Close leaves the writer's texts in place.
    bCreated = FALSE;
    return OpenCheckedKey(*this, HKEY_CURRENT_USER, path) != nullptr;
}

bool CPrintSetRegistry::OpenMachineKey() {
    wchar_t path[MAX_PATH];
    MachineKeyPath(path, MAX_PATH);
    bCreated = FALSE;
    return OpenCheckedKey(*this, HKEY_LOCAL_MACHINE, path) != nullptr;
}

bool CPrintSetRegistry::WriteDword(LPCWSTR name, LONG value) {
    if (!hKey) return false;
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(hKey.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
           ERROR_SUCCESS;
}

LONG CPrintSetRegistry::ReadDword(LPCWSTR name) {
    if (!hKey) return 0;
    // The driver writes its numbers as REG_DWORD: anything else (a text "2",
    // a short binary, a big-endian number) is no report and counts as not
    // written, never as the bytes it happens to hold.
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD bytes = sizeof(data);
    if (RegQueryValueExW(hKey.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes) != ERROR_SUCCESS)
        return 0;
    if (type != REG_DWORD || bytes != sizeof(data)) return 0;
    return static_cast<LONG>(data);
}

bool CPrintSetRegistry::WriteString(LPCWSTR name, LPCWSTR text) {
    if (!hKey || !text) return false;
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(hKey.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

bool CPrintSetRegistry::ReadString(LPCWSTR name, void* buffer, DWORD bytes) {
    if (!hKey || !buffer) return false;
    DWORD size = bytes;
    return RegQueryValueExW(hKey.get(), name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
}

namespace {

// The Get operations hand out their buffer as a text: a value that fills the
// buffer without a terminator would be read past its end, so it counts as
// unreadable.
template <size_t N>
LPCWSTR ReadText(CPrintSetRegistry& reg, LPCWSTR name, wchar_t (&buffer)[N]) {
    // Zeroing first also ends a value stored without a terminator, as long as it leaves room in
    // the buffer.
    std::memset(buffer, 0, sizeof(buffer));
    if (!reg.ReadString(name, buffer, sizeof(buffer))) return nullptr;
    return wmemchr(buffer, L'\0', N) ? buffer : nullptr;
}

}  // namespace

// The pointer leads into this object's own buffer, so the next GetFilePath overwrites the text and
// the caller must not free it. NULL means closed, missing, too long or unterminated.
LPCWSTR CPrintSetRegistry::GetFilePath() { return ReadText(*this, L"FilePath", szFilePath); }
LPCWSTR CPrintSetRegistry::GetFileName() { return ReadText(*this, L"FileName", szFileName); }
LPCWSTR CPrintSetRegistry::GetFileExName() { return ReadText(*this, L"FileExName", szFileExName); }

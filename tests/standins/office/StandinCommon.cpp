// Control key, journal and printing for the stand-in programs.
#include "StandinCommon.h"

#include <winspool.h>

#include <cstdio>
#include <vector>

#include "tests/standins/common/Pictures.h"

namespace standin {
namespace {
// Name of the subkey that KeyPath builds. Until SetAppName runs, control reads go to the "Unknown"
// subkey, so a program has to set its name before it reads a control value or journals.
std::wstring g_app = L"Unknown";

std::wstring KeyPath() { return L"Software\\NivoStandins\\" + g_app; }

// Asks for the size first and then for the data. The key is opened and closed on each call, so a
// value the test changes while the program runs is seen at the next read.
bool ReadValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD bytes = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &bytes);
    if (rc == ERROR_SUCCESS) {
        // The extra zeroed wchar_t ends the text even if the registry value was stored without a
        // terminator. It also means data->size() is two bytes more than the value itself.
        data->assign(bytes + sizeof(wchar_t), 0);
        rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &bytes);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
}  // namespace

void SetAppName(const wchar_t* app) { g_app = app; }
const std::wstring& AppName() { return g_app; }

// The fallback covers a missing value or one of another type. A value that is present but empty
// comes back as empty text, not as the fallback.
std::wstring ControlString(const wchar_t* name, const wchar_t* fallback) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return fallback;
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
}

DWORD ControlDword(const wchar_t* name, DWORD fallback) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(name, &type, &data) || type != REG_DWORD || data.size() < 4) return fallback;
    return *reinterpret_cast<const DWORD*>(data.data());
}

bool HasControl(const wchar_t* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    return ReadValue(name, &type, &data);
}

void Journal(const std::wstring& line) {
    std::wstring file = ControlString(L"Journal");
    if (file.empty()) return;
    std::wstring text = line + L"\n";
    // With length -1 the count includes the terminating NUL, so 1 means no text and 0 a failed
    // conversion. The line "ab" gives 4 bytes, of which the newline but not the NUL is written
    // below.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    // Several stand-in processes may share one journal.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"NivoStandinJournal");
    // The wait is bounded, so another process holding the mutex delays this one by five seconds at
    // most.
    if (mutex) WaitForSingleObject(mutex, 5000);
    FILE* f = _wfopen(file.c_str(), L"ab");
    if (f) {
        fwrite(utf8.data(), 1, static_cast<size_t>(bytes - 1), f);
        // Closing flushes the buffered line, so it must come before the mutex is released or lines
        // of two processes could mix.
        fclose(f);
    }
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

void SignalIfAsked(const std::wstring& what) {
    if (ControlString(L"SignalOn") != what) return;
    std::wstring name = ControlString(L"SignalEvent");
    if (name.empty()) return;
    // Only opens an existing event, so the test must have created it before the call; otherwise
    // nothing is signalled.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
}

std::wstring ProgramDir() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    size_t slash = dir.find_last_of(L"\\/");
    // Keeps the separator, so a file name can be appended directly: C:\a\b.exe gives C:\a\.
    return slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash + 1);
}

std::wstring DefaultPrinterName() {
    wchar_t name[512] = {};
    DWORD chars = 512;
    if (!GetDefaultPrinterW(name, &chars)) return std::wstring();
    return name;
}

namespace {
std::wstring ReadParentDriverPath() {
    wchar_t path[MAX_PATH] = {};
    // The size is in bytes, not characters. A path that does not fit makes RegGetValueW fail and
    // counts as not set.
    DWORD bytes = sizeof(path) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\NivoStandins", L"DriverPath", RRF_RT_REG_SZ, nullptr, path,
                     &bytes) != ERROR_SUCCESS)
        return std::wstring();
    return path;
}
}  // namespace

bool PrintDocument(const std::wstring& document, const std::wstring& printer) {
    std::wstring target = printer.empty() ? DefaultPrinterName() : printer;
    Journal(L"print " + document + L" on " + target);
    // The comparison ignores case. Another printer is no failure: the job is journaled as skipped
    // and reported as done.
    if (_wcsicmp(target.c_str(), L"NivoPrinter") != 0) {
        Journal(L"driver skipped");
        return true;
    }
    // The bed names the driver stand-in for programs that lie elsewhere.
    std::wstring exe = ReadParentDriverPath();
    if (exe.empty()) exe = ProgramDir() + L"nivo_driver.exe";
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Journal(L"driver missing");
        return false;
    }
    std::wstring command = L"\"" + exe + L"\" --print \"" + document + L"\"";
    // CreateProcessW may write into its command line, so it gets a writable, NUL-terminated copy
    // instead of the wstring's own buffer.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        Journal(L"driver failed");
        return false;
    }
    // Closing the handles does not end the driver. Nothing waits for it, so true means started,
    // not printed.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Journal(L"driver started");
    return true;
}

}  // namespace standin

namespace standin {

bool WriteTextFile(const std::wstring& path, const std::string& text) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed even after a short write, and a failed close counts too, since buffered
    // bytes may reach the disk only then.
    return fclose(f) == 0 && ok;
}

bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteJpeg(const std::wstring& path, int n) {
    // The comment gains five dots per number: n = 3 gives "slide 3" and 15 dots. Zero and negative
    // numbers get none, which also keeps the cast to size_t from wrapping.
    return pictures::WriteJpeg(path, "slide " + std::to_string(n) + std::string(static_cast<size_t>(n > 0 ? n : 0) * 5, '.'));
}

// The literal holds two strings, each with its own NUL; the terminator the language adds supplies
// the second NUL that closes the list.
bool WriteEmf(const std::wstring& path, int n) { return pictures::WriteEmf(path, n, L"Stand-in\0slide\0"); }

}  // namespace standin

// The host stand-in's HTML print handler, notification targets and the
// printing tests' shared helpers.
#include "HostTargets.h"

#include <winspool.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TestHost.h"

namespace testhost {

// Records what the converter calls back and controls the machine state that printing depends on.
// Calls are stored with their thread id under a lock, because they may arrive on other threads,
// and readers get copies. A DriverScript must exist before the programs it steers are started,
// since they inherit its environment variables at that moment; its journal file then carries their
// lines back. The printer and registry helpers change state outside the process, so
// InstallerPathGuard saves its value first and writes it back when destroyed.
void HtmlPrintRecorder::Record(const wchar_t* what, LPCWSTR path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back({what, path ? path : L"", GetCurrentThreadId()});
}
void HtmlPrintRecorder::OnWindowCreate() { Record(L"create", nullptr); }
void HtmlPrintRecorder::OnWindowClose() { Record(L"close", nullptr); }
void HtmlPrintRecorder::PrintHtml(LPCWSTR path) {
    Record(L"print", path);
    if (!printThroughDriver) return;
    std::wstring cmd = L"\"" + ProgramDir() + L"nivo_driver.exe\" --print \"" + std::wstring(path) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Does not wait for the driver, so PrintHtml returns while the page may still be printing;
    // closing the handles does not end the process. CreateProcessW may write into the command
    // line, hence the local string's own buffer.
    if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}
std::vector<HtmlPrintRecorder::Call> HtmlPrintRecorder::Calls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

namespace {
std::mutex g_callbackLock;
std::vector<CallbackCall> g_callbackCalls;
}  // namespace

// A plain callback has no object to record into, so its calls go to the list shared by this file.
LRESULT CALLBACK RecordingNotifyProc(UINT message, LONG jobId, LONG zero1, LONG zero2, LONG context) {
    std::lock_guard<std::mutex> hold(g_callbackLock);
    g_callbackCalls.push_back({message, jobId, zero1, zero2, context, GetCurrentThreadId()});
    return 0x55;
}

std::vector<CallbackCall> TakeCallbackCalls() {
    std::lock_guard<std::mutex> hold(g_callbackLock);
    std::vector<CallbackCall> calls;
    // The swap empties the shared list, so the next take sees only later calls.
    calls.swap(g_callbackCalls);
    return calls;
}

// Auto-reset and unsignalled at first: one successful wait consumes the signal.
EventNotify::EventNotify() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    notify.nKind = NotifyEvent;
    // Windows handles carry only 32 significant bits, so the cast to DWORD loses nothing.
    notify.dwTarget = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event));
    notify.nMessage = 0;
    notify.nContext = 0;
}
EventNotify::~EventNotify() { CloseHandle(event); }

namespace {
// The destructor removes each variable named here. One set in the constructor but absent from this
// list would reach programs started by later tests.
const wchar_t* const kScriptVars[] = {L"NIVO_DRIVER_PAGES", L"NIVO_DRIVER_STATUS", L"NIVO_DRIVER_DELAY_MS",
                                      L"NIVO_DRIVER_JOURNAL"};
}

DriverScript::DriverScript(int pages, const wchar_t* status, int delayMs) {
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // With 0 as the number, Windows picks a unique name and creates the empty file, so Journal
    // finds no lines until something is written.
    GetTempFileNameW(dir, L"drv", 0, file);
    journalFile = file;
    SetEnvironmentVariableW(L"NIVO_DRIVER_PAGES", std::to_wstring(pages).c_str());
    SetEnvironmentVariableW(L"NIVO_DRIVER_STATUS", status);
    SetEnvironmentVariableW(L"NIVO_DRIVER_DELAY_MS", std::to_wstring(delayMs).c_str());
    SetEnvironmentVariableW(L"NIVO_DRIVER_JOURNAL", journalFile.c_str());
}

DriverScript::~DriverScript() {
    for (const wchar_t* name : kScriptVars) SetEnvironmentVariableW(name, nullptr);
    DeleteFileW(journalFile.c_str());
}

// Reads the whole file afresh on each call. A last line without a newline counts too, so a line
// still being written can show up in part; a file that cannot be opened gives no lines.
std::vector<std::wstring> DriverScript::Journal() const {
    std::vector<std::wstring> lines;
    FILE* f = _wfopen(journalFile.c_str(), L"rb");
    if (!f) return lines;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) all.append(buf, n);
    fclose(f);
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) lines.push_back(Widen(line));
    return lines;
}

bool DriverScript::JournalHas(const std::wstring& line) const {
    for (const auto& l : Journal())
        if (l == line) return true;
    return false;
}

// Looks before checking the time, so a timeout of 0 still reads the journal once. The unsigned
// subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32 ms.
bool DriverScript::WaitJournal(const std::wstring& line, DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    while (!JournalHas(line)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

std::wstring DefaultPrinter() {
    wchar_t name[260] = {};
    DWORD size = 260;
    return GetDefaultPrinterW(name, &size) ? std::wstring(name) : std::wstring();
}

bool SetDefault(const wchar_t* name) { return SetDefaultPrinterW(name) != FALSE; }

bool PrinterExists(const wchar_t* name) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
}

bool DeletePrinterNamed(const wchar_t* name) {
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults)) return false;
    BOOL ok = DeletePrinter(h);
    ClosePrinter(h);
    return ok != FALSE;
}

// Waits without a limit, so a program that hangs also hangs the test. An exit code of 0xFFFFFFFF
// also comes back as -1, like a failed start.
int RunProgram(const std::wstring& commandLine) {
    std::wstring cmd = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

bool InstallNivoPrinter() { return RunProgram(L"\"" + ProgramDir() + L"nivo_install.exe\"") == 0; }

std::wstring MakeDocument(const std::wstring& folder, const wchar_t* name) {
    // Joined without a separator, so folder must end in a backslash, as the result of MakeTempDir
    // does.
    std::wstring path = folder + name;
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
        fputs("A small document to print.\n", f);
        fclose(f);
    }
    return path;
}

DWORD FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file and an empty one both give 0.
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

namespace {
const wchar_t kInstallerKey[] = L"SOFTWARE\\Tavorin\\NivoPrinter";
}

InstallerPathGuard::InstallerPathGuard() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInstallerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD bytes = 0;
    // The first query asks only for the size, the second fetches the bytes. The type is kept as
    // well, so a value that is not a string is put back unchanged.
    if (RegQueryValueExW(key, L"Path", nullptr, &m_type, nullptr, &bytes) == ERROR_SUCCESS) {
        m_data.resize(bytes);
        m_had = RegQueryValueExW(key, L"Path", nullptr, &m_type, m_data.data(), &bytes) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
}

InstallerPathGuard::~InstallerPathGuard() {
    if (m_had)
        SetRaw(m_type, m_data.data(), static_cast<DWORD>(m_data.size()));
    else
        Remove();
}

void InstallerPathGuard::Set(const std::wstring& path) {
    // The registry wants the size in bytes with the terminator: four characters give (4 + 1) * 2 =
    // 10.
    SetRaw(REG_SZ, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

void InstallerPathGuard::SetRaw(DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_CURRENT_USER, kInstallerKey, &key) != ERROR_SUCCESS) return;
    RegSetValueExW(key, L"Path", 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
}

void InstallerPathGuard::Remove() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInstallerKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"Path");
    RegCloseKey(key);
}

}  // namespace testhost

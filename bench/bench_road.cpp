// Benchmark, run by hand on the printer bed (tests/winebed.sh build/bin wine
// build/bin/bench_road.exe [JOBS]): jobs through the shell route of the
// built DLL with a driver stand-in that answers at once. Prints the time per
// job outside the completion wait's one-second polls, beside a bare program
// that makes the same system calls in the same order, and the process's
// handle count, thread count and private bytes after the first and the last
// job. Each road job is followed by its bare one.
// The road's time runs from StartConvert to the job's last notification, which
// comes after its clean-up (the default printer put back), as the bare
// program's runs to its own clean-up; both wait for the driver's report as
// the road does, one second before each look at its Status, and both figures
// leave out one second per poll.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winspool.h>

#include <cstdio>
#include <string>

#include "docconv/CheckCode.h"
#include "docconv/IDocCon.h"
#include "plugin/PluginEntry.h"

namespace {

const CLSID kCLSID_DocCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

volatile LONG g_notifications = 0;
// When the latest notification came, taken on the worker as it notifies;
// written before the count, which the main thread reads first.
volatile double g_lastNotification = 0;
HANDLE g_changed = nullptr;
LRESULT CALLBACK Count(UINT, LONG, LONG, LONG, LONG) {
    g_lastNotification = Now();
    InterlockedIncrement(&g_notifications);
    SetEvent(g_changed);
    return 0;
}

struct Usage {
    DWORD handles = 0, threads = 0;
    SIZE_T privateBytes = 0, pagefile = 0;
    // Where the platform does not count handles (Wine answers 0), the value
    // of the next free handle shows a leak just as well.
    ULONG_PTR nextHandle = 0;
};

Usage Measure() {
    Usage u;
    GetProcessHandleCount(GetCurrentProcess(), &u.handles);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    if (Thread32First(snap, &te)) {
        do {
            if (te.th32OwnerProcessID == GetCurrentProcessId()) ++u.threads;
        } while (Thread32Next(snap, &te));
    }
    CloseHandle(snap);
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc));
    u.privateBytes = pmc.PrivateUsage;
    u.pagefile = pmc.PagefileUsage;
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    u.nextHandle = reinterpret_cast<ULONG_PTR>(probe);
    CloseHandle(probe);
    return u;
}

// The same system calls as the road, in the same order, without the module.
// Returns the time spent outside the one-second polls.
double BareJob(const std::wstring& doc, const std::wstring& folder, int n) {
    double start = Now();
    SC_HANDLE manager = OpenSCManagerW(nullptr, L"ServicesActive", SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, L"Spooler", SERVICE_ALL_ACCESS) : nullptr;
    if (service) {
        BYTE config[8192];
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config), sizeof(config), &needed);
        SERVICE_STATUS status;
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_READ};
    OpenPrinterW(const_cast<LPWSTR>(L"NivoPrinter"), &printer, &defaults);
    BYTE job[2048];
    DWORD needed = 0, returned = 0;
    EnumJobsW(printer, 0, 1, 1, job, sizeof(job), &needed, &returned);
    wchar_t saved[260] = {};
    DWORD size = 260;
    GetDefaultPrinterW(saved, &size);
    SetDefaultPrinterW(L"NivoPrinter");
    DWORD_PTR result;
    SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &result);
    HKEY key = nullptr;
    RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NivoPrinter\\PrintSet", &key);
    auto text = [&](const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    };
    auto number = [&](const wchar_t* name, DWORD value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    };
    wchar_t check[64];
    MultiByteToWideChar(CP_THREAD_ACP, 0, NIVO_PRINTSET_CHECK_CODE, -1, check, 64);
    text(L"CheckCode", check);
    number(L"PID", GetCurrentProcessId());
    text(L"FileName", L"bare" + std::to_wstring(n));
    text(L"FilePath", folder);
    text(L"FileExName", L"emf");
    for (const wchar_t* name : {L"Status", L"TotalPages", L"CurPage"}) number(name, 0);
    number(L"FileNameStartIndex", 1);
    ShellExecuteW(nullptr, L"print", doc.c_str(), nullptr, nullptr, SW_MINIMIZE);
    // The road's completion wait: a one-second timed wait on an event that
    // is never set, then a look at the Status value, until the driver has
    // answered. Each poll's second is left out, as of the road's figure, and
    // what follows runs after the same idle second as the road's clean-up.
    HANDLE neverSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int polls = 0;
    for (; polls < 60;) {
        WaitForSingleObject(neverSet, 1000);
        ++polls;
        DWORD value = 0, bytes = 4;
        RegQueryValueExW(key, L"Status", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
        if (value != 0) break;
    }
    CloseHandle(neverSet);
    EnumJobsW(printer, 0, 1, 1, job, sizeof(job), &needed, &returned);
    if (printer) ClosePrinter(printer);
    for (const wchar_t* name : {L"FilePath", L"FileName", L"FileExName", L"CheckCode"}) text(name, L"");
    RegCloseKey(key);
    if (saved[0]) SetDefaultPrinterW(saved);
    SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &result);
    return Now() - start - polls * 1.0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int jobs = argc > 1 ? _wtoi(argv[1]) : 100;
    SetEnvironmentVariableW(L"NIVO_DRIVER_PAGES", L"1");
    SetEnvironmentVariableW(L"NIVO_DRIVER_STATUS", L"2");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"nivo-bench\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring doc = folder + L"bench.nvt";
    FILE* f = _wfopen(doc.c_str(), L"wb");
    fputs("bench\n", f);
    fclose(f);

    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    HMODULE module = LoadLibraryW((dir + L"DocConvert.dll").c_str());
    auto nivoDll = reinterpret_cast<decltype(&NivoDll)>(reinterpret_cast<void*>(GetProcAddress(module, "NivoDll")));
    PluginEntryTable table = {};
    table.cbSize = sizeof(table);
    if (!nivoDll || nivoDll(&table) != S_OK) return 1;
    IDocCon* docCon = nullptr;
    table.pfnCreateInstance(kCLSID_DocCon, IID_IDocCon, nullptr, nullptr, reinterpret_cast<void**>(&docCon));
    if (!docCon) return 1;
    g_changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ConvertNotify notify = {5, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&Count)), 0, 0};

    double outside = 0, bare = 0;
    int failed = 0;
    Usage first, last;
    for (int i = 0; i < jobs; ++i) {
        g_notifications = 0;
        LONG id = 0, status = 0;
        double start = Now();
        docCon->StartConvert(doc.c_str(), folder.c_str(), 0, &notify, 0, &id);
        while (status != 1 && status != -1) {
            WaitForSingleObject(g_changed, 100);
            docCon->GetConvertState(id, &status, nullptr, nullptr);
        }
        // Wait for the last notification, which follows the final state; the
        // job's span ends there. The pause after it, which lets the worker
        // go back to its wait before the next job, is not timed.
        while (g_notifications < 2) Sleep(1);
        double elapsed = g_lastNotification - start;
        Sleep(20);
        // Every poll but the last notifies once; the first and last
        // notifications belong to the start and the end of the job.
        int polls = g_notifications - 1;
        outside += elapsed - polls * 1.0;
        if (status != 1) ++failed;
        docCon->RemoveConvert(id);
        // The bare job right after the road's: both see the machine as it is
        // at that moment, whatever else it runs.
        bare += BareJob(doc, folder, i);
        if (i == 0) first = Measure();
    }
    last = Measure();
    double perJob = outside / jobs;
    bare /= jobs;

    printf("jobs %d, failed %d\n", jobs, failed);
    printf("road per job outside the one-second polls: %.1f ms; bare calls: %.1f ms; ratio %.2f\n", perJob * 1000,
           bare * 1000, perJob / bare);
    printf("after job 1: %lu handles (next handle 0x%lx), %lu threads, %lu private bytes, %lu pagefile bytes\n",
           first.handles, static_cast<unsigned long>(first.nextHandle), first.threads,
           static_cast<unsigned long>(first.privateBytes), static_cast<unsigned long>(first.pagefile));
    printf("after job %d: %lu handles (next handle 0x%lx), %lu threads, %lu private bytes, %lu pagefile bytes\n",
           jobs, last.handles, static_cast<unsigned long>(last.nextHandle), last.threads,
           static_cast<unsigned long>(last.privateBytes), static_cast<unsigned long>(last.pagefile));
    printf("handles %s, next handle %s, threads %s, private bytes ratio %.3f, pagefile ratio %.3f\n",
           first.handles == last.handles ? "equal" : "DIFFER", first.nextHandle == last.nextHandle ? "equal" : "DIFFER",
           first.threads == last.threads ? "equal" : "DIFFER",
           first.privateBytes ? static_cast<double>(last.privateBytes) / static_cast<double>(first.privateBytes) : 1.0,
           first.pagefile ? static_cast<double>(last.pagefile) / static_cast<double>(first.pagefile) : 1.0);
    docCon->Release();
    table.pfnCanUnloadNow();
    FreeLibrary(module);
    return 0;
}

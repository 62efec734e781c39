// Keeping the machine ready for the printer road: the spooler service, the
// printer's installer, and removal of the print job a job left behind.
#include <windows.h>
#include <shellapi.h>
#include <winspool.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "classlib/Owners.h"
#include "docconv/DocToPic.h"
#include "docconv/ProbeThenFetch.h"
#include "docconv/RoadSeams.h"
#include "frame/HostLog.h"

namespace {

using owners::unique_schandle;

// Opens the service manager and the named service with full access, logging
// the step that failed.
bool OpenNamedService(LPCWSTR name, unique_schandle& manager, unique_schandle& service) {
    manager.reset(OpenSCManagerW(nullptr, L"ServicesActive", SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        FRAME_LOG(L"OpenSCManager failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    service.reset(OpenServiceW(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        FRAME_LOG(L"OpenService %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    return true;
}

}  // namespace

bool CDocToPic::AutoStartService(LPCWSTR name) {
    unique_schandle manager, service;
    if (!OpenNamedService(name, manager, service)) return false;
    std::unique_ptr<BYTE[]> buffer;
    FetchResult fetched = ProbeThenFetch(
        [&](DWORD bytes) {
            buffer.reset(new (std::nothrow) BYTE[bytes]);
            return buffer.get();
        },
        [&](BYTE* out, DWORD bytes, DWORD* needed) {
            return QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(out), bytes, needed);
        });
    if (fetched == FetchResult::NoMemory) return false;
    if (fetched != FetchResult::Fetched) {
        FRAME_LOG(L"QueryServiceConfig %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
    if (config->dwStartType == SERVICE_DISABLED || config->dwStartType == SERVICE_DEMAND_START) {
        if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            FRAME_LOG(L"ChangeServiceConfig %s failed,error = %d.\n", name, (int)GetLastError());
            return false;
        }
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) {
        FRAME_LOG(L"QueryServiceStatus %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) return true;
    if (!StartServiceW(service.get(), 0, nullptr)) {
        FRAME_LOG(L"StartService %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    return true;
}

bool CDocToPic::RestartService(LPCWSTR name) {
    unique_schandle manager, service;
    if (!OpenNamedService(name, manager, service)) return false;
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) {
        FRAME_LOG(L"QueryServiceStatus %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
            FRAME_LOG(L"ControlService %s failed,error = %d.\n", name, (int)GetLastError());
        // ControlService returns once the stop is sent, not once the service
        // has stopped, and a start while it is still stopping fails with
        // ERROR_SERVICE_ALREADY_RUNNING. The pause gives it the time to stop,
        // whether or not the stop was accepted.
        Sleep(2000);
    }
    if (!StartServiceW(service.get(), 0, nullptr)) {
        FRAME_LOG(L"StartService %s failed,error = %d.\n", name, (int)GetLastError());
        return false;
    }
    return true;
}

namespace {

// The installer's command from HKCU "SOFTWARE\Tavorin\NivoPrinter" "Path":
// a text that fits 260 code units with its terminator, else empty.
std::wstring ReadInstallerPath() {
    owners::unique_hkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tavorin\\NivoPrinter", 0, KEY_READ | KEY_WRITE, key.put()) !=
        ERROR_SUCCESS)
        return std::wstring();
    wchar_t path[260] = {};
    DWORD type = 0, bytes = sizeof(path);
    LONG rc = RegQueryValueExW(key.get(), L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    if (rc != ERROR_SUCCESS) return std::wstring();
    DWORD units = bytes / sizeof(wchar_t);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (units == 0 || path[units - 1] != L'\0') return std::wstring();
        return path;
    }
    if (type == REG_MULTI_SZ) {
        // The first string, when it ends inside the data.
        for (DWORD i = 0; i < units; ++i)
            if (path[i] == L'\0') return std::wstring(path, i);
    }
    return std::wstring();
}

}  // namespace

bool CDocToPic::InstallPrinter() {
    std::wstring path = ReadInstallerPath();
    if (path.empty()) return false;
    std::wstring commandLine = path;  // CreateProcessW may write into it
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        owners::unique_handle thread(process.hThread), installer(process.hProcess);
        HANDLE waits[2] = {hCancel.get(), installer.get()};
        return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = L"RunAs";
    info.lpFile = path.c_str();
    info.nShow = SW_HIDE;
    return ShellExecuteExW(&info) != FALSE;
}

namespace {

// A host thread's hold on the running job for the delete of its print job:
// held while the cancelled job is still the running one, and while held the
// worker takes no other job (see TakeNextJob). The check and the count are
// made under csJobs, the spooler calls outside it. Without a job to check
// (the worker's own clean-up, StopThreads after the exit flag) it is always
// held and counts nothing.
class RunningJobHold {
public:
    RunningJobHold(CDocToPic* engine, LONG jobId) : m_engine(engine), m_counted(false), m_held(jobId == 0) {
        if (m_held) return;
        CritSecLock lock(&engine->csJobs);
        if (engine->nCurrentJobId != jobId) return;
        if (engine->nHostRemovals++ == 0) ResetEvent(engine->hRemovalsDone.get());
        m_counted = m_held = true;
    }
    ~RunningJobHold() {
        if (!m_counted) return;
        CritSecLock lock(&m_engine->csJobs);
        if (--m_engine->nHostRemovals == 0) SetEvent(m_engine->hRemovalsDone.get());
    }
    RunningJobHold(const RunningJobHold&) = delete;
    RunningJobHold& operator=(const RunningJobHold&) = delete;
    bool Held() const { return m_held; }

private:
    CDocToPic* m_engine;
    bool m_counted;
    bool m_held;
};

}  // namespace

void CDocToPic::StopPrintJob(HANDLE printer, LONG cancelledJob) {
    FRAME_LOG(L"StopPrintJob!\n");
    if (!bHoldsPrintEvent) return;
    unique_seam_printer opened;
    LONG pid = 0;
    if (printer) {
        // The worker, at the end of its job: its own printer and key.
        pid = printSet.GetPID();
    } else {
        // A host thread (cancel, stop), beside a worker that may close its
        // printer and its PrintSet key at any moment: it opens both for
        // itself and shares no handle and no lock with the worker. A key the
        // worker has already closed has lost its check text and does not open.
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE raw = nullptr;
        if (!g_roadSeams.openPrinter(const_cast<LPWSTR>(kNivoPrinterName), &raw, &defaults) || !raw) return;
        opened.reset(raw);
        printer = raw;
        CPrintSetRegistry key;
        if (key.Open()) pid = key.GetPID();
    }
    if (pid == static_cast<LONG>(GetCurrentProcessId())) {
        // The worker may have ended the cancelled job meanwhile and taken the
        // next one, whose program may have spooled: the first job of the
        // queue would then be that job's.
        RunningJobHold hold(this, cancelledJob);
        if (!hold.Held()) return;
        BYTE record[2048] = {};
        DWORD needed = 0, returned = 0;
        if (g_roadSeams.enumJobs(printer, 0, 1, 1, record, sizeof(record), &needed, &returned) && returned > 0) {
            DWORD id = reinterpret_cast<JOB_INFO_1W*>(record)->JobId;
            g_roadSeams.setJob(printer, id, 1, record, JOB_CONTROL_DELETE);
        }
    }
}

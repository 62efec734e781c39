// What the host stand-in offers the document converter beside its log: an
// HTML print handler, notification targets, and the helpers the printing
// tests share (the driver stand-in's script and journal, printer and service
// state of the bed).
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "docconv/ConvertTypes.h"
#include "frame/HtmlPrintHandler.h"

namespace testhost {

// Records each call with its thread; PrintHtml prints the page through the
// driver stand-in, as a host prints onto the default printer.
class HtmlPrintRecorder : public IHtmlPrintHandler {
public:
    struct Call {
        std::wstring what;  // "create", "close", "print"
        std::wstring path;
        DWORD threadId;
    };
    void OnWindowCreate() override;
    void OnWindowClose() override;
    void PrintHtml(LPCWSTR path) override;
    std::vector<Call> Calls() const;
    bool printThroughDriver = true;

private:
    void Record(const wchar_t* what, LPCWSTR path);
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

// A kind-5 notification target recording its five arguments.
struct CallbackCall {
    UINT message;
    LONG jobId, zero1, zero2, context;
    DWORD threadId;
};
LRESULT CALLBACK RecordingNotifyProc(UINT message, LONG jobId, LONG zero1, LONG zero2, LONG context);
std::vector<CallbackCall> TakeCallbackCalls();

// An event descriptor (kind 1) owning its event.
struct EventNotify {
    EventNotify();
    ~EventNotify();
    HANDLE event;
    ConvertNotify notify;
};

// Scripts the driver stand-in for the programs this process starts, through
// the environment they inherit; on destruction removes the four variables
// (whatever they held before) and deletes the journal file.
class DriverScript {
public:
    DriverScript(int pages, const wchar_t* status, int delayMs = 0);
    ~DriverScript();
    std::vector<std::wstring> Journal() const;
    bool JournalHas(const std::wstring& line) const;
    // Waits until the journal has the line.
    bool WaitJournal(const std::wstring& line, DWORD timeoutMs) const;
    std::wstring journalFile;
};

std::wstring DefaultPrinter();
bool SetDefault(const wchar_t* name);
bool PrinterExists(const wchar_t* name);
bool DeletePrinterNamed(const wchar_t* name);
// Runs the installer stand-in to (re)install NivoPrinter; true on exit code 0.
bool InstallNivoPrinter();
// Runs a program from the bin folder and waits for it; its exit code, or -1.
int RunProgram(const std::wstring& commandLine);
// A small document of the test type (".nvt", printed by the driver stand-in).
std::wstring MakeDocument(const std::wstring& folder, const wchar_t* name);
DWORD FileSize(const std::wstring& path);

// The installer's registration, saved and put back.
class InstallerPathGuard {
public:
    InstallerPathGuard();
    ~InstallerPathGuard();
    void Set(const std::wstring& path);
    void SetRaw(DWORD type, const void* data, DWORD bytes);
    void Remove();

private:
    bool m_had = false;
    std::vector<BYTE> m_data;
    DWORD m_type = 0;
};

}  // namespace testhost

// Documents converted through the built DLL exactly as a host does it, on the
// bed's printer with the driver stand-in; the spooler, installer and HTML
// routes included. Machine-wide state changes: these run alone.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>

#include "DocConFixture.h"

using namespace testhost;

namespace {

// Runs whole conversions through the DLL's interface and judges them from outside: by the job's
// state, the files written, the host's log, the driver's journal and the machine's printer
// settings. Most tests script the driver, start a job through the fixture, wait for its end by
// polling, and then compare those traces. The log also serves as a clock, since waiting for a
// given line tells a test how far the worker has come before it interferes. Printers, the default
// printer and the spooler service are shared by the whole machine, so the tests cannot overlap.
bool StartsWith(const std::wstring& s, const std::wstring& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

class EndToEnd : public DocConFixture {
protected:
    EndToEnd() : DocConFixture(L"e2e", true) {}
    // The return value 1 means that the job was accepted; its outcome comes later through the
    // state. Without a notify of its own, a test gets the fixture's, whose event WaitEnd waits on.
    LONG Start(const std::wstring& doc, LONG outType = 0, const ConvertNotify* notify = nullptr) {
        LONG id = 0;
        EXPECT_EQ(docCon->StartConvert(doc.c_str(), folder().c_str(), outType, notify ? notify : &done.notify, 0, &id),
                  1);
        return id;
    }
    // The folder as the host gives it, without its backslash.
    std::wstring folder() const { return dir.substr(0, dir.size() - 1); }
    // Waits for the job to reach status 1 or -1; the status, or 0 on time-out.
    LONG WaitEnd(LONG id, DWORD timeoutMs) {
        DWORD start = GetTickCount();
        for (;;) {
            // Reset in every round, because a query for a dropped job leaves its outputs untouched
            // and an old value must not pass for an end.
            LONG status = 0;
            docCon->GetConvertState(id, &status, nullptr, nullptr);
            if (status == 1 || status == -1) return status;
            // Unsigned subtraction keeps the elapsed time right even when the tick count wraps
            // during the wait.
            if (GetTickCount() - start > timeoutMs) return 0;
            // The event only shortens the pause; the status alone decides, so a signal that is
            // early or missing costs at most 100 ms a round.
            WaitForSingleObject(done.event, 100);
        }
    }
    bool LogHasPrefix(const std::wstring& prefix) {
        for (const std::wstring& line : host.log.Lines())
            if (StartsWith(line, prefix)) return true;
        return false;
    }
};

TEST_F(EndToEnd, AShellRouteDocumentEndsDoneWithTheDriversPages) {
    DriverScript driver(3, L"2");
    std::wstring doc = MakeDocument(dir, L"Quarterly Report.nvt");
    LONG id = Start(doc);
    ASSERT_EQ(WaitEnd(id, 30000), 1);
    LONG status = 0, percent = 0, pages = 0;
    EXPECT_EQ(docCon->GetConvertState(id, &status, &percent, &pages), S_OK);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(pages, 3);

    DWORD count = 0;
    // Without a buffer the call only reports how many entries there are.
    EXPECT_EQ(docCon->GetConvertFiles(id, nullptr, &count), S_OK);
    EXPECT_EQ(count, 3u);
    static_assert(sizeof(OutputFileEntry) == 528, "entries are 528 bytes");
    OutputFileEntry entries[4];
    // The buffer has room for four entries but three are due. The fill pattern shows whether the
    // fourth was written: its size must still read 0xABABABAB.
    memset(entries, 0xAB, sizeof(entries));
    count = 4;
    ASSERT_EQ(docCon->GetConvertFiles(id, entries, &count), S_OK);
    std::wstring stem;
    for (int i = 0; i < 3; ++i) {
        std::wstring name = entries[i].szName;
        std::wstring suffix = std::to_wstring(i + 1) + L".emf";
        ASSERT_GT(name.size(), suffix.size());
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
        // Cutting off the page number and extension leaves the stem: 50001.emf as the first page
        // gives 5000, and the second page must then be 50002.emf.
        std::wstring thisStem = name.substr(0, name.size() - suffix.size());
        if (i == 0) stem = thisStem;
        EXPECT_EQ(thisStem, stem) << "one tick-count stem for every page";
        EXPECT_NE(entries[i].dwSize, 0u);
        EXPECT_EQ(entries[i].dwSize, FileSize(dir + name)) << Narrow(name);
        EXPECT_EQ(entries[i].bMainFile, 0u);
    }
    EXPECT_EQ(entries[3].dwSize, 0xABABABABu);
    EXPECT_NE(entries[0].dwSize, entries[2].dwSize) << "the pages are different files";
    EXPECT_TRUE(driver.JournalHas(L"print " + doc));
    EXPECT_TRUE(driver.JournalHas(L"default NivoPrinter")) << "NivoPrinter was the default during the job";
    EXPECT_TRUE(driver.JournalHas(L"key machine"));
    EXPECT_TRUE(driver.JournalHas(L"spooled 1"));
    EXPECT_EQ(DefaultPrinter(), kBedPrinter) << "and the previous default came back";
    EXPECT_TRUE(host.log.Contains(L"StartConvert,Input File:" + doc + L",Output Path:" + folder() + L",OutType:0.\n"));
}

TEST_F(EndToEnd, DriverStatusMinusOneEndsFailed) {
    DriverScript driver(1, L"-1");
    LONG id = Start(MakeDocument(dir, L"bad.nvt"), 2);
    ASSERT_EQ(WaitEnd(id, 30000), -1);
    LONG percent = 0;
    docCon->GetConvertState(id, nullptr, &percent, nullptr);
    EXPECT_EQ(percent, 50);
    DWORD count = 9;
    // A failed job has no file list, so even the count query is refused.
    EXPECT_EQ(docCon->GetConvertFiles(id, nullptr, &count), E_FAIL);
}

TEST_F(EndToEnd, ASilentDriverEndsFailedAfterAMinute) {
    DriverScript driver(1, L"none");
    DWORD start = GetTickCount();
    LONG id = Start(MakeDocument(dir, L"silent.nvt"));
    ASSERT_EQ(WaitEnd(id, 90000), -1);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 60000u);
    // The lower bound proves that the job really waited out its minute, the upper one that it
    // ended soon afterwards. The 90 seconds given to WaitEnd lie above both, so a time-out there
    // cannot be mistaken for the job's own failure.
    EXPECT_LT(elapsed, 75000u);
    EXPECT_TRUE(host.log.WaitFor(L"Finished !\n", 5000));
}

TEST_F(EndToEnd, StopConvertDuringTheCompletionWaitEndsTheJob) {
    DriverScript driver(1, L"none");
    LONG id = Start(MakeDocument(dir, L"cancel.nvt"));
    // This line shows that the print request is out, so the stop arrives while the job waits for a
    // driver that will not report.
    ASSERT_TRUE(host.log.WaitFor(L"ShellExecute print 2.\n", 20000));
    EXPECT_EQ(docCon->StopConvert(id), 0);
    ASSERT_TRUE(host.log.WaitFor(L"Finished !\n", 5000));
    // A value that is no job status: if it survives the query, there was no record left to report
    // on.
    LONG status = 0x42;
    docCon->GetConvertState(id, &status, nullptr, nullptr);
    EXPECT_EQ(status, 0x42) << "the record was dropped";
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
}

TEST_F(EndToEnd, StopAllEmptiesTheTableButTheRunningJobStillNotifies) {
    DriverScript driver(1, L"2", 1500);
    std::wstring all = MakeDocument(dir, L"all.nvt");
    std::wstring queuedDoc = MakeDocument(dir, L"queued.nvt");
    LONG id = Start(all);
    LONG queued = Start(queuedDoc);
    ASSERT_TRUE(host.log.WaitFor(L"ShellExecute print 2.\n", 20000));
    EXPECT_EQ(docCon->StopAll(), 0);
    LONG status = 0x42;
    docCon->GetConvertState(id, &status, nullptr, nullptr);
    EXPECT_EQ(status, 0x42);
    ASSERT_TRUE(host.log.WaitFor(L"Finished !\n", 20000));
    // CanUnloadNow joins the worker: whatever it would still have run has run.
    EXPECT_EQ(module.table.pfnCanUnloadNow(), S_FALSE);
    EXPECT_TRUE(host.log.Contains(L"CDocToPic::ThreadProc Over !\n"));
    int finished = 0;
    for (const std::wstring& line : host.log.Lines())
        if (line == L"Finished !\n") ++finished;
    EXPECT_EQ(finished, 1) << "the queued job never ran";
    EXPECT_TRUE(driver.JournalHas(L"print " + all));
    EXPECT_FALSE(driver.JournalHas(L"print " + queuedDoc)) << "the queued file was never printed";
    status = 0x42;
    docCon->GetConvertState(queued, &status, nullptr, nullptr);
    EXPECT_EQ(status, 0x42);
}

TEST_F(EndToEnd, CanUnloadNowDuringAJobReturnsWithinTheWorkersLimitAndTheNextJobRuns) {
    {
        // A driver still busy when the worker's 5 seconds are over.
        DriverScript slow(1, L"none", 6000);
        Start(MakeDocument(dir, L"long.nvt"));
        ASSERT_TRUE(host.log.WaitFor(L"ShellExecute print 2.\n", 20000));
        DWORD start = GetTickCount();
        EXPECT_EQ(module.table.pfnCanUnloadNow(), S_FALSE) << "the DocCon object is alive";
        EXPECT_LT(GetTickCount() - start, 5500u);
        EXPECT_TRUE(host.log.Contains(L"CDocToPic::ThreadProc Over !\n"));
    }
    DriverScript quick(2, L"2");
    LONG id = Start(MakeDocument(dir, L"after.nvt"));
    EXPECT_EQ(WaitEnd(id, 30000), 1);
}

TEST_F(EndToEnd, AMissingPrinterIsReinstalledAndTheJobGoesOn) {
    InstallerPathGuard installer;
    std::wstring journal = dir + L"install.journal";
    // The inner quotes keep the program and journal paths whole if they contain spaces.
    installer.Set(L"\"" + ProgramDir() + L"nivo_install.exe\" --journal \"" + journal + L"\"");
    ASSERT_TRUE(DeletePrinterNamed(L"NivoPrinter"));
    DriverScript driver(1, L"2");
    LONG id = Start(MakeDocument(dir, L"reinstall.nvt"));
    EXPECT_EQ(WaitEnd(id, 30000), 1);
    // Only the beginning is compared, since the line ends with an error number.
    EXPECT_TRUE(LogHasPrefix(L"OpenPrinter failed,try to reinstall printer,error = "));
    EXPECT_FALSE(LogHasPrefix(L"Second OpenPrinter failed"));
    EXPECT_GT(FileSize(journal), 0u) << "the installer ran";
    EXPECT_TRUE(PrinterExists(L"NivoPrinter"));
}

TEST_F(EndToEnd, AMissingPrinterWithoutAnInstallerFailsTheJob) {
    InstallerPathGuard installer;
    installer.Remove();
    ASSERT_TRUE(DeletePrinterNamed(L"NivoPrinter"));
    LONG id = Start(MakeDocument(dir, L"noinstaller.nvt"));
    EXPECT_EQ(WaitEnd(id, 30000), -1);
    EXPECT_TRUE(LogHasPrefix(L"OpenPrinter failed,try to reinstall printer,error = "));
    EXPECT_TRUE(LogHasPrefix(L"InstallPrinter failed,error = "));
    EXPECT_TRUE(host.log.WaitFor(L"Finished !\n", 5000));
    // The job must give up at the missing printer and never reach the step that lists the print
    // queue.
    EXPECT_FALSE(host.log.Contains(L"EnumJobs!\n"));
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
}

// The Spooler service's start type and state, put back however the test ends.
class SpoolerOwner {
public:
    SpoolerOwner()
        : m_manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)),
          m_service(m_manager ? OpenServiceW(m_manager, L"Spooler", SERVICE_ALL_ACCESS) : nullptr) {
        m_startType = StartType();
        m_wasRunning = State() == SERVICE_RUNNING;
    }
    ~SpoolerOwner() {
        if (m_service) {
            SetStartType(m_startType);
            DWORD state = State();
            if (m_wasRunning && state != SERVICE_RUNNING && state != SERVICE_START_PENDING)
                StartServiceW(m_service, 0, nullptr);
            CloseServiceHandle(m_service);
        }
        if (m_manager) CloseServiceHandle(m_manager);
    }
    SpoolerOwner(const SpoolerOwner&) = delete;
    SpoolerOwner& operator=(const SpoolerOwner&) = delete;

    bool IsOpen() const { return m_service != nullptr; }
    DWORD StartType() {
        BYTE buffer[8192];
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
        return QueryServiceConfigW(m_service, config, sizeof(buffer), &needed) ? config->dwStartType : 0xFFFF;
    }
    bool SetStartType(DWORD type) {
        return ChangeServiceConfigW(m_service, SERVICE_NO_CHANGE, type, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr) != FALSE;
    }
    DWORD State() {
        SERVICE_STATUS status = {};
        return QueryServiceStatus(m_service, &status) ? status.dwCurrentState : 0;
    }
    void Stop() {
        SERVICE_STATUS status;
        ControlService(m_service, SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 50 && State() != SERVICE_STOPPED; ++i) Sleep(100);
    }

private:
    SC_HANDLE m_manager;
    SC_HANDLE m_service;
    DWORD m_startType = SERVICE_DEMAND_START;
    bool m_wasRunning = false;
};

TEST_F(EndToEnd, ADisabledSpoolerIsMadeAutomaticAndStarted) {
    SpoolerOwner spooler;
    ASSERT_TRUE(spooler.IsOpen());
    spooler.Stop();
    ASSERT_TRUE(spooler.SetStartType(SERVICE_DISABLED));
    DriverScript driver(1, L"2");
    LONG id = Start(MakeDocument(dir, L"spooler.nvt"));
    EXPECT_EQ(WaitEnd(id, 30000), 1);
    EXPECT_EQ(spooler.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
    DWORD state = spooler.State();
    EXPECT_TRUE(state == SERVICE_RUNNING || state == SERVICE_START_PENDING) << state;
}

TEST_F(EndToEnd, AnHtmlPageIsPrintedByTheHostsHandlerOnTheHtmlThread) {
    HtmlPrintRecorder handler;
    EXPECT_EQ(docCon->SetHtmlPrintHandler(&handler), 1);
    DriverScript driver(2, L"2");
    std::wstring page = MakeDocument(dir, L"page.htm");
    LONG id = Start(page);
    EXPECT_EQ(WaitEnd(id, 30000), 1);
    LONG pages = 0;
    docCon->GetConvertState(id, nullptr, nullptr, &pages);
    EXPECT_EQ(pages, 2);
    EXPECT_FALSE(host.log.Contains(L"ShellExecute print 2.\n")) << "the shell was not asked";
    EXPECT_EQ(module.table.pfnCanUnloadNow(), S_FALSE);
    // Read only after the CanUnloadNow call above; by then the handler's close must be among the
    // recorded calls.
    std::vector<HtmlPrintRecorder::Call> calls = handler.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, L"create");
    EXPECT_EQ(calls[1].what, L"print");
    EXPECT_EQ(calls[1].path, page);
    EXPECT_EQ(calls[2].what, L"close");
    EXPECT_NE(calls[1].threadId, GetCurrentThreadId());
    // A browser-like handler is tied to the thread that created it, so create, print and close
    // must share one thread, and not the caller's.
    EXPECT_EQ(calls[0].threadId, calls[1].threadId) << "all on the HTML thread";
    EXPECT_EQ(calls[2].threadId, calls[1].threadId);
}

}  // namespace

// Hosts that call the module back from inside the handlers it calls them in:
// a kind-5 notification function on the worker, the HTML print handler on
// the HTML thread, and a close handler that sends to the host's own thread.
namespace {

// What a kind-5 function does at its job's final notification: it asks
// whether the module can go, and then, in the same handler, maybe for the
// next job, staying in the handler a while after that.
struct FinalNotificationHost {
    IDocCon* docCon = nullptr;
    PluginEntryTable* table = nullptr;
    ConvertNotify* nextNotify = nullptr;
    std::wstring nextDoc, folder;
    bool askNextInHandler = false;
    HANDLE returned = nullptr;  // set once the handler's code after CanUnloadNow ran
    LONG fired = 0;
    HRESULT answer = E_UNEXPECTED;
    DWORD elapsed = 0;
    LONG nextId = 0;
    LONG nextStatusInHandler = 0;
};

LRESULT CALLBACK StopFromFinalNotification(UINT, LONG jobId, LONG, LONG, LONG context) {
    auto* host = reinterpret_cast<FinalNotificationHost*>(static_cast<LONG_PTR>(context));
    LONG status = 0;
    host->docCon->GetConvertState(jobId, &status, nullptr, nullptr);
    if ((status != 1 && status != -1) || InterlockedExchange(&host->fired, 1)) return 0;
    const DWORD start = GetTickCount();
    host->answer = host->table->pfnCanUnloadNow();
    host->elapsed = GetTickCount() - start;
    if (host->askNextInHandler) {
        host->docCon->StartConvert(host->nextDoc.c_str(), host->folder.c_str(), 0, host->nextNotify, 0,
                                   &host->nextId);
        // Still in the handler: the worker the stop asked to end is still here.
        Sleep(1500);
        host->docCon->GetConvertState(host->nextId, &host->nextStatusInHandler, nullptr, nullptr);
    }
    SetEvent(host->returned);
    return 0;
}

struct FinalNotificationCase {
    const char* name;
    bool askNextInHandler;
};

// CanUnloadNow from the job's final notification, on the worker: it returns
// to the handler at once, the worker ends when the handler returns (or goes
// on, when the handler asked for another job), and the next job is done.
TEST_F(EndToEnd, CanUnloadNowFromTheFinalNotificationReturnsAndTheNextJobIsDone) {
    const FinalNotificationCase cases[] = {
        {"the next job asked after the handler returned", false},
        {"the next job asked from the handler, which stays a while", true},
    };
    for (const FinalNotificationCase& c : cases) {
        DriverScript driver(1, L"2");
        host.log.Clear();
        FinalNotificationHost callback;
        callback.docCon = docCon;
        callback.table = &module.table;
        callback.nextNotify = &done.notify;
        callback.nextDoc = MakeDocument(dir, c.askNextInHandler ? L"next-in.nvt" : L"next-after.nvt");
        callback.folder = folder();
        callback.askNextInHandler = c.askNextInHandler;
        callback.returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const ConvertNotify notify = {NotifyCallback,
                                      static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&StopFromFinalNotification)), 0,
                                      static_cast<LONG>(reinterpret_cast<LONG_PTR>(&callback))};
        Start(MakeDocument(dir, L"first.nvt"), 0, &notify);
        const bool returned = WaitForSingleObject(callback.returned, 20000) == WAIT_OBJECT_0;
        CloseHandle(callback.returned);
        ASSERT_TRUE(returned) << c.name << ": CanUnloadNow never returned to the handler";
        EXPECT_EQ(callback.answer, S_FALSE) << c.name << ": the DocCon object is alive";
        EXPECT_LT(callback.elapsed, 3000u) << c.name;
        LONG next = callback.nextId;
        if (c.askNextInHandler) {
            EXPECT_EQ(callback.nextStatusInHandler, 2) << c.name << ": no worker took the job during the handler";
        } else {
            EXPECT_TRUE(host.log.WaitFor(L"CDocToPic::ThreadProc Over !\n", 5000))
                << c.name << ": the worker ended by itself once the handler returned";
            next = Start(callback.nextDoc);
        }
        EXPECT_EQ(WaitEnd(next, 30000), 1) << c.name;
        EXPECT_TRUE(driver.JournalHas(L"print " + callback.nextDoc)) << c.name;
    }
}

// An HTML print handler whose close handler sends a message to a window of
// another host thread, and whose print handler may ask whether the module
// can go.
class CallingBackHtmlHandler : public IHtmlPrintHandler {
public:
    void OnWindowCreate() override {}
    void OnWindowClose() override {
        if (sendTo) {
            SendMessageW(sendTo, WM_NULL, 0, 0);
            InterlockedExchange(&afterSend, 1);
        }
    }
    void PrintHtml(LPCWSTR) override {
        if (!table) return;
        const DWORD start = GetTickCount();
        answer = table->pfnCanUnloadNow();
        elapsed = GetTickCount() - start;
        SetEvent(returned);
    }
    HWND sendTo = nullptr;
    LONG afterSend = 0;
    PluginEntryTable* table = nullptr;
    HANDLE returned = nullptr;
    HRESULT answer = E_UNEXPECTED;
    DWORD elapsed = 0;
};

// CanUnloadNow on a host thread whose window the HTML window's close handler
// sends to: the wait serves the message, and the HTML thread ends by itself.
TEST_F(EndToEnd, CanUnloadNowServesTheCloseHandlersMessageToItsThread) {
    HWND window = CreateWindowExW(0, L"STATIC", L"host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    CallingBackHtmlHandler handler;
    handler.sendTo = window;
    EXPECT_EQ(docCon->SetHtmlPrintHandler(&handler), 1);
    DriverScript driver(1, L"2");
    ASSERT_EQ(WaitEnd(Start(MakeDocument(dir, L"before.nvt")), 30000), 1);
    const DWORD start = GetTickCount();
    EXPECT_EQ(module.table.pfnCanUnloadNow(), S_FALSE);
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(handler.afterSend, 1) << "the close handler's code after its SendMessage ran";
    EXPECT_TRUE(host.log.Contains(L"CDocToPic::HtmlPrintProc Over !\n")) << "the HTML thread ended by itself";
    docCon->SetHtmlPrintHandler(nullptr);
    DestroyWindow(window);
}

// CanUnloadNow from the host's print handler, on the HTML thread: it returns
// to the handler at once, the thread ends once the handler has returned, and
// the next page is printed by a new HTML thread.
TEST_F(EndToEnd, CanUnloadNowFromThePrintHandlerReturnsAndTheNextPageIsPrinted) {
    CallingBackHtmlHandler handler;
    handler.table = &module.table;
    handler.returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(docCon->SetHtmlPrintHandler(&handler), 1);
    DriverScript driver(2, L"2");
    Start(MakeDocument(dir, L"first.htm"));
    const bool returned = WaitForSingleObject(handler.returned, 20000) == WAIT_OBJECT_0;
    CloseHandle(handler.returned);
    ASSERT_TRUE(returned) << "CanUnloadNow never returned to the print handler";
    EXPECT_EQ(handler.answer, S_FALSE);
    EXPECT_LT(handler.elapsed, 3000u);
    EXPECT_TRUE(host.log.WaitFor(L"CDocToPic::HtmlPrintProc Over !\n", 5000)) << "the HTML thread ended by itself";

    HtmlPrintRecorder recorder;
    EXPECT_EQ(docCon->SetHtmlPrintHandler(&recorder), 1);
    std::wstring page = MakeDocument(dir, L"next.htm");
    LONG id = Start(page);
    EXPECT_EQ(WaitEnd(id, 30000), 1);
    std::vector<HtmlPrintRecorder::Call> calls = recorder.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, L"create") << "a new HTML thread made its window";
    EXPECT_EQ(calls[1].what, L"print");
    EXPECT_EQ(calls[1].path, page);
    EXPECT_EQ(module.table.pfnCanUnloadNow(), S_FALSE);
    docCon->SetHtmlPrintHandler(nullptr);
}

}  // namespace

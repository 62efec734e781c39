// What the print worker does with one job: the printer road from the spooler
// start to the clean-up, the PrintSet preparation, the completion wait and
// the table of print routes by extension.
#include "docconv/DocToPic.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <winspool.h>

#include <cwchar>
#include <cwctype>

#include "docconv/DefaultPrinter.h"
#include "docconv/RoadSeams.h"
#include "frame/HostLog.h"
#include "frame/WDocConApp.h"

namespace {

// Takes the worker's current job through the virtual printer. DoConvert waits for the printer's
// queue and the print event, makes the printer the default, fills the PrintSet key and hands the
// document to a route or to the shell. WaitPrintFinished then polls the key for the driver's
// report and stores the outcome in jobStates. A cancel or failure leaves the sequence early but
// still passes through the clean-up, which closes the key and gives the event back.
struct RouteRow {
    const wchar_t* extension;
    CDocToPic::PrintRoute route;
};

// Extensions (lower case, no dot) and the route that prints them; any other
// extension, and a route that hands nothing over, goes to the shell's "print".
const RouteRow kPrintRoutes[] = {
    {L"txt", &CDocToPic::PrintTxtDoc},      {L"ini", &CDocToPic::PrintTxtDoc},
    {L"doc", &CDocToPic::ConvertWordFile},  {L"docx", &CDocToPic::ConvertWordFile},
    {L"xls", &CDocToPic::ConvertExcelFile}, {L"xlsx", &CDocToPic::ConvertExcelFile},
    {L"pdf", &CDocToPic::RoutePdf},         {L"html", &CDocToPic::RouteHtml},
    {L"htm", &CDocToPic::RouteHtml},
};

std::wstring LowerExtension(const std::wstring& path) {
    LPCWSTR dot = PathFindExtensionW(path.c_str());
    // Without an extension PathFindExtensionW points at the terminator, which gives an empty text.
    // "C:\in\Report.PDF" gives "pdf".
    std::wstring ext = (dot && *dot == L'.') ? dot + 1 : L"";
    if (ext.size() > 259) ext.resize(259);
    for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    return ext;
}

}  // namespace

CDocToPic::PrintRoute CDocToPic::FindPrintRoute(const std::wstring& extension) {
    for (const RouteRow& row : kPrintRoutes)
        if (extension == row.extension) return row.route;
    return nullptr;
}

BOOL CDocToPic::RoutePdf() { return PrintPdfFile(currentJob.strInputPath.c_str()); }

BOOL CDocToPic::RouteHtml() {
    // Handed over once posted: the host's handler prints on the HTML thread.
    // A path that was never posted (no window, or the post failed) reaches
    // no handler, so no driver will report: the shell's "print" takes it.
    return htmlWnd.PostPrintHtml(currentJob.strInputPath.c_str()) ? TRUE : FALSE;
}

bool CDocToPic::IsStoped() { return WaitForSingleObject(hCancel.get(), 0) == WAIT_OBJECT_0; }

int CDocToPic::DoConvert() {
    const LONG jobId = currentJob.nJobId;
    wchar_t savedDefault[260] = {};
    unique_seam_printer printer;
    bool printed = false;
    bool madeNivoDefault = false;

    try {
        const std::wstring extension = LowerExtension(currentJob.strInputPath);
        jobStates.Set(jobId, StatusConverting, 50, 0, nullptr);
        NotifyUI();
        if (TryConvertPPT(extension.c_str())) return 0;

        FRAME_LOG(L"Start AutoStartService!\n");
        AutoStartService(L"Spooler");
        FRAME_LOG(L"Over AutoStartService!\n");

        // The steps fill the owner's place; one that failed to open leaves it empty.
        printed = PrintOnNivoPrinter(extension, printer.put(), savedDefault, &madeNivoDefault);
        if (printed)
            WaitPrintFinished(true);
        else
            jobStates.SetStatus(jobId, StatusFailed);
    } catch (...) {
        // Out of memory, or whatever a driver let through: the job fails,
        // and the clean-up below runs as after any other failure.
        jobStates.SetStatus(jobId, StatusFailed);
    }

    // The clean-up holds no lock: a host thread's print-job removal opens
    // the printer and the PrintSet key for itself (StopPrintJob), so the
    // worker may close its own at any time, and a worker ended anywhere in
    // here leaves nothing that another thread waits on.
    if (printer) {
        StopPrintJob(printer.get());
        // Closed here, before the PrintSet key and the default printer.
        printer.reset();
    }
    printSet.Close();

    FRAME_LOG(L"DPSetDefaultPrinter!\n");
    // The user's default comes back however the job ended once this job put
    // NivoPrinter in its place: a job that handed nothing over has nothing
    // printing, and a default left behind would be saved by the next job as
    // the user's own.
    if (madeNivoDefault && savedDefault[0] && std::wcscmp(savedDefault, kNivoPrinterName) != 0) {
        BOOL ok = FALSE;
        g_roadSeams.setDefaultPrinter(savedDefault, &ok);
    }
    NotifyUI();
    if (bHoldsPrintEvent) {
        // Released before the flag is cleared: a worker ended between the two
        // steps is released once more by StopThreads, which does no harm to
        // an event that is already set; the other order could lose the lock.
        SetEvent(g_hPrintEvent);
        bHoldsPrintEvent = 0;
    }
    FRAME_LOG(L"Finished !\n");
    return 0;
}

bool CDocToPic::PrintOnNivoPrinter(const std::wstring& extension, HANDLE* printer, wchar_t* savedDefault,
                                   bool* madeNivoDefault) {
    if (!OpenNivoPrinter(printer)) return false;
    WaitForEmptyPrintQueue(*printer);
    if (!TakePrintLock()) return false;
    if (!MakeNivoPrinterDefault(savedDefault, madeNivoDefault)) return false;
    if (!PreparePrint()) {
        FRAME_LOG(L"Prepare print failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    return HandOverToPrinter(extension);
}

bool CDocToPic::OpenNivoPrinter(HANDLE* printer) {
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_READ};
    if (g_roadSeams.openPrinter(const_cast<LPWSTR>(kNivoPrinterName), printer, &defaults)) return true;
    *printer = nullptr;
    FRAME_LOG(L"OpenPrinter failed,try to reinstall printer,error = %d.\n", (int)GetLastError());
    if (!InstallPrinter()) {
        FRAME_LOG(L"InstallPrinter failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    if (!g_roadSeams.openPrinter(const_cast<LPWSTR>(kNivoPrinterName), printer, &defaults)) {
        *printer = nullptr;
        FRAME_LOG(L"Second OpenPrinter failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    return true;
}

void CDocToPic::WaitForEmptyPrintQueue(HANDLE printer) {
    FRAME_LOG(L"EnumJobs!\n");
    for (;;) {
        BYTE record[2048] = {};
        DWORD needed = 0, returned = 0;
        if (!g_roadSeams.enumJobs(printer, 0, 1, 1, record, sizeof(record), &needed, &returned) || returned == 0)
            break;
        if (g_roadSeams.waitTimed(hCancel.get(), 2000) == WAIT_OBJECT_0) break;
    }
}

bool CDocToPic::TakePrintLock() {
    FRAME_LOG(L"WaitForMultipleObjects g_hPrintEvent!\n");
    HANDLE waits[2] = {hCancel.get(), g_hPrintEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    bHoldsPrintEvent = 1;
    return true;
}

bool CDocToPic::MakeNivoPrinterDefault(wchar_t* savedDefault, bool* madeNivoDefault) {
    DWORD size = 260;
    BOOL ok = FALSE;
    g_roadSeams.getDefaultPrinter(savedDefault, &size, &ok);
    if (std::wcscmp(savedDefault, kNivoPrinterName) == 0) return true;
    FRAME_LOG(L"DPSetDefaultPrinter!\n");
    if (g_roadSeams.setDefaultPrinter(kNivoPrinterName, &ok)) {
        *madeNivoDefault = true;
        return true;
    }
    FRAME_LOG(L"DPSetDefaultPrinter failed,try to reinstall printer,error = %d.\n", (int)GetLastError());
    if (!InstallPrinter()) {
        FRAME_LOG(L"InstallPrinter failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    if (!g_roadSeams.setDefaultPrinter(kNivoPrinterName, &ok)) {
        FRAME_LOG(L"Second DPSetDefaultPrinter failed,error = %d.\n", (int)GetLastError());
        return false;
    }
    *madeNivoDefault = true;
    return true;
}

bool CDocToPic::HandOverToPrinter(const std::wstring& extension) {
    FRAME_LOG(L"Start Convert!\n");
    PrintRoute route = FindPrintRoute(extension);
    if (route && (this->*route)()) return true;
    if (IsStoped()) return false;
    FRAME_LOG(L"ShellExecute print 1,file = %s.\n", currentJob.strInputPath.c_str());
    INT_PTR result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"print", currentJob.strInputPath.c_str(), nullptr, nullptr, SW_MINIMIZE));
    if (result < 32) {
        FRAME_LOG(L"ShellExecute error,ret = %d.\n", (int)result);
        return false;
    }
    FRAME_LOG(L"ShellExecute print 2.\n");
    return true;
}

void CDocToPic::WaitPrintFinished(bool notifyEachPoll) {
    const LONG jobId = currentJob.nJobId;
    const DWORD start = g_roadSeams.tickCount();
    for (;;) {
        if (g_roadSeams.waitTimed(hCancel.get(), 1000) == WAIT_OBJECT_0) return;
        // Unsigned difference: the wrap of the counter does no harm.
        bool overdue = false;
        if (static_cast<DWORD>(g_roadSeams.tickCount() - start) >= 60000 && printSet.GetStatus() == PrintSetPending) {
            printSet.SetStatus(PrintSetFailed);
            overdue = true;
        }
        LONG status = printSet.GetStatus();
        // A key that no longer takes the -1 (deleted or unwritable) still
        // ends the wait instead of polling for ever.
        if (overdue && status == PrintSetPending) status = PrintSetFailed;
        if (status == PrintSetDone) {
            LONG pages = printSet.GetTotalPages();
            jobStates.Set(jobId, StatusDone, 100, pages, nullptr);
            return;
        }
        if (status == PrintSetFailed) {
            LONG pages = printSet.GetTotalPages();
            jobStates.Set(jobId, StatusFailed, -1, pages, nullptr);
            return;
        }
        if (notifyEachPoll) NotifyUI();
    }
}

bool CDocToPic::PreparePrint() {
    if (!printSet.Create()) return false;
    printSet.SetPID(static_cast<LONG>(GetCurrentProcessId()));
    std::optional<PictureName> picture = jobStates.GetPicture(currentJob.nJobId);
    // Both parts live in 256-unit buffers on the driver's side as well (the
    // extension with its dot).
    if (!picture || picture->stem.empty() || picture->extension.empty() || picture->stem.size() >= 256 ||
        picture->extension.size() + 1 >= 256) {
        const std::wstring name = picture ? picture->Path() : std::wstring();
        FRAME_LOG(L"Pathinfo\xFF1A%s", name.c_str());
        return false;
    }
    printSet.SetFileName(picture->stem.c_str());
    printSet.SetFilePath(currentJob.strOutputDir.c_str());
    printSet.SetFileExName(picture->extension.c_str());
    printSet.SetStatus(PrintSetPending);
    printSet.SetTotalPages(0);
    printSet.SetCurPage(0);
    printSet.SetFileNameStartIndex(1);
    return true;
}

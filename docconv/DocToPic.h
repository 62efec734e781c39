// The print-based conversion engine: one per module, shared by every "DocCon"
// object. It queues and numbers requests, runs them one at a time on its print
// worker, runs the host's HTML print handler on a second thread, notifies the
// host and lists a finished job's pictures.
#pragma once
#include <windows.h>

#include <string>

#include "classlib/Owners.h"
#include "docconv/ConvertTypes.h"
#include "docconv/CritSec.h"
#include "docconv/JobQueue.h"
#include "docconv/JobStateTable.h"
#include "docconv/PictureName.h"
#include "docconv/PrintSetRegistry.h"
#include "frame/HtmlHandle.h"
#include "frame/HtmlPrintHandler.h"

class CDocToPic {
public:
    CDocToPic();
    virtual ~CDocToPic();
    CDocToPic(const CDocToPic&) = delete;
    CDocToPic& operator=(const CDocToPic&) = delete;

    // The module's one engine, created on first use (safe from several threads).
    static CDocToPic* GetInstance();

    // --- host side (Converter object) ---
    // 1 once queued and the id written; 0 for a NULL path or folder. When
    // memory runs out it throws std::bad_alloc with nothing queued and the id
    // left unwritten.
    virtual LONG StartConvert(LPCWSTR inputPath, LPCWSTR outputDir, LONG outType, const ConvertNotify* notify,
                              DWORD priority, LONG* jobId);
    virtual BOOL GetJobState(LONG jobId, LONG* status, LONG* percent, LONG* pages);
    virtual BOOL GetResultFiles(LONG jobId, OutputFileEntry* entries, DWORD* capacity);
    virtual void CancelJob(LONG jobId);
    void RemoveJobState(LONG jobId);
    void ClearAll();
    void SetHtmlPrintHandler(IHtmlPrintHandler* handler);
    void StopThreads();
    void EnsureThreads();

    // Picture name of a job: the folder, the stem number as "%d", the
    // extension of the (resolved) output type.
    static PictureName MakePictureName(const std::wstring& folder, DWORD stemNumber, LONG outType);
    // OutTypeDefault resolved by extension (.pdf .ppt .pptx become
    // OutTypeJpeg), else unchanged.
    static LONG ResolveOutType(LPCWSTR inputPath, LONG outType);

    // --- worker side ---
    static DWORD WINAPI PrintThread(LPVOID engine);
    static DWORD WINAPI HtmlPrintProc(LPVOID engine);
    LRESULT NotifyUI();
    // One job: PowerPoint's own export, else the printer road and the wait
    // for the driver, then the clean-up (which notifies the host).
    int DoConvert();
    // The printer road, in its order; each step that fails ends it with the
    // job failed. True once a printing program has the document.
    // *madeNivoDefault turns true once the road has made NivoPrinter the
    // default in place of the printer in savedDefault.
    bool PrintOnNivoPrinter(const std::wstring& extension, HANDLE* printer, wchar_t* savedDefault,
                            bool* madeNivoDefault);
    // Opens NivoPrinter, installing it once when it does not open.
    bool OpenNivoPrinter(HANDLE* printer);
    // Until the printer's queue is empty, or the job is cancelled.
    void WaitForEmptyPrintQueue(HANDLE printer);
    // Takes g_hPrintEvent (false when cancelled first).
    bool TakePrintLock();
    // Saves the default printer (260 units) and makes NivoPrinter the
    // default, installing it once when that fails; *madeNivoDefault turns
    // true when a change was made.
    bool MakeNivoPrinterDefault(wchar_t* savedDefault, bool* madeNivoDefault);
    // The route for the extension, else the shell's "print" verb.
    bool HandOverToPrinter(const std::wstring& extension);
    bool IsStoped();
    void WaitPrintFinished(bool notifyEachPoll);
    bool PreparePrint();

    // Spooler service, printer installation, print-job removal.
    bool AutoStartService(LPCWSTR name);
    bool RestartService(LPCWSTR name);
    bool InstallPrinter();
    // Deletes the first job of NivoPrinter's queue while a job of this engine
    // holds the print lock and the PrintSet key names this process. A host
    // thread that cancelled the running job passes its id: the delete then
    // happens only while that job is still the running one, and the worker
    // takes no other job until it is done.
    void StopPrintJob(HANDLE printer, LONG cancelledJob = 0);

    // --- format drivers (their own source files) ---
    // True: the presentation was exported, its state is final and the host
    // was notified. False: go on with the printer road.
    bool TryConvertPPT(LPCWSTR extension);
    bool ConvertPPTFile();
    // Each returns nonzero when the document was handed to a printing program.
    BOOL ConvertWordFile();
    BOOL ConvertExcelFile();
    BOOL PrintTxtDoc();

    // Print routes with the signature of the route table (PrinterRoad.cpp).
    BOOL RoutePdf();
    BOOL RouteHtml();
    // The route for an extension (lower case, without dot), or NULL for the
    // shell's "print" verb.
    typedef BOOL (CDocToPic::*PrintRoute)();
    static PrintRoute FindPrintRoute(const std::wstring& extension);

    // --- members, in this order ---
    owners::unique_handle hCancel;  // manual reset: cancel the running job
    volatile LONG bExit;            // the worker is to leave its loop
    owners::unique_handle hWake;    // auto reset: wakes the worker
    owners::unique_handle hWorker;
    owners::unique_handle hHtmlThread;
    owners::unique_handle hHtmlReady;  // auto reset: the HTML window exists (or failed)
    JobQueue jobQueue;
    LONG nLastJobId;
    CritSec csJobs;                 // jobQueue, nLastJobId, nCurrentJobId
    LONG nCurrentJobId;
    JobStateTable jobStates;
    JobRecord currentJob;           // written by the worker only
    volatile LONG bHoldsPrintEvent; // the running job holds g_hPrintEvent
    CPrintSetRegistry printSet;
    HtmlHandle htmlWnd;
    // Keeps two first requests from starting two threads of one kind, and
    // guards hWorker and hHtmlThread.
    CritSec csThreads;
    // The ids CreateThread gave the two threads (under csThreads): a stop
    // asked on one of them, from inside the host's handler, cannot wait for it.
    DWORD nWorkerThreadId;
    DWORD nHtmlThreadId;
    // A stop asked on the HTML thread itself (under csThreads): the thread
    // ends once the host's handler returns, and a request then starts another.
    bool bHtmlStoppedItself;
    // A stop asked on the worker itself, and the worker out of its loop
    // (both under csJobs): a request before that keeps it as the worker, one
    // after it starts another.
    bool bWorkerStoppedItself;
    bool bWorkerLeft;
    // Host threads deleting the print job of the job they cancelled (under
    // csJobs); while there are any, the worker takes no new job.
    LONG nHostRemovals;
    owners::unique_handle hRemovalsDone;  // manual reset: set while nHostRemovals is 0
    // The stems given to requests, each once.
    StemNumbers stemNumbers;
};

// The PDF route: starts the registered PDF reader with its print command line;
// nonzero when a reader was started.
BOOL PrintPdfFile(LPCWSTR inputPath);

// The engine's host side and its two threads: numbering and queueing, state
// queries, result files, cancellation, notification and shut-down.
#include "docconv/DocToPic.h"

#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <utility>

#include "docconv/RoadSeams.h"
#include "frame/HostLog.h"
#include "frame/SentMessageWait.h"
#include "frame/WDocConApp.h"

CDocToPic::CDocToPic()
    : bExit(0),
      nLastJobId(0),
      nCurrentJobId(0),
      bHoldsPrintEvent(0),
      nWorkerThreadId(0),
      nHtmlThreadId(0),
      bHtmlStoppedItself(false),
      bWorkerStoppedItself(false),
      bWorkerLeft(false),
      nHostRemovals(0) {
    hCancel.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    hWake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    hHtmlReady.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    hRemovalsDone.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
}

CDocToPic::~CDocToPic() {
    // The threads are the host's to stop (CanUnloadNow) before the module
    // goes. The events close in the order the engine has always closed them.
    hWake.reset();
    hCancel.reset();
    hHtmlReady.reset();
}

CDocToPic* CDocToPic::GetInstance() {
    // A function-local static is initialised once even when first calls race,
    // and destroyed when the module is unloaded.
    static CDocToPic engine;
    return &engine;
}

LONG CDocToPic::ResolveOutType(LPCWSTR inputPath, LONG outType) {
    if (outType != OutTypeDefault || !inputPath) return outType;
    LPCWSTR ext = PathFindExtensionW(inputPath);
    if (lstrcmpiW(ext, L".pdf") == 0 || lstrcmpiW(ext, L".ppt") == 0 || lstrcmpiW(ext, L".pptx") == 0)
        return OutTypeJpeg;
    return OutTypeDefault;
}

PictureName CDocToPic::MakePictureName(const std::wstring& folder, DWORD stemNumber, LONG outType) {
    return PictureName{folder, StemText(stemNumber), PictureExtension(outType)};
}

namespace {

// How long the request that starts the HTML thread waits for its window.
const DWORD kHtmlWindowWaitMs = 5000;
// How long StopThreads waits for each thread before it ends it.
const DWORD kThreadStopWaitMs = 5000;

// One of the engine's threads as a stop or a request finds it under
// csThreads: the handle it saw, the thread's id, and a copy of its own that
// the waits use, so that a reset by another thread closes no handle that a
// wait here still uses.
struct SeenThread {
    HANDLE seen = nullptr;
    DWORD id = 0;
    owners::unique_handle copy;
    // The copy, or the engine's own handle when none could be made.
    HANDLE ToWait() const { return copy ? copy.get() : seen; }
    // Running the caller's code: a wait for it would wait for itself.
    bool IsCaller() const { return seen && id == GetCurrentThreadId(); }
};

// Called with csThreads held.
SeenThread SeeThread(const owners::unique_handle& thread, DWORD id) {
    SeenThread seen;
    seen.seen = thread.get();
    seen.id = id;
    seen.copy = owners::DuplicateOf(seen.seen);
    return seen;
}

// Resets the engine's handle when it is still the one seen.
void ForgetThread(CritSec& lockOfThreads, owners::unique_handle& thread, HANDLE seen) {
    CritSecLock lock(&lockOfThreads);
    if (thread.get() == seen) thread.reset();
}

// The job's notification: the message carries the job id, and a kind-5
// function (when there is one) is called on this thread.
LRESULT SendNotify(const ConvertNotify& notify, LONG jobId) {
    if (notify.nKind == NotifyCallback) {
        if (!notify.dwTarget) return 0;
        auto proc = reinterpret_cast<ConvertNotifyProc>(static_cast<ULONG_PTR>(notify.dwTarget));
        return proc(notify.nMessage, jobId, 0, 0, notify.nContext);
    }
    return SignalNotifyTarget(notify, static_cast<WPARAM>(jobId));
}

}  // namespace

LONG CDocToPic::StartConvert(LPCWSTR inputPath, LPCWSTR outputDir, LONG outType, const ConvertNotify* notify,
                             DWORD priority, LONG* jobId) {
    if (!inputPath || !outputDir) return 0;
    std::wstring folder = outputDir;
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    LONG type = ResolveOutType(inputPath, outType);
    PictureName picture = MakePictureName(folder, stemNumbers.Take(g_roadSeams.tickCount(), folder), type);
    FRAME_LOG(L"StartConvert,Input File:%s,Output Path:%s,OutType:%d.\n", inputPath, outputDir, outType);

    LONG id = 0;
    {
        // All or nothing: an allocation that fails here leaves no queued job
        // without its record, no record without its job, and no id used.
        CritSecLock lock(&csJobs);
        id = nLastJobId + 1;
        jobQueue.Push(id, inputPath, folder.c_str(), type, notify, priority);
        try {
            jobStates.Add(id, StatusQueued, 0, 0, picture);
        } catch (...) {
            jobQueue.Remove(id);
            throw;
        }
        nLastJobId = id;
        if (jobId) *jobId = id;
    }
    SetEvent(hWake.get());
    EnsureThreads();

    if (!hWorker) {
        // Without a worker the job would wait for ever: it ends failed, and
        // the host is told as for any job that ends.
        bool wasQueued;
        {
            CritSecLock lock(&csJobs);
            wasQueued = jobQueue.Remove(id);
        }
        if (wasQueued) {
            jobStates.SetStatus(id, StatusFailed);
            if (notify) SendNotify(*notify, id);
        }
    }
    return 1;
}

namespace {

// An HTML thread that a stop asked to end from inside the host's handler on
// it ends once that handler returns. A request on another thread waits for
// that a bounded time, and then lets the next thread start: the window object
// is the engine's one, and the new thread may not make its window while the
// old one's is still there. On that thread itself no new one starts yet.
void ForgetHtmlThreadThatStoppedItself(CDocToPic* engine) {
    SeenThread html;
    {
        CritSecLock lock(&engine->csThreads);
        if (!engine->hHtmlThread || !engine->bHtmlStoppedItself) return;
        html = SeeThread(engine->hHtmlThread, engine->nHtmlThreadId);
    }
    if (html.IsCaller() || WaitServingSentMessages(html.ToWait(), kHtmlWindowWaitMs) == WAIT_TIMEOUT) return;
    ForgetThread(engine->csThreads, engine->hHtmlThread, html.seen);
}

// Starts the worker when there is none. A worker that a stop asked to end
// from inside the host's handler on it stays the worker while it has not left
// its loop (one worker takes the jobs, and it takes none before the handler
// returns); once it has left, another starts, and the one that left is handed
// back to be joined: it has only its last log line to write.
owners::unique_handle StartOrKeepWorker(CDocToPic* engine) {
    CritSecLock lock(&engine->csThreads);
    owners::unique_handle left;
    if (engine->hWorker) {
        CritSecLock jobs(&engine->csJobs);
        if (!engine->bWorkerStoppedItself) return left;
        engine->bWorkerStoppedItself = false;
        if (!engine->bWorkerLeft) {
            // Its stopped job keeps its cancel; the next job taken resets it.
            engine->bExit = 0;
            return left;
        }
        left = std::move(engine->hWorker);
    }
    {
        CritSecLock jobs(&engine->csJobs);
        ResetEvent(engine->hCancel.get());
        engine->bExit = 0;
        engine->bWorkerLeft = false;
    }
    DWORD id = 0;
    engine->hWorker.reset(g_roadSeams.createThread(nullptr, 0, CDocToPic::PrintThread, engine, 0, &id));
    engine->nWorkerThreadId = engine->hWorker ? id : 0;
    return left;
}

}  // namespace

void CDocToPic::EnsureThreads() {
    ForgetHtmlThreadThatStoppedItself(this);
    owners::unique_handle htmlStarted;
    {
        CritSecLock lock(&csThreads);
        if (!hHtmlThread) {
            ResetEvent(hHtmlReady.get());
            DWORD id = 0;
            hHtmlThread.reset(g_roadSeams.createThread(nullptr, 0, HtmlPrintProc, this, 0, &id));
            nHtmlThreadId = hHtmlThread ? id : 0;
            bHtmlStoppedItself = false;
            htmlStarted = owners::DuplicateOf(hHtmlThread.get());
        }
    }
    if (htmlStarted) {
        // Waited for outside the lock and for a bounded time: the host's
        // handler runs on that thread while the window is created, and may
        // ask for a conversion itself or stall there. Only HTML jobs need the
        // window; the others go on without it.
        HANDLE waits[2] = {hHtmlReady.get(), htmlStarted.get()};
        WaitForMultipleObjects(2, waits, FALSE, kHtmlWindowWaitMs);
    }
    owners::unique_handle left = StartOrKeepWorker(this);
    if (left) WaitServingSentMessages(left.get(), kThreadStopWaitMs);
}

namespace {

// One job on the worker. DoConvert ends a job that throws as failed and runs
// its clean-up; what its clean-up itself lets through (the host's log or
// notification target) still ends here, so the worker goes on and the print
// lock is free.
void RunJob(CDocToPic* engine) {
    try {
        engine->DoConvert();
    } catch (...) {
        engine->jobStates.SetStatus(engine->currentJob.nJobId, StatusFailed);
        engine->printSet.Close();
        if (engine->bHoldsPrintEvent) {
            SetEvent(g_hPrintEvent);
            engine->bHoldsPrintEvent = 0;
        }
    }
}

enum class Take { Exit, Empty, Taken };

// The worker's next step, decided in one hold of the lock under which
// StopThreads sets the exit flag and the cancel: a stop before it ends the
// loop, one after it cancels the job taken. The hCancel reset comes before
// the id is published, so a cancel of this job cannot be lost and a stale one
// cannot reach it. While a host thread deletes the print job of the job it
// cancelled, no job is taken: the first job of the printer's queue is then
// still the cancelled job's, not one that the next job has spooled.
Take TakeNextJob(CDocToPic* engine) {
    for (;;) {
        {
            CritSecLock lock(&engine->csJobs);
            if (engine->bExit) {
                engine->bWorkerLeft = true;
                return Take::Exit;
            }
            if (engine->nHostRemovals == 0) {
                if (!engine->jobQueue.TakeFront(engine->currentJob)) return Take::Empty;
                ResetEvent(engine->hCancel.get());
                engine->nCurrentJobId = engine->currentJob.nJobId;
                return Take::Taken;
            }
        }
        // Set under the same lock when the last removal ends.
        WaitForSingleObject(engine->hRemovalsDone.get(), INFINITE);
    }
}

}  // namespace

DWORD WINAPI CDocToPic::PrintThread(LPVOID param) {
    auto* engine = static_cast<CDocToPic*>(param);
    try {
        FRAME_LOG(L"CDocToPic::PrintThread \n");
        CoInitialize(nullptr);
        for (bool leave = false; !leave;) {
            WaitForSingleObject(engine->hWake.get(), INFINITE);
            g_roadSeams.workerWoke();
            for (;;) {
                Take take = TakeNextJob(engine);
                if (take == Take::Exit) leave = true;
                if (take != Take::Taken) break;
                RunJob(engine);
                {
                    CritSecLock lock(&engine->csJobs);
                    engine->nCurrentJobId = 0;
                }
                g_roadSeams.jobEnded();
            }
        }
        CoUninitialize();
        FRAME_LOG(L"CDocToPic::ThreadProc Over !\n");
    } catch (...) {
    }
    return 0;
}

DWORD WINAPI CDocToPic::HtmlPrintProc(LPVOID param) {
    auto* engine = static_cast<CDocToPic*>(param);
    try {
        engine->htmlWnd.Create(nullptr, L"HtmlHandle", 0, WS_EX_TOOLWINDOW);
        SetEvent(engine->hHtmlReady.get());
        engine->htmlWnd.ShowModal();
        FRAME_LOG(L"CDocToPic::HtmlPrintProc Over !\n");
    } catch (...) {
        SetEvent(engine->hHtmlReady.get());
    }
    return 1;
}

// Uses currentJob, so it is meant for the worker while that job is still current.
LRESULT CDocToPic::NotifyUI() {
    FRAME_LOG(L"Notify to UI!\n");
    return SendNotify(currentJob.stNotify, currentJob.nJobId);
}

BOOL CDocToPic::GetJobState(LONG jobId, LONG* status, LONG* percent, LONG* pages) {
    jobStates.Get(jobId, status, percent, pages, nullptr);
    return TRUE;
}

BOOL CDocToPic::GetResultFiles(LONG jobId, OutputFileEntry* entries, DWORD* capacity) {
    LONG status = 0, pages = 0;
    PictureName picture;
    jobStates.Get(jobId, &status, nullptr, &pages, &picture);

    if (pages == 0 || status != StatusDone) return FALSE;
    if (!capacity) return FALSE;
    if (!entries) {
        *capacity = static_cast<DWORD>(pages);
        return TRUE;
    }
    for (DWORD i = 0; i < static_cast<DWORD>(pages) && i < *capacity; ++i) {
        OutputFileEntry& entry = entries[i];
        std::wstring name = picture.PageFile(static_cast<unsigned>(i + 1));
        entry.bMainFile = 0;
        entry.dwSize = 0;
        if (name.size() >= 260) {
            // Never cut a name to fit: the entry stays empty.
            entry.szName[0] = 0;
            continue;
        }
        wmemcpy(entry.szName, name.c_str(), name.size() + 1);
        std::wstring full = picture.folder + name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (full.size() < MAX_PATH && GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data))
            entry.dwSize = data.nFileSizeLow;
    }
    return TRUE;
}

void CDocToPic::CancelJob(LONG jobId) {
    bool running = false;
    {
        CritSecLock lock(&csJobs);
        jobQueue.Remove(jobId);
        if (jobId != 0 && jobId == nCurrentJobId) {
            SetEvent(hCancel.get());
            running = true;
        }
    }
    if (running) {
        g_roadSeams.cancelSignalled();
        // The lock is let go first, since the removal calls the spooler; the
        // removal itself makes sure the job is still the running one.
        StopPrintJob(nullptr, jobId);
    }
    RemoveJobState(jobId);
}

void CDocToPic::RemoveJobState(LONG jobId) { jobStates.Remove(jobId); }

// Empties the queue and the states; a job the worker has already taken is no longer in the queue
// and is not signalled here.
void CDocToPic::ClearAll() {
    {
        CritSecLock lock(&csJobs);
        jobQueue.Clear();
    }
    jobStates.Clear();
}

void CDocToPic::SetHtmlPrintHandler(IHtmlPrintHandler* handler) { htmlWnd.SetHandler(handler); }

namespace {

// Closes the HTML window and waits for its thread, serving the messages that
// the host's close handler may send to this thread. A request still starting
// the thread may not have its window yet, and a close then posts nothing: the
// close is posted once the window exists. A thread still running after 5
// seconds is held in the host's handler and is ended. On the HTML thread
// itself, inside the host's handler, the close is only posted: the thread
// handles it and ends once the handler returns.
void StopHtmlThread(CDocToPic* engine) {
    SeenThread html;
    {
        CritSecLock lock(&engine->csThreads);
        html = SeeThread(engine->hHtmlThread, engine->nHtmlThreadId);
        if (html.IsCaller()) engine->bHtmlStoppedItself = true;
    }
    if (!html.seen) return;
    if (html.IsCaller()) {
        engine->htmlWnd.Close(1);
        return;
    }
    HANDLE thread = html.ToWait();
    const DWORD start = GetTickCount();
    for (bool closed = false;;) {
        HWND window = engine->htmlWnd.GetHWND();
        if (!closed && window && IsWindow(window)) {
            engine->htmlWnd.Close(1);
            closed = true;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= kThreadStopWaitMs) {
            if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) TerminateThread(thread, static_cast<DWORD>(-1));
            break;
        }
        DWORD slice = closed ? kThreadStopWaitMs - elapsed : 20;
        if (WaitServingSentMessages(thread, slice) != WAIT_TIMEOUT) break;
    }
    ForgetThread(engine->csThreads, engine->hHtmlThread, html.seen);
}

// Every wait of the worker's own waits for hCancel as well, so a worker on
// the printer road leaves through its clean-up in the time those few steps
// take. One still running after 5 seconds is held outside the module, in an
// Office call or a program it started, and would keep the host's unload
// waiting for as long as that lasts: it is terminated.
void StopWorker(CDocToPic* engine) {
    SeenThread worker;
    {
        CritSecLock lock(&engine->csThreads);
        worker = SeeThread(engine->hWorker, engine->nWorkerThreadId);
    }
    if (!worker.seen) return;
    if (WaitServingSentMessages(worker.ToWait(), kThreadStopWaitMs) == WAIT_TIMEOUT)
        TerminateThread(worker.ToWait(), static_cast<DWORD>(-1));
    ForgetThread(engine->csThreads, engine->hWorker, worker.seen);
}

}  // namespace

void CDocToPic::StopThreads() {
    // Called from a host's handler on the worker (a kind-5 notification), the
    // stop cannot wait for the worker: the worker leaves its loop once the
    // handler returns, and gives back the print lock itself.
    bool onWorker;
    {
        CritSecLock lock(&csThreads);
        onWorker = hWorker && nWorkerThreadId == GetCurrentThreadId();
    }
    {
        // Under the lock of the worker's check-and-take, so no interleaving
        // loses the stop (see TakeNextJob).
        CritSecLock lock(&csJobs);
        bExit = 1;
        if (onWorker) bWorkerStoppedItself = true;
        SetEvent(hWake.get());
        SetEvent(hCancel.get());
    }
    StopPrintJob(nullptr);
    // The thread handles are read and reset under csThreads, and waited for
    // outside it: the HTML thread's host handler may ask for a conversion,
    // which takes csThreads.
    StopHtmlThread(this);
    if (onWorker) return;
    StopWorker(this);
    if (bHoldsPrintEvent) {
        // The worker was ended while it held the printer.
        SetEvent(g_hPrintEvent);
        bHoldsPrintEvent = 0;
    }
}

// The private engine and its seams for the engine's unit tests.
#include "EngineFixture.h"

#include <winspool.h>

#include <cwchar>
#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "docconv/DefaultPrinter.h"

namespace enginetest {

// Swaps the engine's thread creation, clock, timed wait and print spooler for functions driven by
// one global state, and builds a new engine on top of them for each test. SetUp resets that state
// and installs the thread seam alone; a test adds the clock or the spooler by calling UseFakeClock
// or UseFakeSpooler after it. Tests steer the fakes through g_seam and read their counters back
// from it. TearDown stops and destroys the engine while the fakes are still in place, and only
// then puts the saved seam table back.
SeamState g_seam;

namespace {

// The in-memory spooler is called from the worker, host threads and the test.
std::mutex g_spoolerLock;

DWORD WINAPI IdleThread(LPVOID param) {
    // Stands in for both threads: the HTML thread's readiness is all
    // EnsureThreads waits for; the worker never takes a job.
    SetEvent(static_cast<CDocToPic*>(param)->hHtmlReady.get());
    return 0;
}

DWORD WINAPI IdleWorker(LPVOID) { return 0; }

// The HTML thread as a first request starts it, held before it makes its
// window.
DWORD WINAPI LateWindowHtmlThread(LPVOID param) {
    SetEvent(g_seam.htmlStarted);
    WaitForSingleObject(g_seam.htmlGo, 30000);
    return CDocToPic::HtmlPrintProc(param);
}

// A worker caught in a call that never returns, holding the print lock
// when the test asks for it.
DWORD WINAPI StuckWorkerThread(LPVOID param) {
    auto* engine = static_cast<CDocToPic*>(param);
    if (g_seam.stuckHoldsPrintLock) {
        WaitForSingleObject(g_hPrintEvent, INFINITE);
        engine->bHoldsPrintEvent = 1;
    }
    SetEvent(g_seam.stuck);
    Sleep(INFINITE);
    return 0;
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                               LPVOID param, DWORD flags, LPDWORD threadId) {
    const bool worker = start == &CDocToPic::PrintThread;
    if (worker)
        InterlockedIncrement(&g_seam.workerCreations);
    else
        InterlockedIncrement(&g_seam.htmlCreations);
    if (g_seam.creationDelayMs) Sleep(g_seam.creationDelayMs);
    switch (g_seam.threads) {
    case SeamState::NoThreads:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    case SeamState::IdleThreads:
        return ::CreateThread(security, stack, IdleThread, param, flags, threadId);
    case SeamState::RealHtmlThread:
        return ::CreateThread(security, stack, worker ? IdleWorker : start, param, flags, threadId);
    case SeamState::NoHtmlThread:
        if (!worker) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return ::CreateThread(security, stack, IdleWorker, param, flags, threadId);
    case SeamState::LateHtmlWindow: {
        HANDLE thread = ::CreateThread(security, stack, worker ? IdleWorker : LateWindowHtmlThread, param, flags,
                                       threadId);
        if (thread && !worker) {
            if (g_seam.htmlThread) CloseHandle(g_seam.htmlThread);
            DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &g_seam.htmlThread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
        }
        return thread;
    }
    case SeamState::StuckWorker:
        return ::CreateThread(security, stack, worker ? StuckWorkerThread : IdleThread, param, flags, threadId);
    default:
        return ::CreateThread(security, stack, start, param, flags, threadId);
    }
}

// The misstep a test asked for, when this is its call.
void Misbehave(RoadCall call) {
    Misstep& m = g_seam.misstep;
    if (m.call != call || GetCurrentThreadId() == g_seam.testThread) return;
    if (InterlockedIncrement(&m.seen) != m.nth) return;
    if (m.reached) SetEvent(m.reached);
    switch (m.kind) {
    case Misstep::Stall:
        Sleep(m.stallMs);
        break;
    case Misstep::ThrowBadAlloc:
        throw std::bad_alloc();
    case Misstep::ThrowOther:
        throw std::runtime_error("a driver let this through");
    }
}

DWORD WINAPI FakeTick() { return g_seam.tick; }

// The 1-second wait is the completion wait's: the running job's program has
// spooled its print job by then.
void SpoolAtCompletionWait(DWORD ms) {
    if (ms != 1000 || !g_seam.engine) return;
    std::lock_guard<std::mutex> hold(g_spoolerLock);
    FakeSpooler& spooler = g_seam.spooler;
    const LONG job = g_seam.engine->currentJob.nJobId;
    if (!spooler.spoolEachJob ||
        std::find(spooler.spooledFor.begin(), spooler.spooledFor.end(), job) != spooler.spooledFor.end())
        return;
    spooler.spooledFor.push_back(job);
    spooler.jobIds.push_back(SpooledId(job));
}

void PauseHost(HostPause::Point point) {
    HostPause& pause = g_seam.hostPause;
    if (pause.point != point || GetCurrentThreadId() != pause.thread) return;
    pause.point = HostPause::Nowhere;
    SetEvent(pause.reached);
    WaitForSingleObject(pause.resume, 30000);
}

void SpyCancelSignalled() { PauseHost(HostPause::AfterTheCancel); }

void SpyJobEnded() {
    if (!g_seam.holdAtJobEnd) return;
    g_seam.holdAtJobEnd = false;
    SetEvent(g_seam.jobEnd);
    for (DWORD start = GetTickCount(); !g_seam.engine->bExit && GetTickCount() - start < 10000;) Sleep(5);
}

DWORD WINAPI FakeWait(HANDLE handle, DWORD ms) {
    Misbehave(TimedWaitCall);
    SpoolAtCompletionWait(ms);
    ++g_seam.waits;
    if (g_seam.cancelAfterWaits >= 0 && g_seam.waits >= g_seam.cancelAfterWaits && g_seam.cancelEvent)
        SetEvent(g_seam.cancelEvent);
    g_seam.tick += ms;
    return WaitForSingleObject(handle, 0);
}

DWORD WINAPI SpyWait(HANDLE handle, DWORD ms) {
    Misbehave(TimedWaitCall);
    SpoolAtCompletionWait(ms);
    if (g_seam.hostPause.holdWorkerWaits) WaitForSingleObject(g_seam.hostPause.reached, 30000);
    return WaitForSingleObject(handle, ms);
}

BOOL WINAPI SpyOpenPrinter(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    Misbehave(OpenPrinterCall);
    return OpenPrinterW(name, printer, defaults);
}

BOOL WINAPI SpyClosePrinter(HANDLE printer) {
    Misbehave(ClosePrinterCall);
    return ClosePrinter(printer);
}

BOOL SpyGetDefault(LPWSTR buffer, LPDWORD size, BOOL* ok) {
    if (g_seam.noDefaultPrinter) {
        if (ok) *ok = FALSE;
        return FALSE;
    }
    return DPGetDefaultPrinter(buffer, size, ok);
}

BOOL SpySetDefault(LPCWSTR name, BOOL* ok) {
    g_seam.defaultsSet.push_back(name ? name : L"<null>");
    if (g_seam.setDefaultFailures > 0) {
        --g_seam.setDefaultFailures;
        if (ok) *ok = FALSE;
        SetLastError(g_seam.setDefaultError);
        return FALSE;
    }
    BOOL result = DPSetDefaultPrinter(name, ok);
    if (result && g_seam.cancelOnceNivoIsDefault && name && std::wcscmp(name, L"NivoPrinter") == 0)
        SetEvent(g_seam.cancelEvent);
    return result;
}

void SpyWorkerWoke() {
    DWORD pause = g_seam.wokePauseMs;
    if (!pause) return;
    g_seam.wokePauseMs = 0;
    SetEvent(g_seam.woke);
    Sleep(pause);
}

BOOL WINAPI FakeEnumJobs(HANDLE, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed,
                         LPDWORD returned) {
    Misbehave(EnumJobsCall);
    PauseHost(HostPause::InEnumJobs);
    std::lock_guard<std::mutex> hold(g_spoolerLock);
    ++g_seam.spooler.enumCalls;
    *returned = 0;
    *needed = 0;
    if (level != 1 || first != 0 || count != 1) return FALSE;
    if (g_seam.spooler.jobIds.empty() || g_seam.spooler.enumCalls <= g_seam.spooler.emptyForCalls) return TRUE;
    *needed = sizeof(JOB_INFO_1W);
    if (bytes < sizeof(JOB_INFO_1W)) return FALSE;
    auto* job = reinterpret_cast<JOB_INFO_1W*>(buffer);
    *job = JOB_INFO_1W{};
    job->JobId = g_seam.spooler.jobIds.front();
    *returned = 1;
    return TRUE;
}

BOOL WINAPI FakeSetJob(HANDLE, DWORD id, DWORD level, LPBYTE record, DWORD command) {
    Misbehave(SetJobCall);
    std::lock_guard<std::mutex> hold(g_spoolerLock);
    if (command == JOB_CONTROL_DELETE && level == 1 && record &&
        reinterpret_cast<JOB_INFO_1W*>(record)->JobId == id) {
        g_seam.spooler.deleted.push_back(id);
        for (auto it = g_seam.spooler.jobIds.begin(); it != g_seam.spooler.jobIds.end(); ++it)
            if (*it == id) {
                g_seam.spooler.jobIds.erase(it);
                break;
            }
    }
    return TRUE;
}

}  // namespace

void EngineFixture::SetUp() {
    saved = g_roadSeams;
    g_seam = SeamState();
    g_seam.testThread = GetCurrentThreadId();
    g_seam.stuck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.woke = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.misstep.reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.hostPause.reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.hostPause.resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.jobEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.htmlStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_seam.htmlGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_roadSeams.createThread = FakeCreateThread;
    g_roadSeams.openPrinter = SpyOpenPrinter;
    g_roadSeams.closePrinter = SpyClosePrinter;
    g_roadSeams.waitTimed = SpyWait;
    g_roadSeams.getDefaultPrinter = SpyGetDefault;
    g_roadSeams.setDefaultPrinter = SpySetDefault;
    g_roadSeams.workerWoke = SpyWorkerWoke;
    g_roadSeams.jobEnded = SpyJobEnded;
    g_roadSeams.cancelSignalled = SpyCancelSignalled;
    if (g_hPrintEvent == INVALID_HANDLE_VALUE || !g_hPrintEvent)
        g_hPrintEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    savedLog = g_pFrameLog;
    g_pFrameLog = &log;
    engine.reset(new CDocToPic());
    g_seam.cancelEvent = engine->hCancel.get();
    g_seam.engine = engine.get();
}

void EngineFixture::TearDown() {
    g_seam.misstep.call = NoCall;
    g_seam.hostPause.point = HostPause::Nowhere;
    SetEvent(g_seam.hostPause.resume);
    SetEvent(g_seam.htmlGo);
    engine->StopThreads();
    engine->ClearAll();
    engine.reset();
    g_pFrameLog = savedLog;
    g_roadSeams = saved;
    CloseHandle(g_seam.stuck);
    CloseHandle(g_seam.woke);
    CloseHandle(g_seam.misstep.reached);
    CloseHandle(g_seam.hostPause.reached);
    CloseHandle(g_seam.hostPause.resume);
    CloseHandle(g_seam.jobEnd);
    CloseHandle(g_seam.htmlStarted);
    CloseHandle(g_seam.htmlGo);
    if (g_seam.htmlThread) CloseHandle(g_seam.htmlThread);
    g_seam.engine = nullptr;
    // The print lock is free again for the next test.
    SetEvent(g_hPrintEvent);
}

void EngineFixture::UseFakeSpooler() {
    g_roadSeams.enumJobs = FakeEnumJobs;
    g_roadSeams.setJob = FakeSetJob;
}

FakeSpooler EngineFixture::Spooler() const {
    std::lock_guard<std::mutex> hold(g_spoolerLock);
    return g_seam.spooler;
}

void EngineFixture::UseFakeClock() {
    g_roadSeams.tickCount = FakeTick;
    g_roadSeams.waitTimed = FakeWait;
}

}  // namespace enginetest

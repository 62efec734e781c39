// The private engine and its seams for the engine's unit tests.
#include "EngineFixture.h"

#include <winspool.h>

namespace enginetest {

// Swaps the engine's thread creation, clock, timed wait and print spooler for functions driven by
// one global state, and builds a new engine on top of them for each test. SetUp resets that state
// and installs the thread seam alone; a test adds the clock or the spooler by calling UseFakeClock
// or UseFakeSpooler after it. Tests steer the fakes through g_seam and read their counters back
// from it. TearDown stops and destroys the engine while the fakes are still in place, and only
// then puts the saved seam table back.
SeamState g_seam;

namespace {

DWORD WINAPI IdleThread(LPVOID param) {
    // Stands in for both threads: the HTML thread's readiness is all
    // EnsureThreads waits for; the worker never takes a job.
    SetEvent(static_cast<CDocToPic*>(param)->hHtmlReady);
    return 0;
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                               LPVOID param, DWORD flags, LPDWORD threadId) {
    if (start == &CDocToPic::PrintThread)
        InterlockedIncrement(&g_seam.workerCreations);
    else
        InterlockedIncrement(&g_seam.htmlCreations);
    // The pause falls after the count but before the thread exists, so a second request has time
    // to get this far and be counted if nothing in the engine holds it back.
    if (g_seam.creationDelayMs) Sleep(g_seam.creationDelayMs);
    switch (g_seam.threads) {
    case SeamState::NoThreads:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    case SeamState::IdleThreads:
        return ::CreateThread(security, stack, IdleThread, param, flags, threadId);
    default:
        return ::CreateThread(security, stack, start, param, flags, threadId);
    }
}

DWORD WINAPI FakeTick() { return g_seam.tick; }

DWORD WINAPI FakeWait(HANDLE handle, DWORD ms) {
    ++g_seam.waits;
    // The cancel event is set before the poll below, so a wait on that very event returns
    // signalled in the same call. With cancelAfterWaits at 5, the fifth wait is the one that sees
    // it.
    if (g_seam.cancelAfterWaits >= 0 && g_seam.waits >= g_seam.cancelAfterWaits && g_seam.cancelEvent)
        SetEvent(g_seam.cancelEvent);
    g_seam.tick += ms;
    return WaitForSingleObject(handle, 0);
}

BOOL WINAPI FakeEnumJobs(HANDLE, DWORD first, DWORD count, DWORD level, LPBYTE buffer, DWORD bytes, LPDWORD needed,
                         LPDWORD returned) {
    ++g_seam.spooler.enumCalls;
    *returned = 0;
    *needed = 0;
    if (level != 1 || first != 0 || count != 1) return FALSE;
    if (g_seam.spooler.jobIds.empty()) return TRUE;
    *needed = sizeof(JOB_INFO_1W);
    if (bytes < sizeof(JOB_INFO_1W)) return FALSE;
    auto* job = reinterpret_cast<JOB_INFO_1W*>(buffer);
    *job = JOB_INFO_1W{};
    job->JobId = g_seam.spooler.jobIds.front();
    *returned = 1;
    return TRUE;
}

BOOL WINAPI FakeSetJob(HANDLE, DWORD id, DWORD level, LPBYTE record, DWORD command) {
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
    g_roadSeams.createThread = FakeCreateThread;
    // Created auto-reset and signalled, which means the print lock starts out free.
    if (g_hPrintEvent == INVALID_HANDLE_VALUE || !g_hPrintEvent)
        g_hPrintEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    savedLog = g_pFrameLog;
    g_pFrameLog = &log;
    engine.reset(new CDocToPic());
    g_seam.cancelEvent = engine->hCancel;
}

void EngineFixture::TearDown() {
    engine->StopThreads();
    engine->ClearAll();
    engine.reset();
    g_pFrameLog = savedLog;
    g_roadSeams = saved;
    // The print lock is free again for the next test.
    SetEvent(g_hPrintEvent);
}

void EngineFixture::UseFakeSpooler() {
    g_roadSeams.enumJobs = FakeEnumJobs;
    g_roadSeams.setJob = FakeSetJob;
}

void EngineFixture::UseFakeClock() {
    g_roadSeams.tickCount = FakeTick;
    g_roadSeams.waitTimed = FakeWait;
}

}  // namespace enginetest

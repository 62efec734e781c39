// The few system calls of the printer road that tests replace: the spooler's
// printer and job functions (a test gives them a queue with jobs, or makes
// one of them stall), the default-printer pair, the tick count, the timed
// waits on the cancel event, thread creation, and the points in the worker's
// loop and in a cancel where a test can hold the thread. The module itself
// never changes them; they start out as the system's own.
#pragma once
#include <windows.h>
#include <winspool.h>

#include "classlib/Owners.h"

struct RoadSeams {
    BOOL(WINAPI* openPrinter)(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
    BOOL(WINAPI* closePrinter)(HANDLE printer);
    BOOL(WINAPI* enumJobs)(HANDLE printer, DWORD firstJob, DWORD noJobs, DWORD level, LPBYTE buffer, DWORD bytes,
                           LPDWORD needed, LPDWORD returned);
    BOOL(WINAPI* setJob)(HANDLE printer, DWORD jobId, DWORD level, LPBYTE record, DWORD command);
    BOOL (*getDefaultPrinter)(LPWSTR buffer, LPDWORD size, BOOL* ok);
    BOOL (*setDefaultPrinter)(LPCWSTR name, BOOL* ok);
    DWORD(WINAPI* tickCount)();
    // A timed wait on one handle (the cancel event): the 1-second completion
    // poll and the 2-second queue poll.
    DWORD(WINAPI* waitTimed)(HANDLE handle, DWORD milliseconds);
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                 LPVOID param, DWORD flags, LPDWORD threadId);
    // Runs on the worker each time it has woken, before it looks at the exit
    // flag and the queue; nothing by default.
    void (*workerWoke)();
    // Runs on the worker after each job, once the job's id is cleared, before
    // it looks at the exit flag and the queue again; nothing by default.
    void (*jobEnded)();
    // Runs on the host thread that cancels the running job, once the cancel
    // is set and the engine's lock let go, before it removes the job's print
    // job; nothing by default.
    void (*cancelSignalled)();
};

extern RoadSeams g_roadSeams;
// A printer opened through the seam, closed through it once.
struct SeamClosePrinterCall {
    void operator()(HANDLE printer) const noexcept { g_roadSeams.closePrinter(printer); }
};
using unique_seam_printer = owners::unique_any<HANDLE, SeamClosePrinterCall, owners::NullValue<HANDLE>>;

// The system's own functions, for a test to put back.
RoadSeams RealRoadSeams();

// The few system calls of the printer road that tests replace: the spooler's
// job functions (a test gives them a queue with jobs), the tick count, the
// timed waits on the cancel event and thread creation. The module itself
// never changes them; they start out as the system's own.
#pragma once
#include <windows.h>

struct RoadSeams {
    BOOL(WINAPI* enumJobs)(HANDLE printer, DWORD firstJob, DWORD noJobs, DWORD level, LPBYTE buffer, DWORD bytes,
                           LPDWORD needed, LPDWORD returned);
    BOOL(WINAPI* setJob)(HANDLE printer, DWORD jobId, DWORD level, LPBYTE record, DWORD command);
    DWORD(WINAPI* tickCount)();
    // A timed wait on one handle (the cancel event): the 1-second completion
    // poll and the 2-second queue poll.
    DWORD(WINAPI* waitTimed)(HANDLE handle, DWORD milliseconds);
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                 LPVOID param, DWORD flags, LPDWORD threadId);
};

extern RoadSeams g_roadSeams;
// The system's own functions, for a test to put back.
RoadSeams RealRoadSeams();

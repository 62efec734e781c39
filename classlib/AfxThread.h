// Our own small worker-thread object: a thread created suspended, resumed by
// its owner, and kept (with its handle) until the owner deletes it.
#pragma once
#include <windows.h>

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    // Closes the handle; the thread itself is not waited for or ended.
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread (CREATE_SUSPENDED in flags keeps it waiting for
    // ResumeThread). FALSE when the system could not make it.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread();
    DWORD SuspendThread();
    BOOL SetThreadPriority(int priority);
    operator HANDLE() const { return m_hThread; }

    // The object is never deleted by the thread's end: its owner deletes it.
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;

private:
    static unsigned __stdcall StartRoutine(void* self);
    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;
};

// Creates and starts a thread object; with CREATE_SUSPENDED the thread waits
// for ResumeThread. Returns NULL (nothing left behind) when it cannot be made.
// The object is the caller's to delete once the thread is no longer needed.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

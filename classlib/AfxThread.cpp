// The worker-thread object: creation through the C runtime (so the runtime's
// per-thread data is set up and freed), resumption, and the owned handle.
#include "classlib/AfxThread.h"

#include <process.h>

#include <new>

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

unsigned __stdcall CWinThread::StartRoutine(void* self) {
    // A thread start is a system frame: nothing may unwind past it.
    try {
        auto* thread = static_cast<CWinThread*>(self);
        return thread->m_pfnThreadProc(thread->m_pThreadParams);
    } catch (...) {
        return static_cast<unsigned>(-1);
    }
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    if (m_hThread) return FALSE;
    unsigned id = 0;
    uintptr_t h = _beginthreadex(security, stackSize, &CWinThread::StartRoutine, this, createFlags, &id);
    if (!h) return FALSE;
    m_hThread = reinterpret_cast<HANDLE>(h);
    m_nThreadID = id;
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
    auto* thread = new (std::nothrow) CWinThread(proc, param);
    if (!thread) return nullptr;
    // Created suspended in any case so the priority is in place before it runs.
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(createFlags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

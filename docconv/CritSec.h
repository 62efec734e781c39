// The engine's locks: an owned Windows critical section and its scoped holder.
#pragma once
#include <windows.h>

class CritSec {
public:
    CritSec() { InitializeCriticalSection(&m_cs); }
    ~CritSec() { DeleteCriticalSection(&m_cs); }
    CritSec(const CritSec&) = delete;
    CritSec& operator=(const CritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// Holds the lock from construction to the end of the scope.
class CritSecLock {
public:
    explicit CritSecLock(CritSec* cs) : m_pCs(cs) { m_pCs->Lock(); }
    ~CritSecLock() { m_pCs->Unlock(); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    CritSec* m_pCs;
};

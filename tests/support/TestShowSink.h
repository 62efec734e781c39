// The host's slide-show callback stand-in: counts the end-of-show calls and
// records the thread each one came on.
#pragma once
#include <windows.h>

#include <mutex>
#include <vector>

#include "slideshow/PPtControl.h"

namespace testhost {

class RecordingShowSink : public IPPtControlSink {
public:
    void OnSlideShowEnd() override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_threads.push_back(GetCurrentThreadId());
        if (m_event) SetEvent(m_event);
    }
    size_t Calls() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads.size();
    }
    std::vector<DWORD> Threads() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads;
    }
    // Waits up to timeoutMs for at least `count` calls.
    bool WaitForCalls(size_t count, DWORD timeoutMs) const {
        DWORD start = GetTickCount();
        while (Calls() < count) {
            if (GetTickCount() - start > timeoutMs) return false;
            Sleep(10);
        }
        return true;
    }
    void SetSignal(HANDLE event) { m_event = event; }

private:
    mutable std::mutex m_lock;
    std::vector<DWORD> m_threads;
    HANDLE m_event = nullptr;
};

}  // namespace testhost

// The conversion requests waiting for the print worker, ordered by priority.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "docconv/ConvertTypes.h"

struct JobRecord {
    LONG nJobId = 0;
    std::wstring strInputPath;
    std::wstring strOutputDir;       // always ends with a backslash
    LONG nOutType = OutTypeDefault;  // resolved: OutTypeJpeg, anything else EMF
    ConvertNotify stNotify = {};
    DWORD dwPriority = 0;

    // Back to the state of a new record: id 0, empty texts, zero descriptor.
    void Clear();
};

// Higher priority first, equal priorities in the order pushed. No lock of its
// own: the engine's lock guards every call.
class JobQueue {
public:
    bool Push(LONG jobId, LPCWSTR inputPath, LPCWSTR outputDir, LONG outType, const ConvertNotify* notify,
              DWORD priority);
    // Copies the front record; on an empty queue clears `record` and returns false.
    bool GetFront(JobRecord& record) const;
    void PopFront();
    // Moves the front record into `record` and removes it, without allocating;
    // on an empty queue clears `record` and returns false.
    bool TakeFront(JobRecord& record) noexcept;
    // Removes the first record with the id, counted from the front.
    bool Remove(LONG jobId);
    void Clear();
    size_t Size() const { return m_records.size(); }
    bool Empty() const { return m_records.empty(); }

    // Pushes 1,2,1,2,1,2 and checks the three priority-2 records come first.
    static bool SelfTest();

private:
    // A multimap inserts an equal key after those already present, which is
    // exactly "first come first served among equals", without walking the queue.
    std::multimap<DWORD, JobRecord, std::greater<DWORD>> m_records;
};

// The job queue: highest priority first, first come first served among equals.
#include "docconv/JobQueue.h"

void JobRecord::Clear() {
    nJobId = 0;
    strInputPath.clear();
    strOutputDir.clear();
    nOutType = OutTypeDefault;
    stNotify = ConvertNotify{};
    dwPriority = 0;
}

bool JobQueue::Push(LONG jobId, LPCWSTR inputPath, LPCWSTR outputDir, LONG outType, const ConvertNotify* notify,
                    DWORD priority) {
    JobRecord record;
    record.nJobId = jobId;
    if (inputPath) record.strInputPath = inputPath;
    if (outputDir) record.strOutputDir = outputDir;
    record.nOutType = outType;
    if (notify) record.stNotify = *notify;
    record.dwPriority = priority;
    // Inserted after every record of the same priority, before the first lower one.
    m_records.emplace(priority, std::move(record));
    return true;
}

bool JobQueue::GetFront(JobRecord& record) const {
    if (m_records.empty()) {
        record.Clear();
        return false;
    }
    record = m_records.begin()->second;
    return true;
}

void JobQueue::PopFront() {
    if (!m_records.empty()) m_records.erase(m_records.begin());
}

bool JobQueue::TakeFront(JobRecord& record) noexcept {
    if (m_records.empty()) {
        record.Clear();
        return false;
    }
    record = std::move(m_records.begin()->second);
    m_records.erase(m_records.begin());
    return true;
}

// Walks the records because the map is keyed by priority, not by id. False means that no waiting
// record has the id.
bool JobQueue::Remove(LONG jobId) {
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (it->second.nJobId == jobId) {
            m_records.erase(it);
            return true;
        }
    }
    return false;
}

void JobQueue::Clear() { m_records.clear(); }

bool JobQueue::SelfTest() {
    JobQueue queue;
    const DWORD priorities[] = {1, 2, 1, 2, 1, 2};
    // Ids 1 to 6 get the priorities 1, 2, 1, 2, 1, 2, so the front must yield 2, 4 and 6.
    for (LONG i = 0; i < 6; ++i) queue.Push(i + 1, L"", L"\\", 2, nullptr, priorities[i]);
    const LONG expected[] = {2, 4, 6};
    for (LONG id : expected) {
        JobRecord record;
        if (!queue.GetFront(record) || record.nJobId != id || record.dwPriority != 2) return false;
        queue.PopFront();
    }
    return true;
}

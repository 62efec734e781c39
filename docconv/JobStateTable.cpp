// The job-state table: one locked hash map from job id to state.
#include "docconv/JobStateTable.h"

// Maps job ids to their states, and each public operation takes the table's lock once and looks
// the id up inside it. Add is the one way in, while the setters fail for an unknown id instead of
// creating it. A late update for a removed job therefore cannot bring its entry back. The pointer
// Find returns is good only while the lock is held, since Remove or Clear can destroy the entry.
JobState* JobStateTable::Find(LONG jobId) {
    auto it = m_states.find(jobId);
    return it == m_states.end() ? nullptr : &it->second;
}

const JobState* JobStateTable::Find(LONG jobId) const {
    auto it = m_states.find(jobId);
    return it == m_states.end() ? nullptr : &it->second;
}

bool JobStateTable::Add(LONG jobId, LONG status, LONG percent, LONG pages, const PictureName& picture) {
    // Built whole before it goes in, so that an allocation failure leaves
    // the table as it was.
    JobState state;
    state.nStatus = status;
    state.nPercent = percent;
    state.nPages = pages;
    state.picture = picture;
    CritSecLock lock(&m_cs);
    return m_states.emplace(jobId, std::move(state)).second;
}

bool JobStateTable::Set(LONG jobId, LONG status, LONG percent, LONG pages, const PictureName* picture) {
    CritSecLock lock(&m_cs);
    JobState* state = Find(jobId);
    if (!state) return false;
    state->nStatus = status;
    if (percent != -1) state->nPercent = percent;
    if (pages != -1) state->nPages = pages;
    if (picture) state->picture = *picture;
    return true;
}

bool JobStateTable::SetStatus(LONG jobId, LONG status) {
    CritSecLock lock(&m_cs);
    JobState* state = Find(jobId);
    if (!state) return false;
    state->nStatus = status;
    return true;
}

bool JobStateTable::SetPercent(LONG jobId, LONG percent) {
    CritSecLock lock(&m_cs);
    JobState* state = Find(jobId);
    if (!state) return false;
    state->nPercent = percent;
    return true;
}

bool JobStateTable::SetPages(LONG jobId, LONG pages) {
    CritSecLock lock(&m_cs);
    JobState* state = Find(jobId);
    if (!state) return false;
    state->nPages = pages;
    return true;
}

bool JobStateTable::Get(LONG jobId, LONG* status, LONG* percent, LONG* pages, PictureName* picture) const {
    CritSecLock lock(&m_cs);
    const JobState* state = Find(jobId);
    if (!state) return false;
    if (status) *status = state->nStatus;
    if (percent) *percent = state->nPercent;
    if (pages) *pages = state->nPages;
    if (picture) *picture = state->picture;
    return true;
}

std::optional<PictureName> JobStateTable::GetPicture(LONG jobId) const {
    CritSecLock lock(&m_cs);
    const JobState* state = Find(jobId);
    if (!state) return std::nullopt;
    return state->picture;
}

void JobStateTable::Remove(LONG jobId) {
    CritSecLock lock(&m_cs);
    m_states.erase(jobId);
}

void JobStateTable::Clear() {
    CritSecLock lock(&m_cs);
    m_states.clear();
}

size_t JobStateTable::Size() const {
    CritSecLock lock(&m_cs);
    return m_states.size();
}

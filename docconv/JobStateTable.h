// The state of every job the host may still ask about, keyed by job id.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "docconv/CritSec.h"
#include "docconv/PictureName.h"

struct JobState {
    LONG nStatus = 0;   // a ConvertStatus code
    LONG nPercent = 0;  // 0, 50 or 100
    LONG nPages = 0;
    PictureName picture;
};

// Every public operation holds the table's own lock for its whole run; the
// table's lock is always taken after the engine's, never before.
class JobStateTable {
public:
    // False when the id has a record already. Throws std::bad_alloc with the
    // table unchanged when memory runs out.
    bool Add(LONG jobId, LONG status, LONG percent, LONG pages, const PictureName& picture);
    // -1 for percent or pages keeps the stored value; a NULL picture keeps the name.
    bool Set(LONG jobId, LONG status, LONG percent, LONG pages, const PictureName* picture);
    bool SetStatus(LONG jobId, LONG status);
    bool SetPercent(LONG jobId, LONG percent);
    bool SetPages(LONG jobId, LONG pages);
    // Writes each output that is given; nothing at all for an unknown id.
    bool Get(LONG jobId, LONG* status, LONG* percent, LONG* pages, PictureName* picture) const;
    // A copy taken under the lock: a concurrent Remove, Clear or renaming Set
    // cannot pull the text from under the caller.
    std::optional<PictureName> GetPicture(LONG jobId) const;
    void Remove(LONG jobId);
    void Clear();
    size_t Size() const;

private:
    // Lookup without locking, for use inside the operations above.
    JobState* Find(LONG jobId);
    const JobState* Find(LONG jobId) const;

    mutable CritSec m_cs;
    std::unordered_map<LONG, JobState> m_states;
};

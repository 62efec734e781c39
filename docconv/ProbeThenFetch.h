// The probe-then-fetch calls of the spooler and the service manager: the size
// that the probe reports can grow before the fetch (a printer's record changes
// with its jobs, comment or port while we ask), so a fetch that finds its
// buffer too small is made again with the size it reports.
#pragma once
#include <windows.h>

enum class FetchResult { Fetched, NoSize, NoMemory, Failed };

// How many fetches follow the probe before a record that keeps growing is
// given up.
const int kFetchAttempts = 4;

// fetch(buffer, bytes, &needed) is the call, answering nonzero on success;
// allocate(bytes) gives a buffer of that size that the caller owns (the
// previous one freed), or NULL. The probe passes no buffer; a probe that
// reports no size is NoSize. On Failed the last error is the fetch's own.
template <typename Allocate, typename Fetch>
FetchResult ProbeThenFetch(Allocate&& allocate, Fetch&& fetch) {
    DWORD needed = 0;
    fetch(static_cast<BYTE*>(nullptr), 0, &needed);
    if (needed == 0) return FetchResult::NoSize;
    for (int attempt = 1;; ++attempt) {
        const DWORD bytes = needed;
        BYTE* buffer = allocate(bytes);
        if (!buffer) return FetchResult::NoMemory;
        if (fetch(buffer, bytes, &needed)) return FetchResult::Fetched;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= bytes || attempt == kFetchAttempts)
            return FetchResult::Failed;
    }
}

// The probe-then-fetch helper against a record whose size changes between
// the calls, as a printer's or a service's does while we ask.
#include <gtest/gtest.h>

#include <vector>

#include "docconv/ProbeThenFetch.h"

namespace {

// A record whose size, per call, is sizes[call] (the last one repeats); a
// call with room enough succeeds, else it fails with ERROR_INSUFFICIENT_BUFFER.
struct GrowingRecord {
    std::vector<DWORD> sizes;
    int calls = 0;
    BOOL operator()(BYTE* buffer, DWORD bytes, DWORD* needed) {
        // The index stops at the last entry: with {64, 96} calls 0, 1 and 2 see 64, 96 and 96, so
        // a record that stops growing can be caught up with.
        DWORD size = sizes[calls < static_cast<int>(sizes.size()) ? calls : sizes.size() - 1];
        ++calls;
        *needed = size;
        // A null buffer fails even when the size is 0, so a probe always ends in FALSE and reports
        // its answer through needed alone.
        if (buffer && bytes >= size) return TRUE;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
};

TEST(ProbeThenFetch, FetchesWithTheSizeTheRecordHasNow) {
    struct Case {
        const char* name;
        std::vector<DWORD> sizes;
        FetchResult result;
        int calls;  // the probe included
        DWORD lastBuffer;
    };
    // In "grew twice" the probe says 64, a fetch with 64 meets 96, one with 96 meets 128, and one
    // with 128 succeeds: 4 calls. The seven sizes of "keeps growing" outrun at most six fetches; a
    // larger kFetchAttempts needs a longer list, or the repeated 256 would let a fetch succeed.
    const Case cases[] = {
        {"unchanged", {64}, FetchResult::Fetched, 2, 64},
        {"grew once", {64, 96}, FetchResult::Fetched, 3, 96},
        {"grew twice", {64, 96, 128}, FetchResult::Fetched, 4, 128},
        {"keeps growing: given up", {64, 96, 128, 160, 192, 224, 256}, FetchResult::Failed, 1 + kFetchAttempts, 0},
        {"nothing to fetch", {0}, FetchResult::NoSize, 1, 0},
    };
    for (const Case& c : cases) {
        GrowingRecord record{c.sizes};
        std::vector<BYTE> storage;
        FetchResult result = ProbeThenFetch(
            [&](DWORD bytes) {
                // Each request resizes the storage, so its final size is the size last asked for,
                // which the lastBuffer check relies on.
                storage.assign(bytes, 0);
                return storage.data();
            },
            record);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.calls, record.calls) << c.name;
        if (c.result == FetchResult::Fetched) {
            EXPECT_EQ(c.lastBuffer, storage.size()) << c.name;
        }
        if (c.result == FetchResult::Failed) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError()) << c.name;
        }
    }
}

TEST(ProbeThenFetch, AnotherFailureIsNotRetried) {
    int calls = 0;
    BYTE slot[16];
    FetchResult result = ProbeThenFetch([&](DWORD) { return slot; },
                                        [&](BYTE* buffer, DWORD, DWORD* needed) -> BOOL {
                                            ++calls;
                                            *needed = 16;
                                            // The null buffer marks the probe. The slot holds the
                                            // 16 bytes reported, so the refused fetch has nothing
                                            // to do with size.
                                            SetLastError(buffer ? ERROR_ACCESS_DENIED : ERROR_INSUFFICIENT_BUFFER);
                                            return FALSE;
                                        });
    EXPECT_EQ(FetchResult::Failed, result);
    EXPECT_EQ(2, calls);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError()) << "the fetch's own error";
}

TEST(ProbeThenFetch, NoMemoryStopsBeforeTheFetch) {
    int calls = 0;
    // The cast makes the lambda return BYTE*; a bare nullptr would make its return type nullptr_t.
    FetchResult result = ProbeThenFetch([](DWORD) { return static_cast<BYTE*>(nullptr); },
                                        [&](BYTE*, DWORD, DWORD* needed) -> BOOL {
                                            ++calls;
                                            *needed = 16;
                                            return FALSE;
                                        });
    EXPECT_EQ(FetchResult::NoMemory, result);
    // The one call is the probe; the null storage must end the helper before a second.
    EXPECT_EQ(1, calls);
}

}  // namespace

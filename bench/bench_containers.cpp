// Benchmark, run by hand: the job queue and the job-state table beside the
// standard containers doing the same work. Prints each figure and its ratio to
// the baseline measured in the same run, and checks the taking order.
//   wine bench_containers.exe [COUNT]   (default 100000)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_map>

#include "docconv/JobQueue.h"
#include "docconv/JobStateTable.h"

namespace {

// Times the job queue against a multimap and the state table against a locked unordered_map, each
// pair doing like work in one thread. main runs the queue with equal and then mixed priorities, at
// a tenth of the count and at the full count, to show how the cost per job grows. The taking order
// is checked inside the timed queue run and alone decides the exit code; the timings are only
// printed.
double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// The product wraps modulo 2^32 and the remainder gives 0 to 6, scattered but the same in every
// run: i = 0, 1, 2, 3 give 0, 5, 6, 4. Equal mode uses 3 throughout.
DWORD Priority(int i, bool mixed) { return mixed ? static_cast<DWORD>((i * 2654435761u) % 7) : 3; }

// Pushes `count` jobs, then takes them all; false when the order breaks.
bool RunQueue(int count, bool mixed, double* seconds) {
    JobQueue queue;
    ConvertNotify notify = {};
    double start = Now();
    for (int i = 0; i < count; ++i) queue.Push(i + 1, L"C:\\in\\doc.nvt", L"C:\\out\\", 0, &notify, Priority(i, mixed));
    JobRecord record;
    // The highest DWORD, so the first record taken can never count as out of order.
    DWORD lastPriority = 0xFFFFFFFF;
    LONG lastId = 0;
    bool ordered = true;
    while (queue.GetFront(record)) {
        // Priorities may not rise, and within one priority the IDs may not fall, as they were
        // pushed in rising order. Jobs 1, 2, 3 with priorities 0, 5, 6 must therefore come out as
        // 3, 2, 1.
        if (record.dwPriority > lastPriority || (record.dwPriority == lastPriority && record.nJobId < lastId))
            ordered = false;
        lastPriority = record.dwPriority;
        lastId = record.nJobId;
        queue.PopFront();
    }
    *seconds = Now() - start;
    return ordered;
}

double RunMultimap(int count, bool mixed) {
    // std::greater puts the highest priority at begin(), and equal keys keep their insertion
    // order, so this baseline takes jobs in the order RunQueue checks for.
    std::multimap<DWORD, JobRecord, std::greater<DWORD>> queue;
    ConvertNotify notify = {};
    double start = Now();
    for (int i = 0; i < count; ++i) {
        JobRecord record;
        record.nJobId = i + 1;
        record.strInputPath = L"C:\\in\\doc.nvt";
        record.strOutputDir = L"C:\\out\\";
        record.stNotify = notify;
        record.dwPriority = Priority(i, mixed);
        queue.emplace(record.dwPriority, std::move(record));
    }
    JobRecord out;
    while (!queue.empty()) {
        // Copied out first, because erase destroys the record.
        out = queue.begin()->second;
        queue.erase(queue.begin());
    }
    return Now() - start;
}

double RunTable(int count) {
    JobStateTable table;
    double start = Now();
    LONG status = 0;
    for (int i = 0; i < count; ++i) table.Add(i + 1, 2, 0, 0, PictureName{L"C:\\out\\", L"73", L"jpg"});
    for (int i = 0; i < count; ++i) table.Get(i + 1, &status, nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i) table.Remove(i + 1);
    return Now() - start;
}

double RunUnorderedMap(int count) {
    std::unordered_map<LONG, JobState> table;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    double start = Now();
    volatile LONG status = 0;
    for (int i = 0; i < count; ++i) {
        EnterCriticalSection(&cs);
        JobState& s = table[i + 1];
        s.nStatus = 2;
        s.picture = PictureName{L"C:\\out\\", L"73", L"jpg"};
        LeaveCriticalSection(&cs);
    }
    for (int i = 0; i < count; ++i) {
        EnterCriticalSection(&cs);
        status = table.find(i + 1)->second.nStatus;
        LeaveCriticalSection(&cs);
    }
    for (int i = 0; i < count; ++i) {
        EnterCriticalSection(&cs);
        table.erase(i + 1);
        LeaveCriticalSection(&cs);
    }
    double elapsed = Now() - start;
    DeleteCriticalSection(&cs);
    (void)status;
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    bool ok = true;
    for (bool mixed : {false, true}) {
        double small = 0, large = 0;
        // RunQueue stands before && so that it still runs, and fills in its time, after an earlier
        // order failure.
        ok = RunQueue(count / 10, mixed, &small) && ok;
        ok = RunQueue(count, mixed, &large) && ok;
        double base = RunMultimap(count, mixed);
        // The last ratio divides the two costs per job: 0.5 s for 100000 jobs and 0.05 s for 10000
        // are both 5 µs each, giving 1. Quadratic growth would give about 10.
        printf("JobQueue %s priorities: %d jobs %.3f s, multimap %.3f s, ratio %.2f; "
               "cost per job at %d vs %d jobs: ratio %.2f (1 = linear)\n",
               mixed ? "mixed" : "equal", count, large, base, large / base, count, count / 10,
               (large / count) / (small / (count / 10)));
    }
    double table = RunTable(count);
    double map = RunUnorderedMap(count);
    printf("JobStateTable %d Add+Get+Remove: %.3f s, unordered_map under a lock %.3f s, ratio %.2f\n", count, table,
           map, table / map);
    printf("taking order %s\n", ok ? "held" : "BROKEN");
    return ok ? 0 : 1;
}

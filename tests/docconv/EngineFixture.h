// A private engine with its seams: a controllable tick count and timed wait,
// thread creation that can fail or start do-nothing threads, a spooler queue
// held in memory, a default printer that can be missing or refuse a change,
// calls of the worker that stall or throw, and the host log bound to a
// recording log.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestHost.h"
#include "docconv/DocToPic.h"
#include "docconv/RoadSeams.h"
#include "frame/HostLog.h"
#include "frame/WDocConApp.h"

namespace enginetest {

struct FakeSpooler {
    std::vector<DWORD> jobIds;           // the printer's queue, front first
    std::vector<DWORD> deleted;          // ids passed to SetJob with JOB_CONTROL_DELETE
    int enumCalls = 0;
    int emptyForCalls = 0;               // the first this many EnumJobs calls find no job
    // Each job's program spools one print job, SpooledId(job id), which the
    // queue holds from the job's completion wait on.
    bool spoolEachJob = false;
    std::vector<LONG> spooledFor;        // the jobs whose print job was spooled
};
inline DWORD SpooledId(LONG jobId) { return 100 + static_cast<DWORD>(jobId); }

// A host thread held at one point of a cancel (see the cancelSignalled seam),
// until the test lets it go on (30 seconds at most).
struct HostPause {
    enum Point { Nowhere, AfterTheCancel, InEnumJobs } point = Nowhere;
    DWORD thread = 0;         // the thread that pauses; it sets this itself
    HANDLE reached = nullptr; // set when it pauses
    HANDLE resume = nullptr;
    // The worker's timed waits return only once the host has paused, so a
    // job that the host cancels ends only then.
    bool holdWorkerWaits = false;
};

// The calls of the road that a test can make misbehave.
enum RoadCall { NoCall, OpenPrinterCall, EnumJobsCall, SetJobCall, ClosePrinterCall, TimedWaitCall };

// The nth call (counted from 1) of `call` made on any thread but the test's
// own stalls for stallMs or throws.
struct Misstep {
    RoadCall call = NoCall;
    int nth = 1;
    enum Kind { Stall, ThrowBadAlloc, ThrowOther } kind = Stall;
    DWORD stallMs = 0;
    LONG seen = 0;
    HANDLE reached = nullptr;  // set when the misstep happens
};

struct SeamState {
    DWORD tick = 1000;
    int waits = 0;
    int cancelAfterWaits = -1;  // set hCancel when this many timed waits have run
    HANDLE cancelEvent = nullptr;
    enum ThreadMode {
        RealThreads,
        IdleThreads,
        NoThreads,
        RealHtmlThread,  // the real HTML thread, a do-nothing worker
        StuckWorker,     // a worker that never ends (see stuckHoldsPrintLock)
        NoHtmlThread,    // the HTML thread cannot start, a do-nothing worker
        LateHtmlWindow,  // the real HTML thread, which makes its window only on htmlGo; a do-nothing worker
    } threads = IdleThreads;
    HANDLE htmlStarted = nullptr;  // set by a LateHtmlWindow thread as it starts
    HANDLE htmlGo = nullptr;
    HANDLE htmlThread = nullptr;   // a copy of the last HTML thread's handle (LateHtmlWindow)
    LONG workerCreations = 0;
    LONG htmlCreations = 0;
    DWORD creationDelayMs = 0;
    FakeSpooler spooler;
    Misstep misstep;
    DWORD testThread = 0;
    // The stuck worker takes the print lock first, as a job does.
    bool stuckHoldsPrintLock = false;
    HANDLE stuck = nullptr;  // set once the stuck worker is in place
    // The worker's pause when it has woken (once), and the event it sets then.
    DWORD wokePauseMs = 0;
    HANDLE woke = nullptr;
    // The default printer: none found, and how many of the calls that set
    // it fail (with setDefaultError as the last error).
    bool noDefaultPrinter = false;
    int setDefaultFailures = 0;
    DWORD setDefaultError = 0;
    std::vector<std::wstring> defaultsSet;  // every name the road asked to make the default
    bool cancelOnceNivoIsDefault = false;   // sets the cancel event once NivoPrinter was made the default
    HostPause hostPause;
    // Once, at the end of a job: the worker sets jobEnd and stays until the
    // exit flag is set (10 seconds at most).
    bool holdAtJobEnd = false;
    HANDLE jobEnd = nullptr;
    CDocToPic* engine = nullptr;
};

extern SeamState g_seam;

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the in-memory spooler and the fake clock.
    void UseFakeSpooler();
    void UseFakeClock();
    // The in-memory spooler as it is now, read under its lock.
    FakeSpooler Spooler() const;
    std::vector<std::wstring> Lines() const { return log.Lines(); }

    testhost::RecordingLog log;
    std::unique_ptr<CDocToPic> engine;
    RoadSeams saved;
    IFrameLog* savedLog = nullptr;
};

}  // namespace enginetest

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
    } threads = IdleThreads;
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
};

extern SeamState g_seam;

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the in-memory spooler and the fake clock.
    void UseFakeSpooler();
    void UseFakeClock();
    std::vector<std::wstring> Lines() const { return log.Lines(); }

    testhost::RecordingLog log;
    std::unique_ptr<CDocToPic> engine;
    RoadSeams saved;
    IFrameLog* savedLog = nullptr;
};

}  // namespace enginetest

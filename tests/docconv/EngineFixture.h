// A private engine with its seams: a controllable tick count and timed wait,
// thread creation that can fail or start do-nothing threads, a spooler queue
// held in memory, and the host log bound to a recording log.
#pragma once
#include <gtest/gtest.h>

#include <memory>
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
};

struct SeamState {
    DWORD tick = 1000;
    int waits = 0;
    int cancelAfterWaits = -1;  // set hCancel when this many timed waits have run
    HANDLE cancelEvent = nullptr;
    enum ThreadMode { RealThreads, IdleThreads, NoThreads } threads = IdleThreads;
    LONG workerCreations = 0;
    LONG htmlCreations = 0;
    DWORD creationDelayMs = 0;
    FakeSpooler spooler;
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

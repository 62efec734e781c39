// The host log binding, the one way lines are written, and the framework's
// host-service helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TestHost.h"
#include "frame/HostLog.h"

using testhost::TestHost;

namespace {

// Each test on this fixture starts and ends with the process-wide pointer g_pFrameLog null.
// FrameInitHostLog obtains a log from the host's service and stores it there, FRAME_LOG writes
// through it, and FrameTermHostLog releases it and sets the pointer back to null. Hosts are local
// variables, so a binding left in place would point into a dead one. The service helpers further
// down run against ServiceHost, whose journal and reference count show which calls arrived and
// that references balance.
class HostLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(nullptr, g_pFrameLog); }
    // Each test ends its binding itself, while its host still lives.
    void TearDown() override { EXPECT_EQ(nullptr, g_pFrameLog); }
};

TEST_F(HostLog, BindsOnceWithTheModuleNameAndTheLogAddress) {
    TestHost host;
    EXPECT_EQ(S_OK, FrameInitHostLog(&host, L"DocConvert", 3, 2));
    ASSERT_EQ(1u, host.getLogCalls.size());
    EXPECT_EQ(L"DocConvert", host.getLogCalls[0].module);
    EXPECT_EQ(3, host.getLogCalls[0].a);
    EXPECT_EQ(2, host.getLogCalls[0].b);
    EXPECT_EQ(const_cast<IFrameLog**>(&g_pFrameLog), host.getLogCalls[0].out) << "written straight into the global";
    EXPECT_EQ(&host.log, g_pFrameLog);
    EXPECT_EQ(1, host.refs) << "the service is released after GetLog";
    // The log starts with one reference of its own, as the failed bindings below show; GetLog adds
    // the one that FrameTermHostLog gives back.
    EXPECT_EQ(2, host.log.refs) << "the module holds one reference";

    // A second host does not rebind and is not even asked.
    TestHost second;
    // An existing binding counts as success, so S_OK alone does not tell a caller that its own
    // host was used.
    EXPECT_EQ(S_OK, FrameInitHostLog(&second, L"DocConvert", 3, 2));
    EXPECT_EQ(0, second.serviceQueries);
    EXPECT_TRUE(second.getLogCalls.empty());
    EXPECT_EQ(&host.log, g_pFrameLog);
    EXPECT_EQ(1u, host.getLogCalls.size());

    EXPECT_EQ(S_OK, FrameTermHostLog());
    EXPECT_EQ(nullptr, g_pFrameLog);
    EXPECT_EQ(1, host.log.releases);
    EXPECT_EQ(S_OK, FrameTermHostLog()) << "a second shut-down releases nothing";
    EXPECT_EQ(1, host.log.releases);
    EXPECT_EQ(1, host.log.refs);
}

TEST_F(HostLog, FailedBindingsLeaveTheLogUnboundAndReleaseTheService) {
    // The last two numbers tell how far an attempt got. A NULL argument is refused before the host
    // is asked (0, 0), a missing service costs one query with nothing to release (1, 0), and a
    // refusal by GetLog comes after the service was obtained, so that must be released (1, 1).
    struct Case {
        const char* name;
        bool nullHost;
        LPCWSTR module;
        bool offerService;
        HRESULT getLogResult;
        HRESULT expected;
        LONG queries;
        LONG serviceReleases;
    } cases[] = {
        {"NULL host", true, L"DocConvert", true, S_OK, E_FAIL, 0, 0},
        {"NULL module name", false, nullptr, true, S_OK, E_FAIL, 0, 0},
        {"no log service", false, L"DocConvert", false, S_OK, E_NOINTERFACE, 1, 0},
        {"GetLog refuses", false, L"DocConvert", true, E_ACCESSDENIED, E_ACCESSDENIED, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.offerLogService = c.offerService;
        host.getLogResult = c.getLogResult;
        EXPECT_EQ(c.expected, FrameInitHostLog(c.nullHost ? nullptr : &host, c.module, 3, 2));
        EXPECT_EQ(nullptr, g_pFrameLog);
        EXPECT_EQ(c.queries, host.serviceQueries);
        EXPECT_EQ(c.serviceReleases, host.serviceReleases);
        EXPECT_EQ(1, host.refs);
        EXPECT_EQ(1, host.log.refs);
    }
    // The next usable host binds.
    TestHost good;
    EXPECT_EQ(S_OK, FrameInitHostLog(&good, L"DocConvert", 3, 2));
    EXPECT_EQ(&good.log, g_pFrameLog);
    FrameTermHostLog();
}

TEST_F(HostLog, NothingIsWrittenWhileUnbound) {
    TestHost host;
    // Lines written before the binding are dropped for good, not held back for it: of the three
    // writes only the middle one reaches the log, already formatted and with its line break kept.
    FRAME_LOG(L"dropped %s %d\n", L"line", 1);
    ASSERT_EQ(S_OK, FrameInitHostLog(&host, L"DocConvert", 3, 2));
    FRAME_LOG(L"kept %s %d\n", L"line", -2);
    FrameTermHostLog();
    FRAME_LOG(L"dropped after shut-down\n");
    EXPECT_EQ(std::vector<std::wstring>{L"kept line -2\n"}, host.log.Lines());
}

// A host whose GetLog holds on until the test lets it go: a first creation
// caught in the middle of its binding while another one comes.
class PausingHost : public TestHost {
public:
    PausingHost()
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), go(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~PausingHost() {
        CloseHandle(entered);
        CloseHandle(go);
    }
    HRESULT STDMETHODCALLTYPE GetLog(LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog) override {
        SetEvent(entered);
        // Bounded, so that a binding that waits for this one cannot hang the run.
        WaitForSingleObject(go, 5000);
        return TestHost::GetLog(module, a, b, ppLog);
    }
    HANDLE entered, go;
};

DWORD WINAPI BindOnThread(LPVOID host) {
    return static_cast<DWORD>(FrameInitHostLog(static_cast<IUnknown*>(host), L"DocConvert", 3, 2));
}

TEST_F(HostLog, TwoFirstCreationsAtOnceBindOneLog) {
    PausingHost first;
    TestHost second;
    HANDLE thread = CreateThread(nullptr, 0, BindOnThread, static_cast<IUnknown*>(&first), 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.entered, 5000));
    // The first binding is inside the host's GetLog, the log not yet written.
    EXPECT_TRUE(SUCCEEDED(FrameInitHostLog(&second, L"DocConvert", 3, 2)));
    SetEvent(first.go);
    WaitForSingleObject(thread, INFINITE);
    DWORD firstResult = E_FAIL;
    GetExitCodeThread(thread, &firstResult);
    CloseHandle(thread);

    EXPECT_EQ(S_OK, static_cast<HRESULT>(firstResult));
    EXPECT_EQ(&first.log, g_pFrameLog) << "the binding that began first";
    ASSERT_EQ(1u, first.getLogCalls.size());
    EXPECT_EQ(const_cast<IFrameLog**>(&g_pFrameLog), first.getLogCalls[0].out) << "written straight into the global";
    EXPECT_TRUE(second.getLogCalls.empty()) << "no second log is asked for while one is being bound";
    EXPECT_EQ(1, second.log.refs) << "no log of the second host is held";
    FrameTermHostLog();
    EXPECT_EQ(1, first.log.refs) << "the bound log released once";
    EXPECT_EQ(1, first.refs);
    EXPECT_EQ(1, second.refs);
}

// GetLogEx records its extra integer.
class ExHost : public TestHost {
public:
    std::vector<LONG> exC;
    // Forwarding to the base keeps a and b in getLogCalls, so both lists grow by one for each call
    // and share an index.
    HRESULT STDMETHODCALLTYPE GetLogEx(LPCWSTR module, LONG a, LONG b, LONG c, IFrameLog** ppLog) override {
        exC.push_back(c);
        return TestHost::GetLogEx(module, a, b, c, ppLog);
    }
};

TEST_F(HostLog, ExVariantBindsThroughGetLogEx) {
    ExHost host;
    IFrameLog* log = nullptr;
    EXPECT_EQ(E_FAIL, FrameOpenHostLogEx(nullptr, L"M", 1, 2, 3, &log));
    EXPECT_EQ(S_OK, FrameOpenHostLogEx(&host, L"M", 1, 2, 3, &log));
    EXPECT_EQ(&host.log, log);
    EXPECT_EQ(std::vector<LONG>{3}, host.exC);
    EXPECT_EQ(nullptr, g_pFrameLog) << "the Open form binds nothing";
    log->Release();

    EXPECT_EQ(S_OK, FrameInitHostLogEx(&host, L"DocConvert", 4, 5, 6));
    EXPECT_EQ(&host.log, g_pFrameLog);
    ASSERT_EQ(2u, host.exC.size());
    EXPECT_EQ(6, host.exC[1]);
    // Index 1, because the Open call above took index 0 with 1 and 2; the NULL host call left no
    // entry.
    EXPECT_EQ(4, host.getLogCalls[1].a);
    EXPECT_EQ(5, host.getLogCalls[1].b);
    EXPECT_EQ(S_OK, FrameInitHostLogEx(&host, L"DocConvert", 4, 5, 6));
    EXPECT_EQ(2u, host.exC.size()) << "already bound";
    EXPECT_EQ(1, host.refs);
    FrameTermHostLog();
}

TEST(FrameSafeRelease, ReleasesWhenNotNull) {
    testhost::RecordingLog log;
    EXPECT_EQ(S_OK, FrameSafeRelease(nullptr));
    EXPECT_EQ(S_OK, FrameSafeRelease(&log));
    EXPECT_EQ(1, log.releases);
}

// A host offering IFrameHostService, journalling the calls it receives.
class ServiceHost : public IFrameHostService {
public:
    // Release only counts and deletes nothing, as the tests keep their hosts in local variables. A
    // count back at 1 means the helper returned each reference it took.
    LONG refs = 1;
    bool offer = true;
    // Method5's result acts as the attachment's cookie: zero makes the attach fail, and a nonzero
    // value such as 0x55 is handed to Method6 on detach.
    LONG_PTR method4Result = 0x44, method5Result = 0x55;
    std::vector<std::vector<LONG_PTR>> calls;  // {method, args...}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (offer && IsEqualIID(riid, IID_IFrameHostService)) {
            *ppv = static_cast<IFrameHostService*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    LONG_PTR STDMETHODCALLTYPE Method4() override {
        calls.push_back({4});
        return method4Result;
    }
    LONG_PTR STDMETHODCALLTYPE Method5(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d) override {
        calls.push_back({5, a, b, c, d});
        return method5Result;
    }
    LONG_PTR STDMETHODCALLTYPE Method6(LONG_PTR cookie) override {
        calls.push_back({6, cookie});
        return 0;
    }
    LONG_PTR STDMETHODCALLTYPE Method7(LONG_PTR a, LONG_PTR b) override {
        calls.push_back({7, a, b});
        return 0x77;
    }
    LONG_PTR STDMETHODCALLTYPE Method8(LONG_PTR a, LONG_PTR b) override {
        calls.push_back({8, a, b});
        return 0x88;
    }
};

using Calls = std::vector<std::vector<LONG_PTR>>;

TEST(HostService, AttachAndDetach) {
    ServiceHost host;
    EXPECT_EQ(E_FAIL, FrameAttachHostService(nullptr, 1, 2));
    EXPECT_EQ(E_FAIL, FrameAttachHostService(&host, 0, 2));
    EXPECT_TRUE(host.calls.empty());

    host.method5Result = 0;
    EXPECT_EQ(E_INVALIDARG, FrameAttachHostService(&host, 1, 2));
    EXPECT_EQ((Calls{{4}, {5, 1, 2, 2, 0}}), host.calls);
    EXPECT_EQ(1, host.refs) << "a refused attach forgets the service";

    host.calls.clear();
    host.method5Result = 0x55;
    EXPECT_EQ(S_OK, FrameAttachHostService(&host, 1, 2));
    EXPECT_EQ(2, host.refs);
    // This refusal comes before Method4 and Method5 are called: the journal below holds each of
    // them just once.
    EXPECT_EQ(E_FAIL, FrameAttachHostService(&host, 1, 2)) << "already attached";
    EXPECT_EQ(S_OK, FrameDetachHostService());
    EXPECT_EQ((Calls{{4}, {5, 1, 2, 2, 0}, {6, 0x55}}), host.calls);
    EXPECT_EQ(1, host.refs);
    EXPECT_EQ(S_OK, FrameDetachHostService()) << "nothing attached";
    EXPECT_EQ(3u, host.calls.size());

    // Tried with nothing attached, so that the E_FAIL for an existing attachment cannot hide the
    // E_NOINTERFACE.
    ServiceHost refusing;
    refusing.offer = false;
    EXPECT_EQ(E_NOINTERFACE, FrameAttachHostService(&refusing, 1, 2));
}

// The module's static clean-up runs at its detach, under the loader lock: it
// must not call into a host service that was left attached. The child
// process attaches one and ends; a call into the service ends it with 4.
TEST(HostServiceDeathTest, AServiceLeftAttachedIsNotCalledAtTheEnd) {
    struct WatchedHost : ServiceHost {
        bool armed = false;
        ULONG STDMETHODCALLTYPE Release() override {
            if (armed) _exit(4);
            return ServiceHost::Release();
        }
    };
    EXPECT_EXIT(
        {
            auto* host = new WatchedHost();  // outlives every static clean-up
            if (FrameAttachHostService(host, 1, 2) == S_OK) host->armed = true;
            exit(host->armed ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostService, CallsReleaseTheServiceEachTime) {
    ServiceHost host;
    // Helper A reaches Method7 and helper B reaches Method8, with both arguments passed on
    // unchanged and the method's own result returned.
    EXPECT_EQ(0x77, FrameCallHostServiceA(&host, 3, 4));
    EXPECT_EQ(0x88, FrameCallHostServiceB(&host, 5, 6));
    EXPECT_EQ((Calls{{7, 3, 4}, {8, 5, 6}}), host.calls);
    EXPECT_EQ(1, host.refs);
    EXPECT_EQ(E_FAIL, FrameCallHostServiceA(nullptr, 3, 4));
    EXPECT_EQ(E_FAIL, FrameCallHostServiceB(&host, 0, 4));
    host.offer = false;
    EXPECT_EQ(E_NOINTERFACE, FrameCallHostServiceA(&host, 3, 4));
    // Still two entries: the NULL host, the zero argument and the missing service each stopped
    // before a method call.
    EXPECT_EQ(2u, host.calls.size());
}

}  // namespace

// The event sink in process: its IDispatch answers and what reaches the host.
#include <gtest/gtest.h>

#include <ocidl.h>

#include "TestShowSink.h"
#include "automation/PowerPointCurrent.h"
#include "slideshow/PPtEventListener.h"

using PowerPointCurrent::DIID_EApplication;
using PowerPointCurrent::DISPID_SlideShowEnd;

namespace {

// Drives a PPtEventListener in process the way an automation server would, and reads the effect
// from a recording sink. The fixture owns one reference and lends its sink by pointer; Fire sends
// an argument-free event through Invoke. The tests then look at the HRESULT, at the number and
// thread of the sink's calls, and at the counts that AddRef and Release return.
const IID kSomeOtherIid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each AddRef is paired with a Release, so the rounds add up to zero. The caller must hold its own
// reference until the thread ends, or one of these releases could be the last.
DWORD WINAPI CountRounds(LPVOID p) {
    auto* l = static_cast<PPtEventListener*>(p);
    for (int i = 0; i < 20000; ++i) {
        l->AddRef();
        l->Release();
    }
    return 0;
}

class Listener : public ::testing::Test {
protected:
    void SetUp() override {
        listener = new PPtEventListener();
        // A new listener counts 0, so this reference makes it 1; the exact counts expected in the
        // tests build on that.
        listener->AddRef();
        listener->SetSink(&sink);
    }
    void TearDown() override {
        // A test that gives up the last reference itself has to null the pointer first.
        if (listener) listener->Release();
    }
    HRESULT Fire(DISPID id, REFIID riid = IID_NULL) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        return listener->Invoke(id, riid, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    }
    PPtEventListener* listener = nullptr;
    testhost::RecordingShowSink sink;
};

TEST_F(Listener, QueryInterfaceCases) {
    const struct {
        const char* name;
        const IID* iid;
        bool given;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, true},
        {"IDispatch", &IID_IDispatch, true},
        {"EApplication", &DIID_EApplication, true},
        {"other", &kSomeOtherIid, false},
        {"IConnectionPoint", &IID_IConnectionPoint, false},
    };
    ULONG expectedRefs = 1;
    for (const auto& c : cases) {
        void* out = reinterpret_cast<void*>(0xdeadbeef);
        HRESULT hr = listener->QueryInterface(*c.iid, &out);
        if (c.given) {
            EXPECT_EQ(S_OK, hr) << c.name;
            EXPECT_EQ(static_cast<IDispatch*>(listener), out) << c.name;
            ++expectedRefs;
        } else {
            EXPECT_EQ(E_NOINTERFACE, hr) << c.name;
            EXPECT_EQ(nullptr, out) << c.name;
        }
    }
    EXPECT_EQ(E_POINTER, listener->QueryInterface(IID_IDispatch, nullptr));
    // Each successful answer added one reference.
    EXPECT_EQ(expectedRefs + 1, listener->AddRef());
    for (ULONG i = 0; i < expectedRefs; ++i) listener->Release();
}

TEST_F(Listener, InvokeReachesTheSinkOnlyForSlideShowEnd) {
    EXPECT_EQ(S_OK, Fire(0x7DD)) << "another event";
    EXPECT_EQ(S_OK, Fire(0x7D1));
    EXPECT_EQ(0u, sink.Calls());
    EXPECT_EQ(E_INVALIDARG, Fire(DISPID_SlideShowEnd, kSomeOtherIid)) << "not IID_NULL";
    EXPECT_EQ(E_INVALIDARG, Fire(DISPID_SlideShowEnd, IID_IDispatch));
    EXPECT_EQ(0u, sink.Calls());
    EXPECT_EQ(S_OK, Fire(DISPID_SlideShowEnd));
    ASSERT_EQ(1u, sink.Calls());
    EXPECT_EQ(GetCurrentThreadId(), sink.Threads()[0]) << "called on the delivering thread";
}

TEST_F(Listener, SlideShowEndIsTheEventNumbered0x7DE) {
    // PowerPoint's own number, written out here so that a wrong constant in
    // the events' header cannot pass unseen.
    EXPECT_EQ(S_OK, Fire(0x7DD));
    EXPECT_EQ(S_OK, Fire(0x7DF));
    EXPECT_EQ(0u, sink.Calls());
    EXPECT_EQ(S_OK, Fire(0x7DE));
    EXPECT_EQ(1u, sink.Calls());
}

TEST_F(Listener, NothingAfterTheSinkIsCleared) {
    listener->SetSink(nullptr);
    // Without a sink the event is still accepted with S_OK; it just reaches nobody.
    EXPECT_EQ(S_OK, Fire(DISPID_SlideShowEnd));
    EXPECT_EQ(0u, sink.Calls());
    listener->SetSink(&sink);
    EXPECT_EQ(S_OK, Fire(DISPID_SlideShowEnd));
    EXPECT_EQ(1u, sink.Calls());
}

TEST_F(Listener, TypeInformationIsNotOffered) {
    UINT count = 0xdeadbeef;
    EXPECT_EQ(S_OK, listener->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0xdeadbeef);
    EXPECT_EQ(E_NOTIMPL, listener->GetTypeInfo(0, 0, &info));
    LPOLESTR name = const_cast<LPOLESTR>(L"SlideShowEnd");
    DISPID id = 0;
    EXPECT_EQ(E_NOTIMPL, listener->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
}

TEST_F(Listener, ReleaseCountsDownAndDeletesAtZero) {
    EXPECT_EQ(2u, listener->AddRef());
    EXPECT_EQ(1u, listener->Release());
    EXPECT_EQ(0u, listener->Release()) << "last reference";
    // The object is gone, so TearDown must not release it again.
    listener = nullptr;
}

TEST_F(Listener, CountSurvivesConcurrentUse) {
    // The host's, the show thread's and COM's references overlap in time.
    const int kThreads = 4;
    HANDLE threads[kThreads];
    for (auto& t : threads)
        t = CreateThread(nullptr, 0, CountRounds, listener, 0, nullptr);
    // All threads must be done before the count is read and before the test's reference can go.
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (auto t : threads) CloseHandle(t);
    // The 4 times 20000 pairs cancel out, so only the fixture's 1 is left and this answers 2. A
    // lost update would show here as another number.
    EXPECT_EQ(2u, listener->AddRef());
    EXPECT_EQ(1u, listener->Release());
}

}  // namespace

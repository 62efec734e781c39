// The slide-show controller as a host sees it: created through NivoDll's
// CreateInstance from the built module, driven through IPPtControl. These
// cases need no PowerPoint (a missing one is a case of the show tests).
#include "ShowHostFixture.h"

namespace {

using namespace showtest;
using Controller = ShowHostTest;

TEST_F(Controller, CreationAndInterfaces) {
    IPPtControl* none = reinterpret_cast<IPPtControl*>(0xdeadbeef);
    EXPECT_EQ(E_FAIL, module.Create(kCLSID_PPtControl, IID_IPPtControl, nullptr, reinterpret_cast<void**>(&none)))
        << "no host pointer";
    EXPECT_EQ(S_FALSE, module.table.pfnCanUnloadNow()) << "one controller alive";

    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(S_OK, ctl->QueryInterface(IID_IPPtControl, &out));
    EXPECT_EQ(static_cast<void*>(ctl), out);
    EXPECT_EQ(3u, ctl->AddRef()) << "the query added one reference";
    ctl->Release();
    ctl->Release();
    EXPECT_EQ(S_OK, ctl->QueryInterface(IID_IUnknown, &out));
    static_cast<IUnknown*>(out)->Release();
    out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(E_NOINTERFACE, ctl->QueryInterface(kIID_Other, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, ctl->QueryInterface(IID_IPPtControl, nullptr));
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow()) << "before any start";
    ctl->StopSlideShow();  // before any start: returns at once
    ExpectNothingLeft("after release");
}

TEST_F(Controller, StartRefusedWithoutPathOrInitialize) {
    EXPECT_FALSE(ctl->StartSlideShow(L"C:\\talks\\deck.pptx", g_owner)) << "before Initialize";
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(nullptr, g_owner)) << "NULL path";
    EXPECT_TRUE(g_trace.events.empty()) << "no wait window, owner untouched";
    EXPECT_EQ(baseThreads, ThreadsOfThisProcess()) << "no show thread";
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->Uninitialize();
    ExpectNothingLeft("after a refused start");
}

TEST_F(Controller, EmptyPathShowsAndClosesTheWaitWindow) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner));
    const std::vector<std::wstring> expected = {L"create", L"enable 0", L"enable 1", L"destroy"};
    EXPECT_EQ(expected, g_trace.events);
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), g_trace.waitExStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ(g_owner, g_trace.waitOwner);
    EXPECT_TRUE(IsWindowEnabled(g_owner));

    // The failed start's thread still waits; nothing may stop or replace it.
    ctl->StopSlideShow();
    g_trace.events.clear();
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner)) << "an earlier show thread lives";
    EXPECT_TRUE(g_trace.events.empty());
    EXPECT_EQ(nullptr, ctl->GetSlideShowWindow());
    ctl->Uninitialize();
    ctl->StopSlideShow();  // after Uninitialize: nothing
    ExpectNothingLeft("after a failed start");
}

TEST_F(Controller, ReleaseWithoutUninitializeEndsTheShowThread) {
    ASSERT_TRUE(ctl->Initialize(&sink));
    EXPECT_FALSE(ctl->StartSlideShow(L"", g_owner));
    ExpectNothingLeft("destroyed with a waiting show thread");
}

}  // namespace

// The controller's PowerPoint-facing members against an in-process stand-in
// of PowerPoint's application object: the caption-marker search and the
// event-sink connection with its logged exceptions.
#include <gtest/gtest.h>

#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "TestHost.h"
#include "TestShowSink.h"
#include "classlib/AfxException.h"
#include "frame/HostLog.h"
#include "slideshow/PPtControlImpl.h"
#include "slideshow/PPtEventListener.h"
#include "slideshow/ShowWindowSearch.h"

class PPtControlTestAccess {
public:
    static PPtControlImpl* Make(IUnknown* host) {
        HRESULT hr = E_FAIL;
        auto* part = PPtControlImpl::CreateInstance(nullptr, host, &hr);
        return static_cast<PPtControlImpl*>(static_cast<FRAMEWORKSDK::CFrameUnknown*>(part));
    }
    static void Attach(PPtControlImpl* c, IDispatch* app) {
        app->AddRef();
        c->dispApp.AttachDispatch(app, TRUE);
    }
    static void Detach(PPtControlImpl* c) { c->dispApp.ReleaseDispatch(); }
    static HWND FindAppFrameWindow(PPtControlImpl* c) { return c->FindAppFrameWindow(); }
    static HRESULT StartSinkEvent(PPtControlImpl* c) { return c->StartSinkEvent(); }
    static void StopSinkEvent(PPtControlImpl* c) { c->StopSinkEvent(); }
    static IConnectionPoint* ConnPoint(PPtControlImpl* c) { return c->pConnPoint.Get(); }
    static DWORD Cookie(PPtControlImpl* c) { return c->dwCookie; }
    static IDispatch* Listener(PPtControlImpl* c) { return c->pListener.Get(); }
};

namespace {

// The one connection point of the fake application.
class FakeConnectionPoint : public IConnectionPoint {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Does not delete at zero, because the object is a member of the fake application. The count
    // starts at 1 for that owner.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        // Recorded before the result is decided, so a refused sink is noted too, but without a
        // reference.
        advised = sink;
        if (FAILED(adviseResult)) return adviseResult;
        // A connection point holds its sink for as long as it is connected; Unadvise gives this
        // reference back.
        sink->AddRef();
        *cookie = 0x4D2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        unadvised.push_back(cookie);
        // Releases only what a successful Advise took. This reads adviseResult again, so a test
        // must not change it between Advise and Unadvise.
        if (advised && SUCCEEDED(adviseResult)) advised->Release();
        advised = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    LONG refs = 1;
    HRESULT adviseResult = S_OK;
    IUnknown* advised = nullptr;
    std::vector<DWORD> unadvised;
};

// Selects which exception the query for the connection point container throws, if any.
enum class Raise { kNone, kMemory, kFile, kOle };

// A thrown pointer is caught by its static type. With a plain CException* parameter, a handler for
// CMemoryException* would not match, so the concrete type is kept as a template argument.
template <typename E>
[[noreturn]] void ThrowWithError(E* e) {
    // SinkLine expects the same 4321 in the logged text; the two must change together.
    SetLastError(4321);
    throw e;
}

// PowerPoint's application object as far as these members reach it: Caption
// is the title of a real top-level window.
class FakeApp : public IDispatch, public IConnectionPointContainer {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The class has two COM bases, each with its own IUnknown part. Both identities are
        // answered through the IDispatch side, so a query for IUnknown gives the same pointer
        // every time.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
            // Thrown by its own type, as the class library does; the last
            // error is set after the allocation so that it is the thrower's.
            if (raise == Raise::kMemory) ThrowWithError(new CMemoryException());
            if (raise == Raise::kFile) ThrowWithError(new CFileException(CFileException::fileNotFound));
            if (raise == Raise::kOle) ThrowWithError(new COleException(E_UNEXPECTED));
            if (!offerContainer) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            *ppv = static_cast<IConnectionPointContainer*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT*) override {
        // The caption is the one property served here; other members are reported as not found.
        if (id != 0x7D9) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYGET) {
            wchar_t title[260] = {};
            // Read from the window at each call, so a get sees whatever the last successful put
            // wrote.
            GetWindowTextW(window, title, 260);
            calls.push_back(L"get");
            if (result) {
                VariantInit(result);
                result->vt = VT_BSTR;
                // The string belongs to the caller, who frees it with the variant.
                result->bstrVal = SysAllocString(title);
            }
            return S_OK;
        }
        // A malformed put is turned away before it is recorded or counted.
        if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        calls.push_back(std::wstring(L"put ") + params->rgvarg[0].bstrVal);
        // Puts count from 1, so the default failPut of 0 matches none. With failPut = 2 the first
        // put reaches the window, while the second is recorded in calls but leaves the title
        // unchanged.
        if (++puts == failPut) {
            if (info) {
                *info = EXCEPINFO();
                info->bstrDescription = SysAllocString(L"Caption is read-only now.");
                info->scode = E_FAIL;
            }
            return DISP_E_EXCEPTION;
        }
        SetWindowTextW(window, params->rgvarg[0].bstrVal);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        askedFor = riid;
        if (FAILED(findResult)) {
            *out = nullptr;
            return findResult;
        }
        // The caller owns the returned pointer, so a missing release shows as a count above 1 in
        // TearDown.
        point.AddRef();
        *out = &point;
        return S_OK;
    }

    LONG refs = 1;
    HWND window = nullptr;
    std::vector<std::wstring> calls;
    int puts = 0, failPut = 0;
    Raise raise = Raise::kNone;
    bool offerContainer = true;
    HRESULT findResult = S_OK;
    IID askedFor = IID_NULL;
    FakeConnectionPoint point;
};

class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PPTFrameClass";
        // The class stays registered for the life of the process, so a later test in the same run
        // finds it already there; the result is therefore not checked.
        RegisterClassW(&wc);
        // Has the same class and caption as the application's window, so neither is enough to tell
        // the two apart and only the marker can.
        decoy = CreateWindowExW(0, L"PPTFrameClass", L"Microsoft PowerPoint", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        app.window = CreateWindowExW(0, L"PPTFrameClass", L"Microsoft PowerPoint", WS_OVERLAPPED, 0, 0, 10, 10,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, app.window);
        ASSERT_EQ(S_OK, FrameInitHostLog(&host, L"DocConvert", 3, 2));
        ctl = PPtControlTestAccess::Make(&host);
        ASSERT_NE(nullptr, ctl);
        // Keeps the controller alive for the test; NonDelegatingRelease in TearDown is its
        // counterpart.
        ctl->NonDelegatingAddRef();
        ASSERT_TRUE(ctl->Initialize(&sink));
        PPtControlTestAccess::Attach(ctl, &app);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no controller
        // yet.
        if (ctl) {
            // The sink is disconnected before the application is detached, and the counts are
            // checked after both. For a test that has already disconnected this does nothing.
            PPtControlTestAccess::StopSinkEvent(ctl);
            PPtControlTestAccess::Detach(ctl);
            ctl->Uninitialize();
            ctl->NonDelegatingRelease();
        }
        FrameTermHostLog();
        DestroyWindow(app.window);
        DestroyWindow(decoy);
        EXPECT_EQ(1, app.refs) << "every reference to the application given back";
        EXPECT_EQ(1, app.point.refs) << "every reference to the connection point given back";
    }
    // Builds the expected log line from a sample exception of the same kind, so the wording need
    // not be written out here. Takes ownership of the sample and deletes it, so each one serves
    // for a single call.
    std::wstring SinkLine(const wchar_t* kind, CException* e) {
        wchar_t text[260] = {};
        UINT help = 0;
        e->GetErrorMessage(text, 260, &help);
        e->Delete();
        return std::wstring(L"PPtControlImpl::StartSinkEvent ") + kind + L" " + text + L", ret " +
               std::to_wstring(help) + L" ,error = 4321.\n";
    }

    testhost::TestHost host;
    testhost::RecordingShowSink sink;
    FakeApp app;
    HWND decoy = nullptr;
    PPtControlImpl* ctl = nullptr;
};

TEST_F(Automation, ApplicationWindowFoundThroughTheMarkerAndCaptionRestored) {
    EXPECT_EQ(app.window, PPtControlTestAccess::FindAppFrameWindow(ctl)) << "not the decoy with the usual caption";
    // The whole exchange in order: read the caption, write the marker that the search looks for,
    // put the old caption back.
    const std::vector<std::wstring> expected = {L"get", std::wstring(L"put ") + kCaptionMarker,
                                                L"put Microsoft PowerPoint"};
    EXPECT_EQ(expected, app.calls);
    wchar_t title[260] = {};
    GetWindowTextW(app.window, title, 260);
    EXPECT_STREQ(L"Microsoft PowerPoint", title);
}

TEST_F(Automation, FailedCaptionRestoreRaisesAndLeavesTheMarker) {
    // The first put sets the marker and succeeds; the second, which restores the caption, fails.
    app.failPut = 2;
    bool raised = false;
    try {
        PPtControlTestAccess::FindAppFrameWindow(ctl);
    } catch (CException* e) {
        raised = true;
        // The exception arrives as a pointer to an object on the heap, so the handler has to
        // delete it.
        e->Delete();
    }
    EXPECT_TRUE(raised);
    wchar_t title[260] = {};
    GetWindowTextW(app.window, title, 260);
    // The failed put never reached the window, so the text of the first one is still there.
    EXPECT_STREQ(kCaptionMarker, title);
}

TEST_F(Automation, SinkConnectsAndDisconnects) {
    EXPECT_EQ(S_OK, PPtControlTestAccess::StartSinkEvent(ctl));
    EXPECT_TRUE(IsEqualIID(PowerPointCurrent::DIID_EApplication, app.askedFor));
    EXPECT_EQ(static_cast<IUnknown*>(PPtControlTestAccess::Listener(ctl)), app.point.advised);
    EXPECT_EQ(0x4D2u, PPtControlTestAccess::Cookie(ctl));
    EXPECT_EQ(std::vector<std::wstring>{L"PPtControlImpl::StartSinkEvent .\n"}, host.log.Lines());
    EXPECT_EQ(2, app.refs) << "the container was released; the driver holds one";

    PPtControlTestAccess::StopSinkEvent(ctl);
    EXPECT_EQ(std::vector<DWORD>{0x4D2u}, app.point.unadvised);
    EXPECT_EQ(nullptr, PPtControlTestAccess::ConnPoint(ctl));
    EXPECT_EQ(0u, PPtControlTestAccess::Cookie(ctl));
    PPtControlTestAccess::StopSinkEvent(ctl);  // no connection point: nothing
    EXPECT_EQ(1u, app.point.unadvised.size());
}

// Fails a step earlier in the sequence each time: first Advise, then FindConnectionPoint, then the
// query for the container. The log is not cleared in between, so three calls leave three entry
// lines.
TEST_F(Automation, FailedConnectionStepsAreNotLogged) {
    app.point.adviseResult = CONNECT_E_CANNOTCONNECT;
    EXPECT_EQ(S_OK, PPtControlTestAccess::StartSinkEvent(ctl)) << "Advise's failure is not reported";
    EXPECT_NE(nullptr, PPtControlTestAccess::ConnPoint(ctl)) << "kept for the close";
    PPtControlTestAccess::StopSinkEvent(ctl);
    // The controller calls Unadvise even though Advise failed; the fake records the call but
    // releases nothing, as it took no reference.
    EXPECT_EQ(1u, app.point.unadvised.size());

    app.findResult = CONNECT_E_NOCONNECTION;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, PPtControlTestAccess::StartSinkEvent(ctl));
    EXPECT_EQ(nullptr, PPtControlTestAccess::ConnPoint(ctl));

    app.offerContainer = false;
    EXPECT_EQ(E_NOINTERFACE, PPtControlTestAccess::StartSinkEvent(ctl));
    EXPECT_EQ(3u, host.log.Lines().size()) << "only the entry line, each time";
}

TEST_F(Automation, ClassLibraryExceptionsAreLoggedByKind) {
    // The OLE case expects the general kind CException in the log, while the memory and file
    // exceptions are logged under their own names.
    const struct {
        Raise raise;
        const wchar_t* kind;
        CException* sample;
    } cases[] = {
        {Raise::kMemory, L"CMemoryException", new CMemoryException()},
        {Raise::kFile, L"CFileException", new CFileException(CFileException::fileNotFound)},
        {Raise::kOle, L"CException", new COleException(E_UNEXPECTED)},
    };
    // The unwinder's one-time set-up on the first throw of a process resets
    // the thread's last error; the toolchain's, not the handler's doing.
    try {
        throw 1;
    } catch (int) {
    }
    for (const auto& c : cases) {
        // Controller and fake are shared by all three cases, so the log is emptied to leave just
        // the two lines of the current one.
        host.log.Clear();
        app.raise = c.raise;
        EXPECT_EQ(1, PPtControlTestAccess::StartSinkEvent(ctl)) << "the result as it was";
        std::vector<std::wstring> expected = {L"PPtControlImpl::StartSinkEvent .\n", SinkLine(c.kind, c.sample)};
        EXPECT_EQ(expected, host.log.Lines());
        // The exception comes out of the container query, before a connection point has been asked
        // for, so none may be stored.
        EXPECT_EQ(nullptr, PPtControlTestAccess::ConnPoint(ctl));
    }
}

}  // namespace

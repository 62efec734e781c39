// The slide-show controller: the wait window on the host's thread, the show
// thread that drives PowerPoint, and the stop handshake between them.
#include "slideshow/PPtControlImpl.h"

#include <objbase.h>

#include <new>

#include "frame/OfficeProbe.h"
#include "frame/WindowWnd.h"
#include "slideshow/PPtEventListener.h"
#include "slideshow/ShowWindowSearch.h"

const IID IID_IPPtControl = {0x34287FF0, 0x6943, 0x498D, {0xB9, 0x64, 0xA5, 0xDB, 0x4D, 0x18, 0xD2, 0x79}};

namespace {
template <typename T>
void ReleaseAndClear(T*& p) {
    if (p) {
        T* old = p;
        p = nullptr;
        old->Release();
    }
}

void CloseAndClear(HANDLE& h) {
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}
}  // namespace

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE PPtControlImpl::CreateInstance(IUnknown* outer,
                                                                                     IUnknown* host,
                                                                                     HRESULT* phr) {
    if (!phr) return nullptr;
    PPtControlImpl* object = new (std::nothrow) PPtControlImpl(outer, host);
    if (!object) return nullptr;
    *phr = host ? S_OK : E_FAIL;
    if (FAILED(*phr)) {
        delete object;
        return nullptr;
    }
    return static_cast<FRAMEWORKSDK::INonDelegatingUnknown*>(object);
}

PPtControlImpl::PPtControlImpl(IUnknown* outer, IUnknown* host)
    : CFrameUnknown(L"PPtControl", outer, host),
      bShowRunning(0),
      bAppCreated(0),
      hShowWnd(nullptr),
      dispApp(nullptr),
      dispPresentation(nullptr),
      pListener(nullptr),
      pConnPoint(nullptr),
      dwCookie(0),
      hWaitWnd(nullptr),
      hStop(nullptr),
      hDone(nullptr),
      hShowThread(nullptr),
      hQuit(nullptr) {
    CoInitialize(nullptr);
}

PPtControlImpl::~PPtControlImpl() {
    // A host that skipped Uninitialize still gets no thread or handle left
    // behind; for one that called it this finds nothing to do.
    EndShowThread();
    if (pListener) {
        pListener->SetSink(nullptr);
        ReleaseAndClear(pListener);
    }
    CloseAndClear(hStop);
    CloseAndClear(hDone);
    CloseAndClear(hQuit);
    ReleaseAndClear(dispPresentation);
    ReleaseAndClear(dispApp);
    CoUninitialize();
}

HRESULT STDMETHODCALLTYPE PPtControlImpl::QueryInterface(REFIID riid, void** ppv) {
    return GetOwner()->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE PPtControlImpl::AddRef() { return GetOwner()->AddRef(); }
ULONG STDMETHODCALLTYPE PPtControlImpl::Release() { return GetOwner()->Release(); }

HRESULT STDMETHODCALLTYPE PPtControlImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IPPtControl)) return FRAMEWORKSDK::FrameGetInterface(static_cast<IPPtControl*>(this), ppv);
    return CFrameUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool STDMETHODCALLTYPE PPtControlImpl::Initialize(IPPtControlSink* sink) {
    // A second Initialize keeps the first listener and events; its sink wins.
    if (pListener) {
        pListener->SetSink(sink);
        return true;
    }
    PPtEventListener* listener = new (std::nothrow) PPtEventListener();
    if (!listener) return false;
    listener->AddRef();
    listener->SetSink(sink);
    pListener = listener;
    hStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!hQuit) hQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

void STDMETHODCALLTYPE PPtControlImpl::Uninitialize() {
    bAppCreated = 0;
    EndShowThread();
    if (pListener) {
        pListener->SetSink(nullptr);
        ReleaseAndClear(pListener);
    }
    CloseAndClear(hStop);
    CloseAndClear(hDone);
}

bool STDMETHODCALLTYPE PPtControlImpl::IsPowerPointInstalled() {
    if (!IsExtensionOpenedBy(L".ppt", L"POWERPNT") && !IsExtensionOpenedBy(L".pptx", L"POWERPNT")) return false;
    return ::IsPowerPointInstalled();
}

bool STDMETHODCALLTYPE PPtControlImpl::StartSlideShow(LPCWSTR path, HWND owner) {
    bool result = false;
    if (!path) {
        hWaitWnd = nullptr;
        return false;
    }
    // One show thread at a time, and none before Initialize made its events.
    if (!hStop || !hDone || !hQuit) return false;
    if (hShowThread) {
        if (WaitForSingleObject(hShowThread, 0) == WAIT_TIMEOUT) return false;
        CloseAndClear(hShowThread);
    }
    strPath = path;

    CWindowWnd waitWnd;
    if (!waitWnd.CreateEx(owner, nullptr, 0, WS_EX_TOOLWINDOW, 0, 0, 0, 0, nullptr)) {
        hWaitWnd = nullptr;
        return false;
    }
    hWaitWnd = waitWnd.GetHWND();
    ResetEvent(hQuit);
    hShowThread = CreateThread(nullptr, 0, ShowThreadProc, this, 0, nullptr);
    if (!hShowThread) {
        // No thread will post the WM_CLOSE that ends the loop.
        DestroyWindow(waitWnd.GetHWND());
        hWaitWnd = nullptr;
        return false;
    }
    waitWnd.ShowModal();
    result = bShowRunning != 0;
    // A quit message can end the loop early; the window must not outlive the
    // object its procedure reaches through the user data.
    if (waitWnd.GetHWND() && IsWindow(waitWnd.GetHWND())) DestroyWindow(waitWnd.GetHWND());
    hWaitWnd = nullptr;
    return result;
}

void STDMETHODCALLTYPE PPtControlImpl::StopSlideShow() {
    if (!bAppCreated || !bShowRunning) return;
    bShowRunning = 0;
    SetEvent(hStop);
    WaitForSingleObject(hDone, INFINITE);
    // The thread has nothing left to do after hDone; joining it lets the next
    // start find no earlier thread alive.
    if (hShowThread) {
        WaitForSingleObject(hShowThread, INFINITE);
        CloseAndClear(hShowThread);
    }
}

HWND STDMETHODCALLTYPE PPtControlImpl::GetSlideShowWindow() { return hShowWnd; }

void PPtControlImpl::EndShowThread() {
    if (!hShowThread) return;
    if (hQuit) SetEvent(hQuit);
    WaitForSingleObject(hShowThread, INFINITE);
    CloseAndClear(hShowThread);
}

DWORD WINAPI PPtControlImpl::ShowThreadProc(LPVOID param) {
    auto* self = static_cast<PPtControlImpl*>(param);
    // PowerPoint's calls and the event connection need an apartment; the
    // multithreaded one lets this thread wait without pumping messages, and
    // events arrive on COM's own threads.
    HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        self->OpenAndRunShow(self->strPath.c_str());
    } catch (...) {
    }
    PostMessageW(self->hWaitWnd, WM_CLOSE, 0, 0);

    HANDLE waits[2] = {self->hStop, self->hQuit};
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    bool stopRequested = woken == WAIT_OBJECT_0;
    if (stopRequested) {
        try {
            self->CloseShow();
        } catch (...) {
        }
    }
    self->ReleasePowerPoint();
    if (SUCCEEDED(hrCom)) CoUninitialize();
    if (stopRequested) SetEvent(self->hDone);
    return 0;
}

void PPtControlImpl::ReleasePowerPoint() {
    // The proxies belong to this thread's apartment, which ends with it.
    try {
        StopSinkEvent();
    } catch (...) {
    }
    ReleaseAndClear(dispPresentation);
    ReleaseAndClear(dispApp);
}

bool PPtControlImpl::OpenAndRunShow(LPCWSTR path) {
    if (!path || !*path) return false;
    CLSID clsid;
    IDispatch* app = nullptr;
    HRESULT hr = CLSIDFromProgID(L"Powerpoint.Application", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(&app));
    bAppCreated = SUCCEEDED(hr) && app ? 1 : 0;
    if (!bAppCreated) {
        MessageBoxW(nullptr, L"Couldn't start PowerPoint.", nullptr, MB_OK);
        return false;
    }
    ReleaseAndClear(dispApp);
    dispApp = app;
    StartSinkEvent();
    hShowWnd = nullptr;
    return bShowRunning != 0;
}

void PPtControlImpl::CloseShow() {
    hShowWnd = nullptr;
    StopSinkEvent();
    ReleaseAndClear(dispApp);
}

HRESULT PPtControlImpl::StartSinkEvent() { return S_OK; }

void PPtControlImpl::StopSinkEvent() {
    if (!pConnPoint) return;
    pConnPoint->Unadvise(dwCookie);
    dwCookie = 0;
    ReleaseAndClear(pConnPoint);
}

HWND PPtControlImpl::FindAppFrameWindow() { return FindCaptionMarkerWindow(kCaptionMarker); }

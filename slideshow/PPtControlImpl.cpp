// The slide-show controller: the wait window on the host's thread, the show
// thread that drives PowerPoint, and the stop handshake between them.
#include "slideshow/PPtControlImpl.h"

#include <objbase.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "classlib/AfxException.h"
#include "frame/HostEdge.h"
#include "frame/HostLog.h"

#include "frame/OfficeProbe.h"
#include "frame/SentMessageWait.h"
#include "frame/WindowWnd.h"
#include "slideshow/PPtEventListener.h"
#include "slideshow/ShowWindowSearch.h"

HANDLE(WINAPI* g_pfnShowCreateThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                      LPDWORD) = CreateThread;
BOOL(WINAPI* g_pfnShowPostMessage)(HWND, UINT, WPARAM, LPARAM) = PostMessageW;

using Microsoft::WRL::ComPtr;

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE PPtControlImpl::CreateInstance(IUnknown* outer,
                                                                                     IUnknown* host,
                                                                                     HRESULT* phr) {
    if (!phr) return nullptr;
    PPtControlImpl* object = nullptr;
    // The host may call the creator straight from the class table: nothing
    // may leave it as an exception.
    try {
        object = new (std::nothrow) PPtControlImpl(outer, host);
    } catch (...) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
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
      dwCookie(0),
      hWaitWnd(nullptr),
      nUninitialized(0),
      dwStoppingThread(0),
      bFreesPending(0) {
    InitializeCriticalSection(&csWaitWnd);
    CoInitialize(nullptr);
}

PPtControlImpl::~PPtControlImpl() {
    // A host that skipped Uninitialize still gets no thread or handle left
    // behind; for one that called it this finds nothing to do.
    Uninitialize();
    // Everything goes before the apartment is left, in this order.
    hQuit.reset();
    dispPresentation.ReleaseDispatch();
    dispApp.ReleaseDispatch();
    CoUninitialize();
    DeleteCriticalSection(&csWaitWnd);
}

HRESULT STDMETHODCALLTYPE PPtControlImpl::QueryInterface(REFIID riid, void** ppv) {
    return AtHostEdge<HRESULT>(E_OUTOFMEMORY, [&] { return GetOwner()->QueryInterface(riid, ppv); });
}
ULONG STDMETHODCALLTYPE PPtControlImpl::AddRef() {
    return AtHostEdge<ULONG>(0, [&] { return GetOwner()->AddRef(); });
}
ULONG STDMETHODCALLTYPE PPtControlImpl::Release() {
    return AtHostEdge<ULONG>(0, [&] { return GetOwner()->Release(); });
}

HRESULT STDMETHODCALLTYPE PPtControlImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IPPtControl)) return FRAMEWORKSDK::FrameGetInterface(static_cast<IPPtControl*>(this), ppv);
    return CFrameUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool STDMETHODCALLTYPE PPtControlImpl::Initialize(IPPtControlSink* sink) {
    return AtHostEdge(false, [&] {
        // A second Initialize keeps the first listener and events; its sink
        // wins. After an Uninitialize that a running stop has yet to finish,
        // the stop then has nothing to free.
        bFreesPending = 0;
        if (pListener) {
            pListener->SetSink(sink);
            return true;
        }
        ComPtr<PPtEventListener> listener(new (std::nothrow) PPtEventListener());
        if (!listener) return false;
        listener->SetSink(sink);
        pListener.Swap(listener);
        hStop.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        hDone.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!hQuit) hQuit.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return true;
    });
}

void STDMETHODCALLTYPE PPtControlImpl::Uninitialize() {
    try {
        ++nUninitialized;
        bAppCreated = 0;
        // Cut off from the host before the show thread closes a show still
        // open: the end that PowerPoint then reports is no longer the host's
        // (after a last Release its sink may be gone).
        if (pListener) pListener->SetSink(nullptr);
        // Made from a handler that the stop's wait serves on this thread, the
        // join would wait for the show thread, which waits inside Close for
        // the host's end-of-show handler, which waits for this call: the stop
        // joins and frees once its wait is over.
        if (dwStoppingThread == GetCurrentThreadId()) {
            bFreesPending = 1;
            return;
        }
        EndShowThread();
        FreeListenerAndEvents();
    } catch (...) {
    }
}

void PPtControlImpl::FreeListenerAndEvents() {
    bFreesPending = 0;
    // The listener goes before the stop events, as it always has.
    pListener.Reset();
    hStop.reset();
    hDone.reset();
}

bool STDMETHODCALLTYPE PPtControlImpl::IsPowerPointInstalled() {
    return AtHostEdge(false, [&] {
        if (!IsExtensionOpenedBy(L".ppt", L"POWERPNT") && !IsExtensionOpenedBy(L".pptx", L"POWERPNT")) return false;
        return ::IsPowerPointInstalled();
    });
}

bool STDMETHODCALLTYPE PPtControlImpl::StartSlideShow(LPCWSTR path, HWND owner) {
    // The wait loop runs the host's message handlers, and one of them may
    // release the host's last reference: the call holds one of its own, so
    // the object goes only once the call no longer needs it.
    AddRef();
    bool result = AtHostEdge(false, [&] { return RunStart(path, owner); });
    Release();
    return result;
}

bool PPtControlImpl::RunStart(LPCWSTR path, HWND owner) {
    bool result = false;
    if (!path) {
        SetWaitWnd(nullptr);
        return false;
    }
    // One show thread at a time, and none before Initialize made its events
    // or after an Uninitialize whose frees a running stop has yet to make.
    if (!hStop || !hDone || !hQuit || bFreesPending) return false;
    if (hShowThread) {
        if (WaitForSingleObject(hShowThread.get(), 0) == WAIT_TIMEOUT) return false;
        hShowThread.reset();
    }
    strPath = path;

    CWindowWnd waitWnd;
    if (!waitWnd.CreateEx(owner, nullptr, 0, WS_EX_TOOLWINDOW, 0, 0, 0, 0, nullptr)) {
        SetWaitWnd(nullptr);
        return false;
    }
    // The window's procedure reaches the local CWindowWnd: the window must
    // not outlive this call, on any path. It is forgotten before it goes: a
    // show thread still running after an early quit then posts nothing.
    struct WindowEnd {
        CWindowWnd& wnd;
        PPtControlImpl& self;
        ~WindowEnd() {
            self.SetWaitWnd(nullptr);
            if (wnd.GetHWND() && IsWindow(wnd.GetHWND())) DestroyWindow(wnd.GetHWND());
        }
    } windowEnd{waitWnd, *this};
    SetWaitWnd(waitWnd.GetHWND());
    ResetEvent(hQuit.get());
    const LONG uninitializedBefore = nUninitialized;
    hShowThread.reset(g_pfnShowCreateThread(nullptr, 0, ShowThreadProc, this, 0, nullptr));
    // Without a thread, no WM_CLOSE would end the loop.
    if (!hShowThread) return false;
    waitWnd.ShowModal();
    if (nUninitialized != uninitializedBefore) {
        // Uninitialized from a handler of the loop: the show thread has been
        // ended and PowerPoint let go of, so nothing of this start remains.
        bShowRunning = 0;
        hShowWnd = nullptr;
        return false;
    }
    // A quit message can end the loop early; the result is the show's state
    // at that moment.
    result = bShowRunning != 0;
    return result;
}

void STDMETHODCALLTYPE PPtControlImpl::StopSlideShow() {
    // The wait serves the host's sent messages, and a handler may release the
    // host's last reference: the call holds one of its own.
    AddRef();
    try {
        if (bAppCreated && bShowRunning) {
            bShowRunning = 0;
            // The wait's own handle: an Uninitialize from another thread
            // closes hDone.
            owners::unique_handle done = owners::DuplicateOf(hDone.get());
            SetEvent(hStop.get());
            // Presentation.Close reports the end of the show and waits for the
            // host's handler, which may send a message to this thread.
            const DWORD outerStoppingThread = dwStoppingThread;
            dwStoppingThread = GetCurrentThreadId();
            WaitServingSentMessages(done ? done.get() : hDone.get());
            // The thread has nothing left to do after hDone; joining it lets
            // the next start find no earlier thread alive.
            if (hShowThread) {
                WaitServingSentMessages(hShowThread.get());
                hShowThread.reset();
            }
            dwStoppingThread = outerStoppingThread;
            if (bFreesPending) FreeListenerAndEvents();
        }
    } catch (...) {
    }
    Release();
}

HWND STDMETHODCALLTYPE PPtControlImpl::GetSlideShowWindow() { return hShowWnd; }

void PPtControlImpl::EndShowThread() {
    if (!hShowThread) return;
    if (hQuit) SetEvent(hQuit.get());
    WaitServingSentMessages(hShowThread.get());
    hShowThread.reset();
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
    self->PostCloseToWaitWnd();

    HANDLE waits[2] = {self->hStop.get(), self->hQuit.get()};
    DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    bool stopRequested = woken == WAIT_OBJECT_0;
    // Ended by Uninitialize or the destructor with a presentation open, the
    // show is closed as a stop closes it: PowerPoint would otherwise keep the
    // presentation and its paused show.
    if (stopRequested || !self->dispPresentation.IsNull()) {
        try {
            self->CloseShow();
        } catch (...) {
        }
    }
    self->ReleasePowerPoint();
    if (SUCCEEDED(hrCom)) CoUninitialize();
    if (stopRequested) SetEvent(self->hDone.get());
    return 0;
}

void PPtControlImpl::SetWaitWnd(HWND hWnd) {
    EnterCriticalSection(&csWaitWnd);
    hWaitWnd = hWnd;
    LeaveCriticalSection(&csWaitWnd);
}

void PPtControlImpl::PostCloseToWaitWnd() {
    // A post does not wait for the host's thread, so the lock may be held
    // across it; the host's thread forgets the window before it destroys it.
    EnterCriticalSection(&csWaitWnd);
    if (hWaitWnd) g_pfnShowPostMessage(hWaitWnd, WM_CLOSE, 0, 0);
    LeaveCriticalSection(&csWaitWnd);
}

void PPtControlImpl::ReleasePowerPoint() {
    // The proxies belong to this thread's apartment, which ends with it.
    try {
        StopSinkEvent();
    } catch (...) {
    }
    dispPresentation.ReleaseDispatch();
    dispApp.ReleaseDispatch();
}

// The major version at the start of PowerPoint's version text: its leading
// digits as a 64-bit number, of which the low 32 bits count, signed.
static bool IsVersion14OrLater(const std::wstring& version) {
    long long major = _wtoi64(version.c_str());
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(major))) >= 14;
}

bool PPtControlImpl::OpenAndRunShow(LPCWSTR path) {
    using namespace PowerPointCurrent;
    if (!path || !*path) return false;
    try {
        bAppCreated = dispApp.CreateDispatch(L"Powerpoint.Application") ? 1 : 0;
        if (!bAppCreated) {
            MessageBoxW(nullptr, L"Couldn't start PowerPoint.", nullptr, MB_OK);
            return false;
        }
        StartSinkEvent();
        hShowWnd = nullptr;

        Presentations presentations = dispApp.GetPresentations();
        dispPresentation = presentations.Open(path, 1, 0, 0);
        if (dispPresentation.IsNull()) return false;
        SlideShowSettings settings = dispPresentation.GetSlideShowSettings();
        settings.SetLoopUntilStopped(1);
        settings.SetShowType(ppShowTypeSpeaker);
        bool bNewVersion = IsVersion14OrLater(dispApp.GetVersion());
        // From version 14 the presenter view would take the show's place on
        // the screen; it is off only while the show starts.
        long presenterView = 0;
        if (bNewVersion) {
            presenterView = settings.GetShowPresenterView();
            settings.SetShowPresenterView(0);
        }
        settings.Run();
        if (bNewVersion) settings.SetShowPresenterView(presenterView);
        SlideShowWindow window = dispPresentation.GetSlideShowWindow();
        SlideShowView view = window.GetView();
        view.SetState(ppSlideShowPaused);
        bShowRunning = 1;

        HWND appWnd = FindAppFrameWindow();
        hShowWnd = FindShowWindow(appWnd, path, bNewVersion);
    } catch (CException* e) {
        e->Delete();
        bAppCreated = 0;
    }
    return bShowRunning != 0;
}

void PPtControlImpl::CloseShow() {
    try {
        dispPresentation.Close();
        hShowWnd = nullptr;
        StopSinkEvent();
        dispApp.ReleaseDispatch();
    } catch (CException* e) {
        e->Delete();
    }
}

namespace {
// One handler's work: the last error first, then the exception's own text.
HRESULT LogSinkException(LPCWSTR format, CException* e, HRESULT result) {
    DWORD lastError = GetLastError();
    wchar_t message[260] = {};
    UINT helpContext = 0;
    e->GetErrorMessage(message, 260, &helpContext);
    FRAME_LOG(format, message, static_cast<int>(helpContext), static_cast<int>(lastError));
    e->Delete();
    return result;
}
}  // namespace

HRESULT PPtControlImpl::StartSinkEvent() {
    FRAME_LOG(L"PPtControlImpl::StartSinkEvent .\n");
    HRESULT result = 1;
    ComPtr<IConnectionPointContainer> container;
    try {
        if (!dispApp.m_lpDispatch) {
            result = E_POINTER;
        } else {
            result = dispApp.m_lpDispatch->QueryInterface(IID_IConnectionPointContainer,
                                                          reinterpret_cast<void**>(container.GetAddressOf()));
            if (SUCCEEDED(result) && container) {
                result = container->FindConnectionPoint(PowerPointCurrent::DIID_EApplication,
                                                      pConnPoint.ReleaseAndGetAddressOf());
                if (SUCCEEDED(result) && pConnPoint) {
                    // Advise's own result is not reported: the show runs either way.
                    pConnPoint->Advise(pListener.Get(), &dwCookie);
                    result = S_OK;
                }
            }
        }
    } catch (CMemoryException* e) {
        result = LogSinkException(L"PPtControlImpl::StartSinkEvent CMemoryException %s, ret %d ,error = %d.\n", e,
                                  result);
    } catch (CFileException* e) {
        result = LogSinkException(L"PPtControlImpl::StartSinkEvent CFileException %s, ret %d ,error = %d.\n", e,
                                  result);
    } catch (CException* e) {
        result = LogSinkException(L"PPtControlImpl::StartSinkEvent CException %s, ret %d ,error = %d.\n", e,
                                  result);
    }
    return result;
}

void PPtControlImpl::StopSinkEvent() {
    if (!pConnPoint) return;
    pConnPoint->Unadvise(dwCookie);
    dwCookie = 0;
    pConnPoint.Reset();
}

HWND PPtControlImpl::FindAppFrameWindow() {
    // PowerPoint does not say which window is its own: for the time of one
    // enumeration its caption is a text no other window carries.
    std::wstring caption = dispApp.GetCaption();
    dispApp.SetCaption(kCaptionMarker);
    HWND found = FindCaptionMarkerWindow(kCaptionMarker);
    dispApp.SetCaption(caption.c_str());
    return found;
}

// The slide-show controller behind the class-table row "PPtControl".
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <string>

#include "automation/PowerPointCurrent.h"
#include "classlib/Owners.h"
#include "frame/FrameSdk.h"
#include "slideshow/PPtControl.h"

class PPtEventListener;

// How StartSlideShow starts its show thread: CreateThread. Tests put in one
// that fails, or throws.
extern HANDLE(WINAPI* g_pfnShowCreateThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                             LPDWORD);
// How the show thread posts WM_CLOSE to the wait window: PostMessageW. Tests
// put in one that pauses.
extern BOOL(WINAPI* g_pfnShowPostMessage)(HWND, UINT, WPARAM, LPARAM);

class PPtControlImpl : public IPPtControl, public FRAMEWORKSDK::CFrameUnknown {
public:
    // The class table's creator: NULL without phr; E_FAIL for a NULL host.
    static FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE CreateInstance(IUnknown* outer, IUnknown* host,
                                                                                HRESULT* phr);

    // IUnknown, forwarded to the owner.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPPtControl
    bool STDMETHODCALLTYPE Initialize(IPPtControlSink* sink) override;
    void STDMETHODCALLTYPE Uninitialize() override;
    bool STDMETHODCALLTYPE IsPowerPointInstalled() override;
    bool STDMETHODCALLTYPE StartSlideShow(LPCWSTR path, HWND owner) override;
    void STDMETHODCALLTYPE StopSlideShow() override;
    HWND STDMETHODCALLTYPE GetSlideShowWindow() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ~PPtControlImpl() override;

private:
    friend class PPtControlTestAccess;  // unit tests drive the show-thread members
    PPtControlImpl(IUnknown* outer, IUnknown* host);

    // StartSlideShow's work, while the call holds its own reference.
    bool RunStart(LPCWSTR path, HWND owner);
    static DWORD WINAPI ShowThreadProc(LPVOID param);
    bool OpenAndRunShow(LPCWSTR path);
    void CloseShow();
    HRESULT StartSinkEvent();
    void StopSinkEvent();
    HWND FindAppFrameWindow();
    // Ends a show thread that still lives, without closing the show, and
    // waits for it.
    void EndShowThread();
    // On the show thread before it leaves COM: drops every PowerPoint reference.
    void ReleasePowerPoint();
    // Uninitialize's frees, once no show thread is left to use them.
    void FreeListenerAndEvents();
    // hWaitWnd is written by the host's thread and read by the show thread
    // under csWaitWnd, so that the show thread's WM_CLOSE goes only to a
    // wait window that still exists.
    void SetWaitWnd(HWND hWnd);
    void PostCloseToWaitWnd();

    LONG bShowRunning;
    LONG bAppCreated;
    HWND hShowWnd;
    PowerPointCurrent::Application dispApp;
    PowerPointCurrent::Presentation dispPresentation;
    Microsoft::WRL::ComPtr<PPtEventListener> pListener;
    Microsoft::WRL::ComPtr<IConnectionPoint> pConnPoint;
    DWORD dwCookie;
    std::wstring strPath;
    HWND hWaitWnd;
    owners::unique_handle hStop;
    owners::unique_handle hDone;
    // The show thread, kept so that no thread outlives the controller, and the
    // signal by which Uninitialize and the destructor end one that waits for a
    // stop request that will not come.
    owners::unique_handle hShowThread;
    owners::unique_handle hQuit;
    // Counts Uninitialize calls, so that a start can tell that the host
    // uninitialised the controller from a message handler of its wait loop.
    LONG nUninitialized;
    // The thread inside StopSlideShow's wait, else 0. An Uninitialize that
    // a handler served by that wait makes leaves its join and frees to the
    // stop (bFreesPending): the show thread may be inside Close waiting for
    // that very handler.
    DWORD dwStoppingThread;
    LONG bFreesPending;
    CRITICAL_SECTION csWaitWnd;
};

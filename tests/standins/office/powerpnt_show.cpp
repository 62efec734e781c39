// PowerPoint stand-in, slide-show part: the newer type library's members the
// slide-show controller uses, PowerPoint's application window (its title is
// the Caption), the show windows that SlideShowSettings.Run opens on that
// window's thread, and the EApplication connection point. Further control
// values:
//   Version            REG_SZ  _Application.Version (default "14.0")
//   ShowClass          REG_SZ  the show window's class (default "screenClass")
//   ShowPresenterView  DWORD   SlideShowSettings.ShowPresenterView at start (default 1)
//   SlideShowEndEvent  REG_SZ  name of an auto-reset event: each time the test
//                              sets it, SlideShowEnd (0x7DE) goes to every sink
//   EndOnClose         DWORD   nonzero: Presentation.Close ends the running show
//                              as PowerPoint does, SlideShowEnd going to every
//                              sink before Close returns
// Run opens a show window titled "PowerPoint Slide Show - [NAME]" (NAME the
// presentation's file name); a presenter window "PowerPoint Presenter View -
// [NAME]" with a child "Presenter View" stands beside it for a version below
// 14, or from 14 on when ShowPresenterView is nonzero at Run. The journal
// gets "show window NAME", "presenter window NAME", "advise EApplication",
// "unadvise EApplication" and "fire SlideShowEnd N" (N sinks). The windows
// go with the process, when the last object is released.
#include <ocidl.h>
#include <olectl.h>

#include <cwchar>
#include <vector>

#include "StandinCom.h"

namespace {
using standin::Invocation;
using standin::kGet;
using standin::kMethod;
using standin::kPut;

// {914934C2-5A91-11CF-8700-00AA0060263B}
const IID kDIID_EApplication = {0x914934C2, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
const UINT kFireMessage = WM_APP + 1;

HWND g_appWindow = nullptr;
std::vector<HWND> g_showWindows;
std::vector<IDispatch*> g_sinks;  // by cookie - 1; NULL once unadvised

// One sink list per process: REGCLS_SINGLEUSE gives every application its own.
void FireSlideShowEnd() {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = nullptr;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    int fired = 0;
    for (IDispatch* sink : std::vector<IDispatch*>(g_sinks)) {
        if (!sink) continue;
        sink->AddRef();
        sink->Invoke(0x7DE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
        ++fired;
    }
    standin::Journal(L"fire SlideShowEnd " + std::to_wstring(fired));
}

}  // namespace

// Called by Presentation.Close.
void EndShowsOnClose() {
    if (!g_showWindows.empty() && standin::ControlDword(L"EndOnClose", 0)) FireSlideShowEnd();
}

namespace {
LRESULT CALLBACK AppWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kFireMessage) {
        FireSlideShowEnd();
        return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

DWORD WINAPI WatchEndEvent(LPVOID param) {
    HANDLE event = param;
    while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) PostMessageW(g_appWindow, kFireMessage, 0, 0);
    return 0;
}

void RegisterWindowClass(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

// PowerPoint's application window, made on first need on the server's thread.
HWND AppWindow() {
    if (g_appWindow) return g_appWindow;
    RegisterWindowClass(L"PP12FrameClass", AppWindowProc);
    g_appWindow = CreateWindowExW(0, L"PP12FrameClass", L"Microsoft PowerPoint", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    std::wstring eventName = standin::ControlString(L"SlideShowEndEvent");
    if (!eventName.empty()) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
        if (event) {
            HANDLE thread = CreateThread(nullptr, 0, WatchEndEvent, event, 0, nullptr);
            if (thread) CloseHandle(thread);
        }
    }
    return g_appWindow;
}

HWND MakeTopLevel(const std::wstring& cls, const std::wstring& title) {
    RegisterWindowClass(cls.c_str(), DefWindowProcW);
    return CreateWindowExW(0, cls.c_str(), title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

std::wstring FileNameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

HRESULT RunShow(Invocation& in) {
    AppWindow();
    std::wstring name = FileNameOf(in.self.values[L"path"]);
    std::wstring cls = standin::ControlString(L"ShowClass", L"screenClass");
    long major = _wtol(standin::ControlString(L"Version", L"14.0").c_str());
    bool presenter = major < 14 || in.App().values[L"ShowPresenterView"] != L"0";
    HWND show = MakeTopLevel(cls, L"PowerPoint Slide Show - [" + name + L"]");
    if (!show) return in.Raise(L"The stand-in could not open the show window.");
    g_showWindows.push_back(show);
    standin::Journal(L"show window " + name);
    if (presenter) {
        // Made after the show window, so it comes first in the z-order.
        HWND view = MakeTopLevel(cls, L"PowerPoint Presenter View - [" + name + L"]");
        if (view) {
            RegisterWindowClass(L"PresenterPane", DefWindowProcW);
            HWND pane = CreateWindowExW(0, L"PresenterPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, view,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
            CreateWindowExW(0, L"PresenterPane", L"Presenter View", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, pane,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
            g_showWindows.push_back(view);
            standin::Journal(L"presenter window " + name);
        }
    }
    standin::DispObject* window = standin::DispObject::Create(L"SlideShowWindow", in.self.AppPtr());
    window->values[L"path"] = in.self.values[L"path"];
    return in.ReturnObject(window);
}

// The connection point container and its one point, for the EApplication
// events; both live as long as the process, like the class factory.
class AppEvents : public IConnectionPointContainer, public IConnectionPoint {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
        } else if (riid == IID_IConnectionPoint) {
            *ppv = static_cast<IConnectionPoint*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != kDIID_EApplication) return CONNECT_E_NOCONNECTION;
        *out = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = kDIID_EApplication;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (!out) return E_POINTER;
        *out = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        IDispatch* events = nullptr;
        // The events' own id first, as PowerPoint asks; a sink in another
        // process answers it only where a proxy for the dispinterface is
        // registered, so IDispatch is taken then (the events are late-bound).
        if ((FAILED(sink->QueryInterface(kDIID_EApplication, reinterpret_cast<void**>(&events))) || !events) &&
            (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events))) || !events)) {
            standin::Journal(L"advise EApplication -> refused");
            return CONNECT_E_CANNOTCONNECT;
        }
        AppWindow();
        g_sinks.push_back(events);
        *cookie = static_cast<DWORD>(g_sinks.size());
        standin::Journal(L"advise EApplication");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        if (cookie == 0 || cookie > g_sinks.size() || !g_sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
        IDispatch* sink = g_sinks[cookie - 1];
        g_sinks[cookie - 1] = nullptr;
        sink->Release();
        standin::Journal(L"unadvise EApplication");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};
AppEvents g_events;

standin::ExtraInterfaces appEvents(L"Application", [](standin::DispObject&, REFIID riid, void** ppv) -> HRESULT {
    if (riid != IID_IConnectionPointContainer) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPointContainer*>(&g_events);
    return S_OK;
});

standin::Members application(L"Application", {
    {0x7DE, L"Version", kGet, {}, [](Invocation& in) {
         return in.ReturnString(standin::ControlString(L"Version", L"14.0"));
     }},
    {0x7D9, L"Caption", kGet, {}, [](Invocation& in) {
         wchar_t title[260] = {};
         GetWindowTextW(AppWindow(), title, 260);
         return in.ReturnString(title);
     }},
    {0x7D9, L"Caption", kPut, {VT_BSTR}, [](Invocation& in) {
         SetWindowTextW(AppWindow(), in.Str(0).c_str());
         return S_OK;
     }},
});

standin::Members presentation(L"Presentation", {
    {0x7DF, L"SlideShowSettings", kGet, {}, [](Invocation& in) {
         standin::DispObject* settings = standin::DispObject::Create(L"SlideShowSettings", in.self.AppPtr());
         settings->values[L"path"] = in.self.values[L"path"];
         if (!in.App().values.count(L"ShowPresenterView"))
             in.App().values[L"ShowPresenterView"] =
                 std::to_wstring(standin::ControlDword(L"ShowPresenterView", 1));
         return in.ReturnObject(settings);
     }},
    {0x7FF, L"SlideShowWindow", kGet, {}, [](Invocation& in) {
         if (g_showWindows.empty()) return in.Raise(L"No slide show is running.");
         return in.ReturnObject(standin::DispObject::Create(L"SlideShowWindow", in.self.AppPtr()));
     }},
});

standin::Members settings(L"SlideShowSettings", {
    {0x7D9, L"LoopUntilStopped", kPut, {VT_I4}, nullptr},
    {0x7DA, L"ShowType", kPut, {VT_I4}, nullptr},
    {0x7E0, L"ShowPresenterView", kGet, {}, [](Invocation& in) {
         return in.ReturnLong(_wtol(in.App().values[L"ShowPresenterView"].c_str()));
     }},
    {0x7E0, L"ShowPresenterView", kPut, {VT_I4}, [](Invocation& in) {
         in.App().values[L"ShowPresenterView"] = std::to_wstring(in.Long(0));
         return S_OK;
     }},
    {0x7D8, L"Run", kMethod, {}, RunShow},
});

standin::Members window(L"SlideShowWindow", {
    {0x7D3, L"View", kGet, {}, [](Invocation& in) {
         return in.ReturnObject(standin::DispObject::Create(L"SlideShowView", in.self.AppPtr()));
     }},
});

standin::Members view(L"SlideShowView", {
    {0x7D6, L"State", kPut, {VT_I4}, [](Invocation& in) {
         in.App().values[L"State"] = std::to_wstring(in.Long(0));
         return S_OK;
     }},
    {0x7D6, L"State", kGet, {}, [](Invocation& in) {
         return in.ReturnLong(_wtol(in.App().values[L"State"].c_str()));
     }},
});
}  // namespace

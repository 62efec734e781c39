// The host log binding and the framework's host-service helpers.
#include "frame/HostLog.h"

#include "classlib/Owners.h"

using Microsoft::WRL::ComPtr;

IFrameLog* volatile g_pFrameLog = nullptr;

namespace {
// A plain pointer, as the log's: an owner with a destructor would call into
// the host from the module's static clean-up, at its detach under the loader
// lock. Only FrameDetachHostService lets go of the service.
IFrameHostService* g_pHostService = nullptr;
LONG_PTR g_hostServiceFirst = 0;
LONG_PTR g_hostServiceSecond = 0;

// 1 while one thread binds the log. The host writes the log straight into
// g_pFrameLog, so two first creations at once would both be given a log and
// one of them would leak: the one that finds a binding under way leaves it
// to that one, without waiting for the host's GetLog.
volatile LONG g_logBinding = 0;

template <typename Open>
HRESULT InitLogWith(Open open) {
    if (g_pFrameLog) return S_OK;
    if (InterlockedCompareExchange(&g_logBinding, 1, 0) != 0) return S_FALSE;
    // Bound by another thread between the test above and the guard.
    HRESULT hr = g_pFrameLog ? S_OK : open(const_cast<IFrameLog**>(&g_pFrameLog));
    InterlockedExchange(&g_logBinding, 0);
    return hr;
}

template <typename Call>
HRESULT OpenLogWith(IUnknown* host, LPCWSTR module, Call getLog) {
    if (!host || !module) return E_FAIL;
    ComPtr<IFrameLogService> service;
    HRESULT hr = host->QueryInterface(IID_IFrameLogService, reinterpret_cast<void**>(service.GetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = getLog(service.Get());
    return FAILED(hr) ? hr : S_OK;
}
}  // namespace

HRESULT FrameOpenHostLog(IUnknown* host, LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog) {
    return OpenLogWith(host, module, [&](IFrameLogService* s) { return s->GetLog(module, a, b, ppLog); });
}

HRESULT FrameOpenHostLogEx(IUnknown* host, LPCWSTR module, LONG a, LONG b, LONG c, IFrameLog** ppLog) {
    return OpenLogWith(host, module, [&](IFrameLogService* s) { return s->GetLogEx(module, a, b, c, ppLog); });
}

HRESULT FrameInitHostLog(IUnknown* host, LPCWSTR module, LONG a, LONG b) {
    return InitLogWith([&](IFrameLog** ppLog) { return FrameOpenHostLog(host, module, a, b, ppLog); });
}

HRESULT FrameInitHostLogEx(IUnknown* host, LPCWSTR module, LONG a, LONG b, LONG c) {
    return InitLogWith([&](IFrameLog** ppLog) { return FrameOpenHostLogEx(host, module, a, b, c, ppLog); });
}

HRESULT FrameSafeRelease(IUnknown* p) {
    owners::AdoptRef(p).Reset();
    return S_OK;
}

// Clearing the pointer makes a second call harmless and lets a later init open a new log.
HRESULT FrameTermHostLog() {
    FrameSafeRelease(g_pFrameLog);
    g_pFrameLog = nullptr;
    return S_OK;
}

HRESULT FrameAttachHostService(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    if (!host || !a || g_pHostService) return E_FAIL;
    IFrameHostService* service = nullptr;
    HRESULT hr = host->QueryInterface(IID_IFrameHostService, reinterpret_cast<void**>(&service));
    if (FAILED(hr)) return hr;
    g_pHostService = service;
    g_hostServiceFirst = g_pHostService->Method4();
    g_hostServiceSecond = g_pHostService->Method5(a, b, 2, 0);
    if (g_hostServiceSecond == 0) {
        g_hostServiceFirst = 0;
        g_pHostService = nullptr;
        FrameSafeRelease(service);
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT FrameDetachHostService() {
    if (IFrameHostService* service = g_pHostService) {
        if (g_hostServiceSecond) service->Method6(g_hostServiceSecond);
        g_pHostService = nullptr;
        FrameSafeRelease(service);
    }
    g_hostServiceFirst = 0;
    g_hostServiceSecond = 0;
    return S_OK;
}

namespace {
template <typename Call>
LONG_PTR CallHostService(IUnknown* host, LONG_PTR a, Call call) {
    if (!host || !a) return E_FAIL;
    ComPtr<IFrameHostService> service;
    HRESULT hr = host->QueryInterface(IID_IFrameHostService, reinterpret_cast<void**>(service.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return call(service.Get());
}
}  // namespace

LONG_PTR FrameCallHostServiceA(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    return CallHostService(host, a, [&](IFrameHostService* s) { return s->Method7(a, b); });
}

LONG_PTR FrameCallHostServiceB(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    return CallHostService(host, a, [&](IFrameHostService* s) { return s->Method8(a, b); });
}

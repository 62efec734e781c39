// The host log binding and the framework's host-service helpers.
#include "frame/HostLog.h"

#include "classlib/Owners.h"

using Microsoft::WRL::ComPtr;

IFrameLog* volatile g_pFrameLog = nullptr;

namespace {
ComPtr<IFrameHostService> g_hostService;
LONG_PTR g_hostServiceFirst = 0;
LONG_PTR g_hostServiceSecond = 0;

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
    if (g_pFrameLog) return S_OK;
    return FrameOpenHostLog(host, module, a, b, const_cast<IFrameLog**>(&g_pFrameLog));
}

HRESULT FrameInitHostLogEx(IUnknown* host, LPCWSTR module, LONG a, LONG b, LONG c) {
    if (g_pFrameLog) return S_OK;
    return FrameOpenHostLogEx(host, module, a, b, c, const_cast<IFrameLog**>(&g_pFrameLog));
}

HRESULT FrameSafeRelease(IUnknown* p) {
    owners::AdoptRef(p).Reset();
    return S_OK;
}

HRESULT FrameTermHostLog() {
    FrameSafeRelease(g_pFrameLog);
    g_pFrameLog = nullptr;
    return S_OK;
}

HRESULT FrameAttachHostService(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    if (!host || !a || g_hostService) return E_FAIL;
    ComPtr<IFrameHostService> service;
    HRESULT hr = host->QueryInterface(IID_IFrameHostService, reinterpret_cast<void**>(service.GetAddressOf()));
    if (FAILED(hr)) return hr;
    g_hostService.Swap(service);
    g_hostServiceFirst = g_hostService->Method4();
    g_hostServiceSecond = g_hostService->Method5(a, b, 2, 0);
    if (g_hostServiceSecond == 0) {
        g_hostServiceFirst = 0;
        g_hostService.Reset();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT FrameDetachHostService() {
    if (g_hostService) {
        if (g_hostServiceSecond) g_hostService->Method6(g_hostServiceSecond);
        g_hostService.Reset();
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

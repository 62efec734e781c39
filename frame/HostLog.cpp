// The host log binding and the framework's host-service helpers.
#include "frame/HostLog.h"

IFrameLog* volatile g_pFrameLog = nullptr;

namespace {
IFrameHostService* g_pHostService = nullptr;
LONG_PTR g_hostServiceFirst = 0;
LONG_PTR g_hostServiceSecond = 0;

template <typename Call>
HRESULT OpenLogWith(IUnknown* host, LPCWSTR module, Call getLog) {
    if (!host || !module) return E_FAIL;
    IFrameLogService* service = nullptr;
    HRESULT hr = host->QueryInterface(IID_IFrameLogService, reinterpret_cast<void**>(&service));
    if (FAILED(hr)) return hr;
    hr = getLog(service);
    service->Release();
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
    if (p) p->Release();
    return S_OK;
}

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
    g_hostServiceFirst = service->Method4();
    g_hostServiceSecond = service->Method5(a, b, 2, 0);
    if (g_hostServiceSecond == 0) {
        g_hostServiceFirst = 0;
        g_pHostService = nullptr;
        service->Release();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT FrameDetachHostService() {
    if (g_pHostService) {
        if (g_hostServiceSecond) g_pHostService->Method6(g_hostServiceSecond);
        g_pHostService->Release();
        g_pHostService = nullptr;
    }
    g_hostServiceFirst = 0;
    g_hostServiceSecond = 0;
    return S_OK;
}

namespace {
template <typename Call>
LONG_PTR CallHostService(IUnknown* host, LONG_PTR a, Call call) {
    if (!host || !a) return E_FAIL;
    IFrameHostService* service = nullptr;
    HRESULT hr = host->QueryInterface(IID_IFrameHostService, reinterpret_cast<void**>(&service));
    if (FAILED(hr)) return hr;
    LONG_PTR result = call(service);
    service->Release();
    return result;
}
}  // namespace

LONG_PTR FrameCallHostServiceA(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    return CallHostService(host, a, [&](IFrameHostService* s) { return s->Method7(a, b); });
}

LONG_PTR FrameCallHostServiceB(IUnknown* host, LONG_PTR a, LONG_PTR b) {
    return CallHostService(host, a, [&](IFrameHostService* s) { return s->Method8(a, b); });
}

// Binding to the host's log service, and the one way every line is written.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {19B9932D-1068-4ADD-A642-0B95EBF338A9}
inline const IID IID_IFrameLogService = {0x19B9932D, 0x1068, 0x4ADD, {0xA6, 0x42, 0x0B, 0x95, 0xEB, 0xF3, 0x38, 0xA9}};
// {E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}
inline const IID IID_IFrameHostService = {0xE67F5F27, 0xCB02, 0xD0B6, {0x62, 0xE2, 0x50, 0x0A, 0xB0, 0xC5, 0xB0, 0xD6}};

// The host's log object. Only Release and the thirteenth method are used; the
// slots between them belong to the host and are kept for their positions.
struct IFrameLog : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
    // Variadic, so cdecl with `this` on the stack. %s is a wide string, %d a
    // signed 32-bit integer.
    virtual HRESULT Log(LPCWSTR format, ...) = 0;
};

struct IFrameLogService : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLog(LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLogEx(LPCWSTR module, LONG a, LONG b, LONG c, IFrameLog** ppLog) = 0;
};

// A host service the framework can reach; its methods 4 to 8 are called as
// plain values pass through.
struct IFrameHostService : public IUnknown {
    virtual LONG_PTR STDMETHODCALLTYPE Method4() = 0;
    virtual LONG_PTR STDMETHODCALLTYPE Method5(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d) = 0;
    virtual LONG_PTR STDMETHODCALLTYPE Method6(LONG_PTR cookie) = 0;
    virtual LONG_PTR STDMETHODCALLTYPE Method7(LONG_PTR a, LONG_PTR b) = 0;
    virtual LONG_PTR STDMETHODCALLTYPE Method8(LONG_PTR a, LONG_PTR b) = 0;
};

extern IFrameLog* volatile g_pFrameLog;

HRESULT FrameInitHostLog(IUnknown* host, LPCWSTR module, LONG a, LONG b);
HRESULT FrameOpenHostLog(IUnknown* host, LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog);
HRESULT FrameInitHostLogEx(IUnknown* host, LPCWSTR module, LONG a, LONG b, LONG c);
HRESULT FrameOpenHostLogEx(IUnknown* host, LPCWSTR module, LONG a, LONG b, LONG c, IFrameLog** ppLog);
HRESULT FrameTermHostLog();
HRESULT FrameSafeRelease(IUnknown* p);

HRESULT FrameAttachHostService(IUnknown* host, LONG_PTR a, LONG_PTR b);
HRESULT FrameDetachHostService();
LONG_PTR FrameCallHostServiceA(IUnknown* host, LONG_PTR a, LONG_PTR b);
LONG_PTR FrameCallHostServiceB(IUnknown* host, LONG_PTR a, LONG_PTR b);

// Writes one line to the host's log when one is bound; otherwise nothing.
#define FRAME_LOG(...)                                   \
    do {                                                 \
        IFrameLog* frameLog_ = g_pFrameLog;              \
        if (frameLog_) frameLog_->Log(__VA_ARGS__);      \
    } while (0)

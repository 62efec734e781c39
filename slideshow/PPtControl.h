// The slide-show controller's host interface and the host's end-of-show callback.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {34287FF0-6943-498D-B964-A5DB4D18D279}
inline const IID IID_IPPtControl = {0x34287FF0, 0x6943, 0x498D, {0xB9, 0x64, 0xA5, 0xDB, 0x4D, 0x18, 0xD2, 0x79}};

// The host's plain callback object: no IUnknown, never reference-counted,
// called as an ordinary virtual member function (no virtual destructor, so
// the table layout matches the host's).
struct IPPtControlSink {
    virtual void OnSlideShowEnd() = 0;
};

// Booleans are one byte; every method uses the COM calling form.
struct IPPtControl : public IUnknown {
    virtual bool STDMETHODCALLTYPE Initialize(IPPtControlSink* sink) = 0;
    virtual void STDMETHODCALLTYPE Uninitialize() = 0;
    virtual bool STDMETHODCALLTYPE IsPowerPointInstalled() = 0;
    virtual bool STDMETHODCALLTYPE StartSlideShow(LPCWSTR path, HWND owner) = 0;
    virtual void STDMETHODCALLTYPE StopSlideShow() = 0;
    virtual HWND STDMETHODCALLTYPE GetSlideShowWindow() = 0;
};

// The sink for PowerPoint's application events (PowerPointCurrent's
// DIID_EApplication): passes the end of a slide show on to the host's callback.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include "slideshow/PPtControl.h"

class PPtEventListener final : public IDispatch {
public:
    PPtEventListener();
    PPtEventListener(const PPtEventListener&) = delete;
    PPtEventListener& operator=(const PPtEventListener&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* dispIds) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispId, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // NULL detaches the host; safe against a concurrent Invoke.
    void SetSink(IPPtControlSink* sink);

private:
    ~PPtEventListener() = default;

    // The host's thread, the show thread and COM's delivery thread all reach
    // the listener, so both fields change atomically.
    volatile LONG nRef;
    IPPtControlSink* volatile pSink;
};

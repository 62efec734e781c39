// PowerPoint's EApplication events as a plain IDispatch: only SlideShowEnd is
// acted on; every other event is acknowledged and dropped.
#include "slideshow/PPtEventListener.h"

#include "automation/PowerPointCurrent.h"

using PowerPointCurrent::DIID_EApplication;
using PowerPointCurrent::DISPID_SlideShowEnd;

// The count starts at zero, so the creator must take a reference before any temporary AddRef and
// Release pair, which would otherwise delete the new object.
PPtEventListener::PPtEventListener() : nRef(0), pSink(nullptr) {}

HRESULT STDMETHODCALLTYPE PPtEventListener::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID_EApplication)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PPtEventListener::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&nRef)); }

ULONG STDMETHODCALLTYPE PPtEventListener::Release() {
    LONG count = InterlockedDecrement(&nRef);
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE PPtEventListener::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PPtEventListener::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PPtEventListener::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PPtEventListener::Invoke(DISPID dispId, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*,
                                                   EXCEPINFO*, UINT*) {
    if (!IsEqualIID(riid, IID_NULL)) return E_INVALIDARG;
    if (dispId == DISPID_SlideShowEnd) {
        // One read: the sink may be cleared at any moment by Uninitialize.
        IPPtControlSink* sink =
            static_cast<IPPtControlSink*>(InterlockedCompareExchangePointer(
                reinterpret_cast<PVOID volatile*>(&pSink), nullptr, nullptr));
        // The host's code must not unwind into COM's dispatch frame.
        if (sink) {
            try {
                sink->OnSlideShowEnd();
            } catch (...) {
            }
        }
    }
    return S_OK;
}

void PPtEventListener::SetSink(IPPtControlSink* sink) {
    // No reference is taken on the sink; the host keeps ownership of it.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&pSink), sink);
}

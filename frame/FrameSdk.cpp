// The framework object base: reference counting that works aggregated or not,
// and the live-object counter read by the unload question.
#include "frame/FrameSdk.h"

namespace FRAMEWORKSDK {

volatile LONG g_cFrameObjects = 0;

CFrameBaseObject::CFrameBaseObject(LPCWSTR) { InterlockedIncrement(&g_cFrameObjects); }
CFrameBaseObject::~CFrameBaseObject() { InterlockedDecrement(&g_cFrameObjects); }

CFrameUnknown::CFrameUnknown(LPCWSTR name, IUnknown* outer, IUnknown* host)
    : CFrameBaseObject(name),
      m_pOwner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))),
      m_cRef(0),
      m_pHost(host) {}

CFrameUnknown::~CFrameUnknown() {}

HRESULT STDMETHODCALLTYPE CFrameUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown))
        return FrameGetInterface(static_cast<INonDelegatingUnknown*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

static ULONG AtLeastOne(LONG v) {
    ULONG u = static_cast<ULONG>(v);
    return u > 1 ? u : 1;
}

ULONG STDMETHODCALLTYPE CFrameUnknown::NonDelegatingAddRef() {
    InterlockedIncrement(&m_cRef);
    return AtLeastOne(m_cRef);
}

ULONG STDMETHODCALLTYPE CFrameUnknown::NonDelegatingRelease() {
    if (InterlockedDecrement(&m_cRef) == 0) {
        // No other reference exists now; an AddRef/Release pair made by the
        // destructor must not delete the object a second time.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return AtLeastOne(m_cRef);
}

HRESULT FrameGetInterface(void* pInterface, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pInterface;
    static_cast<IUnknown*>(pInterface)->AddRef();
    return S_OK;
}

LONG FrameGetObjectCount() { return g_cFrameObjects; }

}  // namespace FRAMEWORKSDK

// The object framework every host-visible object is built on: an aggregatable
// reference-counted base and the module-wide live-object counter.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace FRAMEWORKSDK {

// Same slot layout as IUnknown, so a pointer to it can be handed out as one.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

extern volatile LONG g_cFrameObjects;

// Counts framework objects for the unload question; holds no data.
class CFrameBaseObject {
public:
    explicit CFrameBaseObject(LPCWSTR name);
    ~CFrameBaseObject();
    CFrameBaseObject(const CFrameBaseObject&) = delete;
    CFrameBaseObject& operator=(const CFrameBaseObject&) = delete;
};

class CFrameUnknown : public INonDelegatingUnknown, public CFrameBaseObject {
public:
    CFrameUnknown(LPCWSTR name, IUnknown* outer, IUnknown* host);
    virtual ~CFrameUnknown();

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* GetOwner() const { return m_pOwner; }
    IUnknown* GetHost() const { return m_pHost; }

private:
    IUnknown* const m_pOwner;  // not reference-counted
    volatile LONG m_cRef;
    IUnknown* m_pHost;         // not reference-counted, not used by the base
};

// Stores the pointer and adds a reference through its own second slot.
HRESULT FrameGetInterface(void* pInterface, void** ppv);
LONG FrameGetObjectCount();

}  // namespace FRAMEWORKSDK

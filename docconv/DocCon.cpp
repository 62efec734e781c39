// The "DocCon" object: tests the host's arguments, switches to the module's
// state where the entry points need it, and forwards to the one engine.
#include "docconv/DocCon.h"

#include <cstring>
#include <new>

#include "classlib/AfxWin.h"
#include "frame/HostEdge.h"


// The comma expression stores S_OK before the engine is fetched. phr is written without a test, so
// it must not be null.
CDocCon::CDocCon(IUnknown* outer, IUnknown* host, HRESULT* phr)
    : FRAMEWORKSDK::CFrameUnknown(L"DocCon", outer, host), m_pEngine((*phr = S_OK, CDocToPic::GetInstance())) {}

CDocCon::~CDocCon() {}

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE CDocCon::CreateInstance(IUnknown* outer, IUnknown* host,
                                                                              HRESULT* phr) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!phr) return nullptr;
    CDocCon* object = nullptr;
    try {
        object = new (std::nothrow) CDocCon(outer, host, phr);
    } catch (...) {
        // The construction failed after the allocation; the object is gone.
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!object) return nullptr;
    if (FAILED(*phr)) {
        delete object;
        return nullptr;
    }
    return static_cast<FRAMEWORKSDK::INonDelegatingUnknown*>(object);
}

HRESULT STDMETHODCALLTYPE CDocCon::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Compares all 16 bytes of the identifier; others go on to the base class.
    if (std::memcmp(&riid, &IID_IDocCon, sizeof(IID)) == 0)
        return FRAMEWORKSDK::FrameGetInterface(static_cast<IDocCon*>(this), ppv);
    return CFrameUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// This and the two counting methods go to the owner, so an aggregate shows one identity and one
// count.
HRESULT STDMETHODCALLTYPE CDocCon::QueryInterface(REFIID riid, void** ppv) {
    return GetOwner()->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE CDocCon::AddRef() { return GetOwner()->AddRef(); }
ULONG STDMETHODCALLTYPE CDocCon::Release() { return GetOwner()->Release(); }

HRESULT STDMETHODCALLTYPE CDocCon::SetHtmlPrintHandler(IHtmlPrintHandler* handler) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        m_pEngine->SetHtmlPrintHandler(handler);
        return 1;
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::StartConvert(LPCWSTR inputPath, LPCWSTR outputDir, LONG outType,
                                                const ConvertNotify* notify, DWORD priority, LONG* jobId) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        if (!notify || !inputPath || !outputDir) return E_POINTER;
        // The engine writes the id through this place: without one nothing is queued.
        if (!jobId) return E_POINTER;
        return m_pEngine->StartConvert(inputPath, outputDir, outType, notify, priority, jobId);
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::GetConvertState(LONG jobId, LONG* status, LONG* percent, LONG* pages) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        m_pEngine->GetJobState(jobId, status, percent, pages);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::GetConvertFiles(LONG jobId, OutputFileEntry* entries, DWORD* count) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_pEngine->GetResultFiles(jobId, entries, count) ? S_OK : E_FAIL;
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::RemoveConvert(LONG jobId) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        m_pEngine->RemoveJobState(jobId);
        return 0;
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::StopConvert(LONG jobId) {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        m_pEngine->CancelJob(jobId);
        return 0;
    });
}

HRESULT STDMETHODCALLTYPE CDocCon::StopAll() {
    return AtHostEdge(E_OUTOFMEMORY, [&]() -> HRESULT {
        m_pEngine->ClearAll();
        return 0;
    });
}

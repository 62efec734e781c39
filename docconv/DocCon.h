// The "DocCon" object: argument tests and one engine call per method.
#pragma once
#include "docconv/DocToPic.h"
#include "docconv/IDocCon.h"
#include "frame/FrameSdk.h"

// Joins the IDocCon interface to the framework's reference-counted base, with each call passing to
// the shared engine. Both bases bring their own part of the COM contract: the public IUnknown
// methods delegate to the owner, and the non-delegating query does the real lookup. The object's
// lifetime has no bearing on the jobs it started.
class CDocCon : public IDocCon, public FRAMEWORKSDK::CFrameUnknown {
public:
    // phr must point to a valid HRESULT, as construction writes to it.
    CDocCon(IUnknown* outer, IUnknown* host, HRESULT* phr);
    ~CDocCon() override;

    // The creator of the class table's "DocCon" row.
    static FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE CreateInstance(IUnknown* outer, IUnknown* host,
                                                                                HRESULT* phr);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetHtmlPrintHandler(IHtmlPrintHandler* handler) override;
    HRESULT STDMETHODCALLTYPE StartConvert(LPCWSTR inputPath, LPCWSTR outputDir, LONG outType,
                                           const ConvertNotify* notify, DWORD priority, LONG* jobId) override;
    HRESULT STDMETHODCALLTYPE GetConvertState(LONG jobId, LONG* status, LONG* percent, LONG* pages) override;
    HRESULT STDMETHODCALLTYPE GetConvertFiles(LONG jobId, OutputFileEntry* entries, DWORD* count) override;
    HRESULT STDMETHODCALLTYPE RemoveConvert(LONG jobId) override;
    HRESULT STDMETHODCALLTYPE StopConvert(LONG jobId) override;
    HRESULT STDMETHODCALLTYPE StopAll() override;

    // Called for the object itself; going through QueryInterface here would lead back to the
    // owner.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

private:
    // Fetched once during construction and never changed, so methods use it without a null test.
    CDocToPic* const m_pEngine;  // not owned: the engine outlives every object
};

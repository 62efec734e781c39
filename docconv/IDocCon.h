// The host's interface to the document converter, class-table name "DocCon".
#pragma once
#include <windows.h>
#include <unknwn.h>

#include "docconv/ConvertTypes.h"
#include "frame/HtmlPrintHandler.h"

// {D2857633-752F-45CE-B681-F5B2FC21946A}
inline const IID IID_IDocCon = {0xD2857633, 0x752F, 0x45CE, {0xB6, 0x81, 0xF5, 0xB2, 0xFC, 0x21, 0x94, 0x6A}};

struct IDocCon : public IUnknown {
    // Returns 1.
    virtual HRESULT STDMETHODCALLTYPE SetHtmlPrintHandler(IHtmlPrintHandler* handler) = 0;
    // E_POINTER for a missing descriptor, path, folder or id place; else 1.
    virtual HRESULT STDMETHODCALLTYPE StartConvert(LPCWSTR inputPath, LPCWSTR outputDir, LONG outType,
                                                   const ConvertNotify* notify, DWORD priority, LONG* jobId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConvertState(LONG jobId, LONG* status, LONG* percent, LONG* pages) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConvertFiles(LONG jobId, OutputFileEntry* entries, DWORD* count) = 0;
    // Returns 0.
    virtual HRESULT STDMETHODCALLTYPE RemoveConvert(LONG jobId) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopConvert(LONG jobId) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopAll() = 0;
};

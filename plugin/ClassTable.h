// The class table handed to the host, and creation of objects by class id.
#pragma once
#include "frame/FrameSdk.h"

typedef FRAMEWORKSDK::INonDelegatingUnknown*(STDMETHODCALLTYPE* FrameCreatorFunc)(IUnknown* outer, IUnknown* host,
                                                                                  HRESULT* phr);

// One 16-byte row; the host reads the table, so its layout is fixed.
struct FrameClassEntry {
    LPCWSTR pszName;
    const CLSID* pClsid;
    DWORD dwReserved;
    FrameCreatorFunc pfnCreate;
};

extern const FrameClassEntry g_FrameClassTable[];
extern const LONG g_cFrameClasses;

extern const CLSID CLSID_DocCon;      // {6DF1A539-D217-4E21-B529-4D8DED995799}
extern const CLSID CLSID_PPtControl;  // {64C3F87E-390E-4FAC-9A50-31604F0E17F3}

// The first row whose class id equals clsid over all 16 bytes, skipping rows
// without a class id or creator; NULL when none does.
const FrameClassEntry* FrameFindClass(REFCLSID clsid, const FrameClassEntry* table, LONG count);
HRESULT FrameCreateFromTable(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host, void** ppv,
                             const FrameClassEntry* table, LONG count);
HRESULT FrameCreateInstance(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host, void** ppv);
// True when the module's class table holds clsid.
bool FrameIsKnownClass(REFCLSID clsid);
HRESULT FrameCanUnloadNow();

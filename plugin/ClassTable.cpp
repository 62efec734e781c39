// The module's class table and the lookup that creates an object from a row.
#include "plugin/ClassTable.h"

#include <cstring>

#include "docconv/DocConEntry.h"
#include "slideshow/PPtControlEntry.h"

const CLSID CLSID_DocCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};
const CLSID CLSID_PPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};

// A row whose creator has not been built yet answers E_FAIL by the lookup rule.
const FrameClassEntry g_FrameClassTable[] = {
    {L"DocCon", &CLSID_DocCon, 0, DocConCreateInstance},
    {L"PPtControl", &CLSID_PPtControl, 0, PPtControlCreateInstance},
};
const LONG g_cFrameClasses = 2;

const FrameClassEntry* FrameFindClass(REFCLSID clsid, const FrameClassEntry* table, LONG count) {
    for (LONG i = 0; i < count; ++i) {
        if (!table[i].pClsid || !table[i].pfnCreate) continue;
        if (std::memcmp(table[i].pClsid, &clsid, sizeof(CLSID)) == 0) return &table[i];
    }
    return nullptr;
}

HRESULT FrameCreateFromTable(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host, void** ppv,
                             const FrameClassEntry* table, LONG count) {
    if (!ppv) return E_POINTER;
    HRESULT hr = E_FAIL;
    const FrameClassEntry* row = FrameFindClass(clsid, table, count);
    if (!row) return E_FAIL;

    FRAMEWORKSDK::INonDelegatingUnknown* object = row->pfnCreate(outer, host, &hr);
    if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // Every creator hands out the non-delegating part of a CFrameUnknown.
    if (FAILED(hr)) {
        delete static_cast<FRAMEWORKSDK::CFrameUnknown*>(object);
        return hr;
    }
    object->NonDelegatingAddRef();
    HRESULT result = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return result;
}

HRESULT FrameCreateInstance(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host, void** ppv) {
    return FrameCreateFromTable(clsid, riid, outer, host, ppv, g_FrameClassTable, g_cFrameClasses);
}

bool FrameIsKnownClass(REFCLSID clsid) { return FrameFindClass(clsid, g_FrameClassTable, g_cFrameClasses) != nullptr; }

HRESULT FrameCanUnloadNow() { return FRAMEWORKSDK::g_cFrameObjects == 0 ? S_OK : S_FALSE; }

// The export NivoDll and its callbacks, at the module's composition root: the
// host's calls come in here and go on to the class table and the converter.
#include "plugin/PluginEntry.h"

#include "docconv/DocConEntry.h"
#include "frame/HostEdge.h"
#include "frame/HostLog.h"
#include "plugin/ClassTable.h"

// NivoDll, GetVersion and GetClassTable only copy constants: nothing in them
// can throw.
extern "C" HRESULT STDMETHODCALLTYPE NivoDll(PluginEntryTable* table) {
    if (!table) return E_POINTER;
    if (table->cbSize != sizeof(PluginEntryTable)) return E_FAIL;
    table->pfnGetVersion = PluginGetVersion;
    table->pfnGetClassTable = PluginGetClassTable;
    table->pfnCanUnloadNow = PluginCanUnloadNow;
    table->pfnCreateInstance = PluginCreateInstance;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PluginGetVersion(DWORD* first, DWORD* second, DWORD* third) {
    if (first) *first = 0x01000001;
    if (second) *second = 1;
    if (third) *third = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PluginGetClassTable(const FrameClassEntry** table, LONG* count) {
    if (table) *table = g_FrameClassTable;
    if (count) *count = g_cFrameClasses;
    return S_OK;
}

// Stops and empties the engine whatever the answer; the next request starts it again.
// An exception that left a callback would end the host's process: a failure
// here answers E_OUTOFMEMORY, which also keeps the host from unloading.
HRESULT STDMETHODCALLTYPE PluginCanUnloadNow() {
    return AtHostEdge(E_OUTOFMEMORY, [] {
        DocConStopEngine();
        return FrameCanUnloadNow();
    });
}

namespace {
HRESULT CreateFromTable(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host, void** ppv) {
    FrameInitHostLog(host, L"DocConvert", 3, 2);
    // Aggregated, only the non-delegating part keeps the inner object alive:
    // any other interface would hand out a pointer whose references go to the
    // outer object while the inner one is deleted. A class the table does not
    // hold is not found, aggregated or not (E_FAIL, out pointer untouched).
    if (outer && ppv && !IsEqualIID(riid, IID_IUnknown) && FrameIsKnownClass(clsid)) {
        *ppv = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return FrameCreateInstance(clsid, riid, outer, host, ppv);
}
}  // namespace

HRESULT STDMETHODCALLTYPE PluginCreateInstance(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host,
                                               void** ppv) {
    // A creation that failed part way has deleted what it made.
    return AtHostEdge(E_OUTOFMEMORY, [&] { return CreateFromTable(clsid, riid, outer, host, ppv); });
}

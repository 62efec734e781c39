// The module's one export and the four callbacks it hands to the host.
#pragma once
#include <windows.h>
#include <unknwn.h>

struct FrameClassEntry;

typedef HRESULT(STDMETHODCALLTYPE* PluginGetVersionFunc)(DWORD* first, DWORD* second, DWORD* third);
typedef HRESULT(STDMETHODCALLTYPE* PluginGetClassTableFunc)(const FrameClassEntry** table, LONG* count);
typedef HRESULT(STDMETHODCALLTYPE* PluginCanUnloadNowFunc)();
typedef HRESULT(STDMETHODCALLTYPE* PluginCreateInstanceFunc)(REFCLSID clsid, REFIID riid, IUnknown* outer,
                                                             IUnknown* host, void** ppv);

// The 20-byte table the host passes to NivoDll.
struct PluginEntryTable {
    DWORD cbSize;
    PluginGetVersionFunc pfnGetVersion;
    PluginGetClassTableFunc pfnGetClassTable;
    PluginCanUnloadNowFunc pfnCanUnloadNow;
    PluginCreateInstanceFunc pfnCreateInstance;
};

extern "C" HRESULT STDMETHODCALLTYPE NivoDll(PluginEntryTable* table);

HRESULT STDMETHODCALLTYPE PluginGetVersion(DWORD* first, DWORD* second, DWORD* third);
HRESULT STDMETHODCALLTYPE PluginGetClassTable(const FrameClassEntry** table, LONG* count);
HRESULT STDMETHODCALLTYPE PluginCanUnloadNow();
HRESULT STDMETHODCALLTYPE PluginCreateInstance(REFCLSID clsid, REFIID riid, IUnknown* outer, IUnknown* host,
                                               void** ppv);

// A small command-line host: loads DocConvert.dll as a host does, prints the
// version triple and the class table, creates and releases an object.
#include <windows.h>

#include <cstdio>

#include "frame/ClassTable.h"
#include "frame/PluginEntry.h"

int wmain() {
    wchar_t dir[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, dir, MAX_PATH);
    while (n > 0 && dir[n - 1] != L'\\' && dir[n - 1] != L'/') --n;
    dir[n] = 0;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lsDocConvert.dll", dir);

    HMODULE module = LoadLibraryW(path);
    if (!module) {
        wprintf(L"LoadLibrary failed: %lu\n", GetLastError());
        return 1;
    }
    auto nivoDll = reinterpret_cast<decltype(&NivoDll)>(reinterpret_cast<void*>(GetProcAddress(module, "NivoDll")));
    PluginEntryTable table = {};
    table.cbSize = sizeof(table);
    if (!nivoDll || nivoDll(&table) != S_OK) {
        wprintf(L"NivoDll failed\n");
        return 1;
    }
    DWORD v1 = 0, v2 = 0, v3 = 0;
    table.pfnGetVersion(&v1, &v2, &v3);
    wprintf(L"version: 0x%08lX %lu %lu\n", v1, v2, v3);

    const FrameClassEntry* classes = nullptr;
    LONG count = 0;
    table.pfnGetClassTable(&classes, &count);
    for (LONG i = 0; i < count; ++i) {
        wchar_t clsid[64];
        StringFromGUID2(*classes[i].pClsid, clsid, 64);
        wprintf(L"class %ld: %ls %ls\n", i, classes[i].pszName, clsid);
    }

    IUnknown* object = nullptr;
    HRESULT hr = table.pfnCreateInstance(*classes[0].pClsid, IID_IUnknown, nullptr, nullptr,
                                         reinterpret_cast<void**>(&object));
    wprintf(L"create %ls: 0x%08lX\n", classes[0].pszName, static_cast<unsigned long>(hr));
    if (object) object->Release();
    wprintf(L"can unload: 0x%08lX\n", static_cast<unsigned long>(table.pfnCanUnloadNow()));
    FreeLibrary(module);
    return 0;
}

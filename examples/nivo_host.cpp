// A small command-line host: loads DocConvert.dll as a host does, prints the
// version triple and the class table, then converts one document end to end
// through "DocCon": it queues the document, waits on the job's event, prints
// the state as it changes and lists the result files with their sizes.
//   nivo_host.exe [DOCUMENT [OUTPUT_FOLDER]]
// Without a document it writes a small one of the test type ".nvt".
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "docconv/IDocCon.h"
#include "frame/ClassTable.h"
#include "frame/HostLog.h"
#include "frame/PluginEntry.h"

namespace {

// From the module wmain looks up a single export, NivoDll, which fills a table of function
// pointers used for the version, the classes, object creation and the unload question. Host is
// passed to the creator and hands out its PrintingLog on request. The conversion is asynchronous:
// an event wakes the loop, which then reads the state by job id. The object is released before the
// library is freed, and Host outlives both because it sits on wmain's stack.
const IID kIID_IDocCon = {0xD2857633, 0x752F, 0x45CE, {0xB6, 0x81, 0xF5, 0xB2, 0xFC, 0x21, 0x94, 0x6A}};
// Must stay equal to IID_IFrameLogService in frame/HostLog.cpp, the value with which the module
// asks its host for the log service.
const IID kIID_IFrameLogService = {0x19B9932D, 0x1068, 0x4ADD, {0xA6, 0x42, 0x0B, 0x95, 0xEB, 0xF3, 0x38, 0xA9}};

// The host's log: prints each line the module writes, prefixed "log: ".
class PrintingLog : public IFrameLog {
public:
    // Refuses even IUnknown, so the log is reached only through the pointer that Host::GetLog
    // hands out.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object is a member of Host and not on the heap; a
    // release must never delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
    // A variadic function needs the caller to clean the stack, so it cannot carry
    // STDMETHODCALLTYPE like its neighbours.
    HRESULT Log(LPCWSTR format, ...) override {
        // %s is a wide string and %d a 32-bit integer, as for the host's log.
        std::wstring line;
        va_list args;
        va_start(args, format);
        for (const wchar_t* p = format; *p; ++p) {
            // A percent sign at the very end has no letter after it and is copied as it is.
            if (*p != L'%' || !p[1]) {
                line += *p;
                continue;
            }
            ++p;
            if (*p == L's') {
                const wchar_t* s = va_arg(args, const wchar_t*);
                line += s ? s : L"(null)";
            } else if (*p == L'd') {
                line += std::to_wstring(va_arg(args, int));
            } else {
                // Other letters are copied without taking an argument, so "100%%" comes out as
                // "100%".
                line += *p;
            }
        }
        va_end(args);
        // One line end is dropped because wprintf adds its own: "StopPrintJob!\n" prints as a
        // single line with no blank one after it.
        if (!line.empty() && line.back() == L'\n') line.pop_back();
        wprintf(L"  log: %ls\n", line.c_str());
        return S_OK;
    }
};

// Lives on the stack with fixed reference counts, which is why QueryInterface can hand out the
// object without calling AddRef.
class Host : public IFrameLogService {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIID_IFrameLogService)) {
            *ppv = static_cast<IFrameLogService*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The module name and numbers are ignored; callers share one log. The pointer is valid only as
    // long as this Host.
    HRESULT STDMETHODCALLTYPE GetLog(LPCWSTR, LONG, LONG, IFrameLog** ppLog) override {
        *ppLog = &log;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLogEx(LPCWSTR m, LONG a, LONG b, LONG, IFrameLog** ppLog) override {
        return GetLog(m, a, b, ppLog);
    }
    PrintingLog log;
};

// The values 1 and -1 are the final states that end the wait loop in wmain.
const wchar_t* StatusName(LONG status) {
    switch (status) {
    case 1: return L"done";
    case 2: return L"queued";
    case 3: return L"converting";
    case -1: return L"failed";
    default: return L"unknown";
    }
}

// Returns the document's path and sets the folder, which also serves as the output folder unless
// one is given. A second run finds the folder present and overwrites the file.
std::wstring DemoDocument(std::wstring* folder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    *folder = std::wstring(temp) + L"nivo-demo";
    CreateDirectoryW(folder->c_str(), nullptr);
    std::wstring path = *folder + L"\\demo.nvt";
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
        fputs("A small document for the DocConvert demo.\n", f);
        fclose(f);
    }
    return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t dir[MAX_PATH];
    // Cuts the program's path after its last separator: "C:\x\nivo_host.exe" has 18 characters and
    // n stops at 5, leaving "C:\x\". The DLL is thus loaded from beside the program, whatever the
    // current folder.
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
    // Set before the call so that the module can see which table size this host was built with.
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

    Host host;
    IDocCon* docCon = nullptr;
    // Row 0 is taken to be "DocCon", so the order of rows in g_FrameClassTable matters here. On
    // failure docCon stays null and the conversion is skipped, leaving exit code 1.
    HRESULT hr = table.pfnCreateInstance(*classes[0].pClsid, kIID_IDocCon, nullptr, &host,
                                         reinterpret_cast<void**>(&docCon));
    wprintf(L"create %ls: 0x%08lX\n", classes[0].pszName, static_cast<unsigned long>(hr));
    int exitCode = 1;
    if (docCon) {
        std::wstring folder;
        std::wstring document = argc > 1 ? argv[1] : DemoDocument(&folder);
        if (argc > 2) folder = argv[2];
        if (folder.empty()) folder = document.substr(0, document.find_last_of(L"\\/"));
        // Auto-reset, so a signal wakes one wait and the next wait blocks again.
        HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The notify record holds the handle in 32 bits; Windows keeps handle values within 32
        // significant bits even in 64-bit processes.
        ConvertNotify notify = {NotifyEvent, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(changed)), 0, 0};
        LONG id = 0;
        hr = docCon->StartConvert(document.c_str(), folder.c_str(), 0, &notify, 0, &id);
        wprintf(L"queued %ls -> %ls: job %ld (result %ld)\n", document.c_str(), folder.c_str(), id, hr);

        LONG last = 0, status = 0, percent = 0, pages = 0;
        DWORD start = GetTickCount();
        // Gives up after two minutes. The unsigned difference survives the tick count's wrap: from
        // 0xFFFFFF00 to 0x100 it yields 0x200, or 512 ms.
        while (status != 1 && status != -1 && GetTickCount() - start < 120000) {
            // The timeout makes the state be read about once a second even when no signal comes.
            WaitForSingleObject(changed, 1000);
            docCon->GetConvertState(id, &status, &percent, &pages);
            // Only a change of status prints a line; progress within the same status stays silent.
            if (status != last) {
                wprintf(L"job %ld: %ls, %ld%%, %ld pages\n", id, StatusName(status), percent, pages);
                last = status;
            }
        }
        DWORD files = 0;
        // Called without a buffer to learn the count, then again below with an array of that size.
        if (docCon->GetConvertFiles(id, nullptr, &files) == S_OK && files > 0) {
            OutputFileEntry* entries = new OutputFileEntry[files];
            if (docCon->GetConvertFiles(id, entries, &files) == S_OK) {
                for (DWORD i = 0; i < files; ++i)
                    wprintf(L"file %lu: %ls, %lu bytes\n", i + 1, entries[i].szName, entries[i].dwSize);
            }
            delete[] entries;
            exitCode = 0;
        } else {
            wprintf(L"no result files\n");
        }
        docCon->RemoveConvert(id);
        docCon->Release();
        CloseHandle(changed);
    }
    // Asked after the release so that this object no longer counts; S_OK prints as 0x00000000 and
    // S_FALSE as 0x00000001.
    wprintf(L"can unload: 0x%08lX\n", static_cast<unsigned long>(table.pfnCanUnloadNow()));
    FreeLibrary(module);
    return exitCode;
}

// A small command-line host: loads DocConvert.dll as a host does, prints the
// version triple and the class table, then converts one document end to end
// through "DocCon" into JPEG pages: it queues the document, waits on the
// job's event, prints the state as it changes and lists the result files with
// their sizes and pixel sizes, and the folder they are in.
//   nivo_host.exe [DOCUMENT [OUTPUT_FOLDER]]
// Without a document, or with "-", it writes a small one of its own of the
// test type ".nvt" into the output folder (by default %TEMP%\nivo-demo): a
// few lines of text over two pages. The output folder defaults to the
// document's.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "docconv/IDocCon.h"
#include "frame/HostLog.h"
#include "plugin/ClassTable.h"
#include "plugin/PluginEntry.h"

namespace {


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

class Host : public IFrameLogService {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFrameLogService)) {
            *ppv = static_cast<IFrameLogService*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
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

// Writes the demo's document into folder: a title and enough short lines to
// fill a page and go on to a second.
std::wstring DemoDocument(const std::wstring& folder) {
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring path = folder + L"\\demo.nvt";
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
        fputs("DocConvert demo\n\nThis small document was printed on the virtual printer NivoPrinter.\n\n", f);
        for (int line = 1; line <= 60; ++line)
            fprintf(f, "Line %d of the demo document: every page becomes one picture.\n", line);
        fputs("\nThe end of the demo document.\n", f);
        fclose(f);
    }
    return path;
}

// The pixel size of a JPEG file from its frame header; false when none is found.
bool JpegSize(const std::wstring& path, int* width, int* height) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    bool found = false;
    if (fgetc(f) == 0xFF && fgetc(f) == 0xD8) {
        for (;;) {
            int c = fgetc(f);
            if (c != 0xFF) break;
            int marker = fgetc(f);
            while (marker == 0xFF) marker = fgetc(f);
            if (marker == EOF || marker == 0xD9 || marker == 0xDA) break;
            int length = fgetc(f) << 8;
            length |= fgetc(f);
            if (length < 2) break;
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                unsigned char b[5];
                if (fread(b, 1, 5, f) != 5) break;
                *height = (b[1] << 8) | b[2];
                *width = (b[3] << 8) | b[4];
                found = true;
                break;
            }
            if (fseek(f, length - 2, SEEK_CUR) != 0) break;
        }
    }
    fclose(f);
    return found;
}

// Where the folder lies on the Unix side when the host runs under Wine.
std::wstring UnixName(const std::wstring& folder) {
    typedef char*(CDECL * UnixNameFn)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::wstring();
    char* name = unixName(folder.c_str());
    if (!name) return std::wstring();
    wchar_t wide[MAX_PATH * 2] = {};
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH * 2 - 1);
    HeapFree(GetProcessHeap(), 0, name);
    return wide;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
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

    Host host;
    IDocCon* docCon = nullptr;
    HRESULT hr = table.pfnCreateInstance(*classes[0].pClsid, IID_IDocCon, nullptr, &host,
                                         reinterpret_cast<void**>(&docCon));
    wprintf(L"create %ls: 0x%08lX\n", classes[0].pszName, static_cast<unsigned long>(hr));
    int exitCode = 1;
    if (docCon) {
        std::wstring folder;
        if (argc > 2) folder = argv[2];
        std::wstring document;
        if (argc > 1 && wcscmp(argv[1], L"-") != 0) {
            document = argv[1];
        } else {
            if (folder.empty()) {
                wchar_t temp[MAX_PATH];
                GetTempPathW(MAX_PATH, temp);
                folder = std::wstring(temp) + L"nivo-demo";
            }
            document = DemoDocument(folder);
        }
        if (folder.empty()) folder = document.substr(0, document.find_last_of(L"\\/"));
        HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ConvertNotify notify = {NotifyEvent, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(changed)), 0, 0};
        LONG id = 0;
        hr = docCon->StartConvert(document.c_str(), folder.c_str(), 2, &notify, 0, &id);
        wprintf(L"queued %ls -> %ls: job %ld (result %ld)\n", document.c_str(), folder.c_str(), id, hr);

        LONG last = 0, status = 0, percent = 0, pages = 0;
        DWORD start = GetTickCount();
        while (status != 1 && status != -1 && GetTickCount() - start < 120000) {
            WaitForSingleObject(changed, 1000);
            docCon->GetConvertState(id, &status, &percent, &pages);
            if (status != last) {
                wprintf(L"job %ld: %ls, %ld%%, %ld pages\n", id, StatusName(status), percent, pages);
                last = status;
            }
        }
        DWORD files = 0;
        if (docCon->GetConvertFiles(id, nullptr, &files) == S_OK && files > 0) {
            OutputFileEntry* entries = new OutputFileEntry[files];
            if (docCon->GetConvertFiles(id, entries, &files) == S_OK) {
                std::wstring dirName = folder;
                if (dirName.back() != L'\\') dirName += L'\\';
                for (DWORD i = 0; i < files; ++i) {
                    int width = 0, height = 0;
                    if (JpegSize(dirName + entries[i].szName, &width, &height))
                        wprintf(L"file %lu: %ls, %lu bytes, %d x %d pixels\n", i + 1, entries[i].szName,
                                entries[i].dwSize, width, height);
                    else
                        wprintf(L"file %lu: %ls, %lu bytes\n", i + 1, entries[i].szName, entries[i].dwSize);
                }
                std::wstring unixName = UnixName(dirName);
                wprintf(L"the pages are in %ls%ls%ls%ls\n", dirName.c_str(), unixName.empty() ? L"" : L" (",
                        unixName.c_str(), unixName.empty() ? L"" : L")");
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
    wprintf(L"can unload: 0x%08lX\n", static_cast<unsigned long>(table.pfnCanUnloadNow()));
    FreeLibrary(module);
    return exitCode;
}

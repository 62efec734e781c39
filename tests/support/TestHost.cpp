// The host stand-in's objects and the module loader used by end-to-end tests.
#include "TestHost.h"

#include <cstdarg>
#include <cwchar>

namespace testhost {


// Walks the format once and takes one argument for each %s or %d, so the arguments must match the
// format in order and type. The format "%s: %d%%" with "job" and 5 gives "job: 5%".
std::wstring FormatLine(LPCWSTR format, va_list args) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == L's') {
            const wchar_t* s = va_arg(args, const wchar_t*);
            // Appending a null pointer to a wstring is undefined, so a null string is spelled out
            // instead.
            out += s ? s : L"(null)";
        } else if (*p == L'd') {
            out += std::to_wstring(va_arg(args, int));
        } else if (*p == L'%') {
            out += L'%';
        } else if (*p == 0) {
            // A lone % at the end is dropped. Leaving here keeps the loop's ++p from stepping past
            // the terminator.
            break;
        } else {
            // An unknown specifier is copied as it stands and takes no argument: "%x" stays "%x",
            // and a later %d would read the value meant for it.
            out += L'%';
            out += *p;
        }
    }
    return out;
}

HRESULT STDMETHODCALLTYPE RecordingLog::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE RecordingLog::AddRef() { return InterlockedIncrement(&refs); }
ULONG STDMETHODCALLTYPE RecordingLog::Release() {
    // Counted apart from refs, so a test can tell how often the log was released. Reaching zero
    // deletes nothing; the log lives as a member of TestHost.
    InterlockedIncrement(&releases);
    return InterlockedDecrement(&refs);
}

HRESULT RecordingLog::Log(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring line = FormatLine(format, args);
    va_end(args);
    // The line is already formatted, so the lock covers just the append and readers on other
    // threads wait briefly.
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back(line);
    return S_OK;
}

std::vector<std::wstring> RecordingLog::Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}
void RecordingLog::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.clear();
}
bool RecordingLog::Contains(const std::wstring& line) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& l : m_lines)
        if (l == line) return true;
    return false;
}
// Polls every 20 ms, since Log signals nothing. The lines are searched before the clock is read,
// so a timeout of 0 still gets one look, and the unsigned difference stays right when GetTickCount
// wraps.
bool RecordingLog::WaitFor(const std::wstring& line, DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    for (;;) {
        if (Contains(line)) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
}

HRESULT STDMETHODCALLTYPE TestHost::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IFrameLogService)) {
        // Counted before the decision, so refused requests show up too.
        ++serviceQueries;
        if (!offerLogService) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IFrameLogService*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE TestHost::AddRef() { return InterlockedIncrement(&refs); }
ULONG STDMETHODCALLTYPE TestHost::Release() {
    ++serviceReleases;
    return InterlockedDecrement(&refs);
}
HRESULT STDMETHODCALLTYPE TestHost::GetLog(LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog) {
    // Recorded before the result is chosen, so a call that is made to fail is seen as well. A null
    // module name is stored as an empty string.
    getLogCalls.push_back({module ? module : L"", a, b, ppLog});
    if (FAILED(getLogResult)) return getLogResult;
    // This reference belongs to the caller, who gives it back through the log's Release.
    log.AddRef();
    *ppLog = &log;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TestHost::GetLogEx(LPCWSTR module, LONG a, LONG b, LONG, IFrameLog** ppLog) {
    return GetLog(module, a, b, ppLog);
}

LoadedModule::LoadedModule() = default;
LoadedModule::~LoadedModule() { Unload(); }

bool LoadedModule::Load() {
    std::wstring path = ProgramDir() + L"DocConvert.dll";
    handle = LoadLibraryW(path.c_str());
    if (!handle) return false;
    nivoDll = reinterpret_cast<decltype(&NivoDll)>(reinterpret_cast<void*>(GetProcAddress(handle, "NivoDll")));
    if (!nivoDll) return false;
    // The table starts zeroed with just its size set; NivoDll fills in the pointers that Create
    // calls through.
    table = {};
    table.cbSize = sizeof(table);
    return nivoDll(&table) == S_OK;
}

// Harmless when repeated, so the destructor may follow an explicit Unload. The table keeps its
// pointers, so Create must wait for the next successful Load.
void LoadedModule::Unload() {
    if (handle) FreeLibrary(handle);
    handle = nullptr;
    nivoDll = nullptr;
}

HRESULT LoadedModule::Create(REFCLSID clsid, REFIID riid, IUnknown* host, void** ppv, IUnknown* outer) {
    // The entry takes outer before host, the reverse of this method's own order.
    return table.pfnCreateInstance(clsid, riid, outer, host, ppv);
}

std::wstring ProgramDir() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    // Keeps the last separator: "C:\bin\tests.exe" gives "C:\bin\".
    return s.substr(0, s.find_last_of(L"\\/") + 1);
}

std::wstring MakeTempDir(const wchar_t* tag) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    for (;;) {
        wchar_t name[MAX_PATH];
        // The process id keeps test programs running side by side apart, the counter the folders
        // within one: tag "vprinter" in process 1234 gives "vprinter_1234_1". A name left from an
        // earlier run is passed over by taking the next number.
        swprintf(name, MAX_PATH, L"%ls%ls_%lu_%ld\\", base, tag, GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
        if (CreateDirectoryW(name, nullptr)) return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return L"";
    }
}

void RemoveTree(const std::wstring& dir) {
    std::wstring d = dir;
    if (!d.empty() && d.back() != L'\\') d += L'\\';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((d + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = d + name;
            // A junction or directory link is removed itself and not entered, so the files at its
            // target stay.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(full);
            } else {
                // A read-only attribute would make the deletion fail.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(full.c_str());
                else DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        // An open search handle would keep the folder from being removed below.
        FindClose(h);
    }
    SetFileAttributesW(d.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(d.c_str());
}

std::string Narrow(const std::wstring& s) {
    // With length -1 the count includes the terminator: "abc" gives n = 4 and a string of 3. An
    // empty string gives 1 and a failure 0; both skip the second call and return an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &out[0], n);
    return out;
}

}  // namespace testhost

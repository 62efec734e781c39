// The host stand-in: loads the module the way a host does and offers the log
// service, recording every line the module writes.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "frame/HostLog.h"
#include "plugin/PluginEntry.h"

namespace testhost {

// Formats a wide printf line as the host does: %s wide string, %d 32-bit int.
std::wstring FormatLine(LPCWSTR format, va_list args);

class RecordingLog : public IFrameLog {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
    HRESULT Log(LPCWSTR format, ...) override;

    std::vector<std::wstring> Lines() const;
    void Clear();
    bool Contains(const std::wstring& line) const;
    // Waits up to timeoutMs for a line to appear.
    bool WaitFor(const std::wstring& line, DWORD timeoutMs) const;
    LONG refs = 1;
    LONG releases = 0;

private:
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_lines;
};

struct GetLogCall {
    std::wstring module;
    LONG a = 0, b = 0;
    IFrameLog** out = nullptr;
};

// A host pointer: answers IFrameLogService when asked to.
class TestHost : public IFrameLogService {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetLog(LPCWSTR module, LONG a, LONG b, IFrameLog** ppLog) override;
    HRESULT STDMETHODCALLTYPE GetLogEx(LPCWSTR module, LONG a, LONG b, LONG c, IFrameLog** ppLog) override;

    bool offerLogService = true;
    HRESULT getLogResult = S_OK;
    RecordingLog log;
    std::vector<GetLogCall> getLogCalls;
    LONG refs = 1;
    LONG serviceQueries = 0;
    LONG serviceReleases = 0;
};


// The module loaded by LoadLibrary with its four callbacks from NivoDll.
class LoadedModule {
public:
    LoadedModule();
    ~LoadedModule();
    bool Load();
    void Unload();
    HMODULE handle = nullptr;
    decltype(&NivoDll) nivoDll = nullptr;
    PluginEntryTable table = {};
    HRESULT Create(REFCLSID clsid, REFIID riid, IUnknown* host, void** ppv, IUnknown* outer = nullptr);
};

// Folder of the running test program (the DLL and stand-ins are built there).
std::wstring ProgramDir();
// A fresh empty folder under the temp folder, with a trailing backslash.
std::wstring MakeTempDir(const wchar_t* tag);
void RemoveTree(const std::wstring& dir);
std::string Narrow(const std::wstring& s);
std::wstring Widen(const std::string& s);

}  // namespace testhost

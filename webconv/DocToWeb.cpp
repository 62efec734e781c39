// The web converter's engine: its state, the conversion thread, the road chosen
// by extension, the listing of the output folder and the notification.
#include "webconv/DocToWeb.h"

#include <objbase.h>

#include <cwchar>

#include "classlib/AfxThread.h"
#include "classlib/AfxWin.h"
#include "frame/HostLog.h"
#include "webconv/WebHandles.h"

DWORD g_dwWebStopWaitMs = 15000;
BOOL(WINAPI* g_pfnWebTerminateThread)(HANDLE thread, DWORD exitCode) = TerminateThread;

namespace {

bool StartsWith(LPCWSTR text, LPCWSTR prefix) { return wcsncmp(text, prefix, wcslen(prefix)) == 0; }

}  // namespace

CDocToWeb::CDocToWeb() : m_nState(StatusQueued), m_pThread(nullptr), m_notify{} {
    m_szInputPath[0] = L'\0';
    m_szOutputDir[0] = L'\0';
    m_szMainPage[0] = L'\0';
}

CDocToWeb::~CDocToWeb() { CDocToWeb::Stop(); }

LONG CDocToWeb::StartConvert(LPCWSTR inputPath, LPCWSTR outputFolder, LONG /*reserved*/, const ConvertNotify* notify) {
    if (!inputPath || !outputFolder || !notify) return 0;
    // Refused rather than cut: a shortened path would name another file.
    size_t inputLen = wcslen(inputPath);
    size_t folderLen = wcslen(outputFolder);
    bool hasBackslash = folderLen > 0 && outputFolder[folderLen - 1] == L'\\';
    if (inputLen >= MAX_PATH || folderLen + (hasBackslash ? 0 : 1) >= MAX_PATH) return 0;
    // One conversion at a time: the running thread reads the fields below.
    if (m_pThread && WaitForSingleObject(*m_pThread, 0) == WAIT_TIMEOUT) return 0;
    delete m_pThread;
    m_pThread = nullptr;

    wmemcpy(m_szInputPath, inputPath, inputLen + 1);
    wmemcpy(m_szOutputDir, outputFolder, folderLen + 1);
    if (!hasBackslash) {
        m_szOutputDir[folderLen] = L'\\';
        m_szOutputDir[folderLen + 1] = L'\0';
    }
    m_notify = *notify;
    // Converting before the thread exists, so no caller ever sees it idle.
    m_nState.store(StatusConverting, std::memory_order_release);

    CWinThread* thread = AfxBeginThread(&CDocToWeb::ThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread) {
        m_nState.store(StatusFailed, std::memory_order_release);
        return 0;
    }
    m_pThread = thread;
    m_pThread->ResumeThread();
    return 1;
}

UINT __cdecl CDocToWeb::ThreadProc(LPVOID param) {
    // The conversion thread runs the module's code on a thread of its own: the
    // templates it loads are found through the module's state.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        static_cast<CDocToWeb*>(param)->Convert();
    } catch (...) {
    }
    if (SUCCEEDED(hr)) CoUninitialize();
    return 0;
}

LONG CDocToWeb::Convert() {
    NotifyUI();

    // An address is opened and linked as the host gave it: a server may tell
    // its letters apart. The upper-cased input serves the comparisons
    // (scheme, extension, NAME) and is what a local file is opened by.
    wchar_t given[MAX_PATH];
    wcscpy(given, m_szInputPath);
    for (wchar_t* p = m_szInputPath; *p; ++p) {
        if (*p >= L'a' && *p <= L'z') *p = static_cast<wchar_t>(*p - L'a' + L'A');
    }

    // NAME after the last backslash, else after the last slash, else empty.
    wchar_t name[MAX_PATH] = L"";
    wchar_t ext[MAX_PATH] = L"";
    const wchar_t* sep = wcsrchr(m_szInputPath, L'\\');
    if (!sep) sep = wcsrchr(m_szInputPath, L'/');
    if (sep) wcscpy(name, sep + 1);
    if (wchar_t* dot = wcsrchr(name, L'.')) {
        wcscpy(ext, dot + 1);
        *dot = L'\0';
    }

    BOOL ok = FALSE;
    wchar_t pagePath[MAX_PATH];
    // A page name or path that would not fit fails the road that would write
    // it: the page is never written under a shortened name. A presentation
    // writes "ppt.mht" alone, so only that path must fit for it.
    bool fits = WebJoinPath(m_szMainPage, {name, L".htm"}) && WebJoinPath(pagePath, {m_szOutputDir, name, L".htm"});
    BOOL isAddress = StartsWith(m_szInputPath, L"HTTP") || StartsWith(m_szInputPath, L"FTP") ||
                     StartsWith(m_szInputPath, L"MMS");
    LPCWSTR source = isAddress ? given : m_szInputPath;
    try {
        if (!wcscmp(ext, L"PPT") || !wcscmp(ext, L"PPTX")) {
            wchar_t archivePath[MAX_PATH];
            wcscpy(m_szMainPage, L"ppt.mht");
            ok = WebJoinPath(archivePath, {m_szOutputDir, L"ppt.mht"}) && ConvertPPTToWeb(source, archivePath);
        } else if (!fits) {
            ok = FALSE;
        } else if (!wcscmp(ext, L"DOC") || !wcscmp(ext, L"DOCX")) {
            ok = ConvertWordToWeb(source, pagePath) != 0;
        } else if (!wcscmp(ext, L"XLS") || !wcscmp(ext, L"XLSX")) {
            ok = ConvertExcelToWeb(source, pagePath) != 0;
        } else {
            ok = ConvertByTemplate(name, ext, pagePath, isAddress ? given : nullptr);
        }
    } catch (...) {
        ok = FALSE;
    }

    // The main page name is written before the final state is published.
    m_nState.store(ok ? StatusDone : StatusFailed, std::memory_order_release);
    NotifyUI();
    return ok;
}

LONG CDocToWeb::GetState(LONG* state, LONG* percent, LONG* pages) {
    LONG current = m_nState.load(std::memory_order_acquire);
    if (state) *state = current;
    if (pages) *pages = 1;
    if (percent) *percent = current == StatusDone ? 100 : current == StatusConverting ? 50 : 0;
    return 1;
}

LONG CDocToWeb::GetResultFiles(OutputFileEntry* entries, LONG* count) {
    if (!count || m_nState.load(std::memory_order_acquire) != StatusDone) return 0;
    LONG capacity = *count;
    *count = 0;
    EnumOutputFiles(nullptr, entries, capacity, count);
    return 1;
}

void CDocToWeb::EnumOutputFiles(LPCWSTR subFolder, OutputFileEntry* entries, LONG capacity, LONG* count) {
    if (!count) return;
    wchar_t pattern[MAX_PATH];
    bool patternFits = subFolder ? WebJoinPath(pattern, {m_szOutputDir, subFolder, L"\\*.*"})
                                 : WebJoinPath(pattern, {m_szOutputDir, L"*.*"});
    if (!patternFits) return;
    WIN32_FIND_DATAW found;
    owners::unique_hfind search(FindFirstFileW(pattern, &found));
    if (!search) return;
    do {
        if (entries && *count >= capacity) break;
        // A relative name that does not fit an entry is skipped, never cut.
        wchar_t relative[MAX_PATH];
        bool relativeFits = subFolder ? WebJoinPath(relative, {subFolder, L"\\", found.cFileName})
                                      : WebJoinPath(relative, {found.cFileName});
        if (!relativeFits) continue;
        DWORD attrs = found.dwFileAttributes;
        if ((attrs & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) && found.nFileSizeHigh == 0) {
            if (entries) {
                OutputFileEntry& entry = entries[*count];
                wcscpy(entry.szName, relative);
                entry.dwSize = found.nFileSizeLow;
                entry.bMainFile = wcscmp(found.cFileName, m_szMainPage) == 0 ? 1 : 0;
            }
            ++*count;
        }
        // A reparse point (a junction, perhaps back to a parent) is not entered.
        bool isDots = !wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..");
        if ((attrs & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attrs & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT)) && !isDots) {
            EnumOutputFiles(relative, entries, capacity, count);
        }
    } while (FindNextFileW(search.get(), &found));
}

LONG CDocToWeb::Stop() {
    if (m_pThread) {
        bool ended = true;
        if (WaitForSingleObject(*m_pThread, g_dwWebStopWaitMs) != WAIT_OBJECT_0) {
            // Termination completes after the call returns: until the thread
            // has ended it may still touch this object, and its handle must
            // stay open to tell when it has.
            if (g_pfnWebTerminateThread(*m_pThread, static_cast<DWORD>(-1))) {
                WaitForSingleObject(*m_pThread, INFINITE);
            } else {
                // The thread runs on: its thread object stays recorded, so a
                // new conversion is refused until it has ended, and a later
                // Stop frees it then.
                FRAME_LOG(L"CDocToWeb::Stop TerminateThread failed,error = %d.\n", static_cast<int>(GetLastError()));
                ended = false;
            }
        }
        if (ended) {
            delete m_pThread;
            m_pThread = nullptr;
        }
    }
    m_nState.store(StatusQueued, std::memory_order_release);
    return 1;
}

LONG CDocToWeb::NotifyUI() {
    LONG state = m_nState.load(std::memory_order_acquire);
    // The message carries the state; kind 5 and any other kind get nothing:
    // no callback is called from this thread.
    SignalNotifyTarget(m_notify, static_cast<WPARAM>(state));
    return 1;
}

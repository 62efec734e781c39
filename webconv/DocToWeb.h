// The web-page converter: one input (a local file or a network address) becomes
// a web page in an output folder, on a conversion thread of its own.
#pragma once
#include <windows.h>

#include <atomic>

#include "docconv/ConvertTypes.h"

class CWinThread;

// How long Stop waits for the conversion thread before it terminates it.
// Tests shorten it; the module never changes it.
extern DWORD g_dwWebStopWaitMs;
// How Stop ends a thread that overran that wait: TerminateThread. Tests put in
// one that returns before the thread has ended, as Windows' may.
extern BOOL(WINAPI* g_pfnWebTerminateThread)(HANDLE thread, DWORD exitCode);

class CDocToWeb {
public:
    CDocToWeb();
    // Stops as Stop does.
    virtual ~CDocToWeb();
    CDocToWeb(const CDocToWeb&) = delete;
    CDocToWeb& operator=(const CDocToWeb&) = delete;

    // Stores the input, the folder (with a backslash) and a copy of the
    // descriptor, and starts the conversion thread: 1. 0 with nothing changed
    // when an argument is missing, a path does not fit 260 characters, or the
    // thread of an earlier conversion still runs; 0 and state -1 when the
    // thread cannot be made. The third argument is ignored.
    virtual LONG StartConvert(LPCWSTR inputPath, LPCWSTR outputFolder, LONG reserved, const ConvertNotify* notify);
    // State, percent (100, 50 or 0) and page count (always 1); each may be NULL.
    virtual LONG GetState(LONG* state, LONG* percent, LONG* pages);
    // Lists the output folder in state 1: capacity in, files found out; without
    // an array it only counts. 0 when the count is missing or the state is not 1.
    virtual LONG GetResultFiles(OutputFileEntry* entries, LONG* count);
    // Ends the conversion thread (terminated after g_dwWebStopWaitMs) and
    // returns to idle (state 2). A thread that cannot be terminated keeps its
    // thread object, recorded, until a later Stop finds it ended.
    virtual LONG Stop();
    // One conversion, on the conversion thread: notifies 3, takes the road for
    // the extension, sets 1 or -1 and notifies that.
    virtual LONG Convert();

    static UINT __cdecl ThreadProc(LPVOID param);
    // Sends the descriptor's notification with the current state.
    LONG NotifyUI();
    // Lists (or counts, without an array) the files under the output folder,
    // depth first; subFolder is relative to the output folder or NULL.
    void EnumOutputFiles(LPCWSTR subFolder, OutputFileEntry* entries, LONG capacity, LONG* count);

    // Office saves a document as a web page or archive: 1 when every call went
    // through, else 0. Never throws.
    LONG ConvertPPTToWeb(LPCWSTR inputPath, LPCWSTR outputPath);
    LONG ConvertWordToWeb(LPCWSTR inputPath, LPCWSTR outputPath);
    LONG ConvertExcelToWeb(LPCWSTR inputPath, LPCWSTR outputPath);

    // The template road for pictures, media, Flash movies and text files. The
    // address is the network address as the host gave it, or NULL for a local
    // file (the stored input).
    BOOL ConvertByTemplate(LPCWSTR name, LPCWSTR ext, LPCWSTR pagePath, LPCWSTR address);
    // The template's resource name for an upper-case extension (out: 260
    // characters): 1, or 0 when an argument is missing or none belongs to it.
    LONG GetTemplateName(LPCWSTR ext, LPWSTR templateName);
    // Fills every placeholder of the template with text, escaped for where the
    // placeholder sits (markup, a script string, markup a script writes),
    // and writes the page. The 8-bit text is in the thread's code page (the
    // one CP_THREAD_ACP stands for), read by that code page's character
    // sizes; its characters above 0x7F are written as references, except
    // that a text file's contents keep their bytes in markup. The template
    // comes from the current module state's resources.
    LONG WriteFromTemplate(LPCWSTR templateName, const char* text, LPCWSTR pagePath, BOOL textIsFileContents = FALSE);
    // The same for a wide text (a name's link or an address): its characters
    // above 0x7F become references straight from their UTF-16 form ("&#N;",
    // one N for a surrogate pair; "\uXXXX" in a script string), never
    // through a code page.
    LONG WriteFromTemplate(LPCWSTR templateName, LPCWSTR text, LPCWSTR pagePath);
    // Releases a template locked by WriteFromTemplate; nothing to do here.
    LONG UnlockTemplate(HGLOBAL lockedTemplate);

protected:
    std::atomic<LONG> m_nState;
    CWinThread* m_pThread;
    ConvertNotify m_notify;
    wchar_t m_szInputPath[MAX_PATH];
    wchar_t m_szOutputDir[MAX_PATH];
    wchar_t m_szMainPage[MAX_PATH];
};

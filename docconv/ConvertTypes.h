// Records exchanged with the host by the converters: the notification
// descriptor, the result-file entry and the job status codes.
#pragma once
#include <windows.h>

#include <cstddef>

// Copied whole into each job; four little-endian 32-bit fields.
struct ConvertNotify {
    LONG nKind;     // 1 event, 2 thread message, 3 window message, 5 function
    DWORD dwTarget; // event handle, thread id, window handle or function address
    UINT nMessage;  // message number; the function's first argument
    LONG nContext;  // the function's fifth argument
};
static_assert(sizeof(ConvertNotify) == 16, "ConvertNotify is an interface format");

enum ConvertNotifyKind : LONG {
    NotifyEvent = 1,
    NotifyThreadMessage = 2,
    NotifyWindowMessage = 3,
    NotifyCallback = 5,
};

// A kind-5 target: a plain function of five 32-bit arguments.
typedef LRESULT(CALLBACK* ConvertNotifyProc)(UINT message, LONG jobId, LONG zero1, LONG zero2, LONG context);

// Signals a kind 1, 2 or 3 target (a message carries wParam); the result of
// SetEvent or the post. Any other kind, a kind-5 function included, gets
// nothing and 0: whether a function is called is each engine's own rule.
inline LRESULT SignalNotifyTarget(const ConvertNotify& notify, WPARAM wParam) {
    switch (notify.nKind) {
    case NotifyEvent:
        return SetEvent(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(notify.dwTarget)));
    case NotifyThreadMessage:
        return PostThreadMessageW(notify.dwTarget, notify.nMessage, wParam, 0);
    case NotifyWindowMessage:
        return PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(notify.dwTarget)), notify.nMessage, wParam,
                            0);
    default:
        return 0;
    }
}

struct OutputFileEntry {
    wchar_t szName[260];  // file name (relative path for web pages), NUL-terminated
    DWORD dwSize;         // low 32 bits of the file's size
    DWORD bMainFile;      // 1 only for the main page of a web conversion
};
static_assert(sizeof(OutputFileEntry) == 528, "OutputFileEntry is an interface format");
static_assert(offsetof(OutputFileEntry, dwSize) == 520, "OutputFileEntry layout");

// Picture types a request names. Any other value makes EMF pictures; 0 is
// first resolved by the input's extension (.pdf .ppt .pptx make JPEG).
enum ConvertOutType : LONG {
    OutTypeDefault = 0,  // resolved by extension; EMF once resolved
    OutTypeJpeg = 2,
};

// The PrintSet key's "Status": the module writes 0 before the print (and -1
// when the driver stays silent too long), the driver 2 or -1 when it ends.
enum PrintSetStatus : LONG {
    PrintSetPending = 0,
    PrintSetDone = 2,
    PrintSetFailed = -1,
};

// Status codes a job reports.
enum ConvertStatus : LONG {
    StatusDone = 1,
    StatusQueued = 2,  // for the web converter: idle
    StatusConverting = 3,
    StatusFailed = -1,
};

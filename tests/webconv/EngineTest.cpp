// The web converter's engine: StartConvert's checks, the conversion thread and
// its apartment, the state, the notifications, Stop, and the listing of the
// output folder.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "TestHost.h"
#include "WebTestUtil.h"
#include "classlib/AfxWin.h"
#include "frame/HostLog.h"

using namespace webtest;
using testhost::Narrow;

namespace {

// Drives the converter through its public calls and reads back the state, the stored paths, the
// thread handle, the posted messages and the output listing. StartConvert hands the work to a
// thread, WaitThread joins it, and Stop returns the object to the queued state, so a test holds or
// releases the conversion to see it at a chosen moment. Small WebConverter subclasses replace
// Convert for that purpose, while other tests run the real conversion on files in temporary
// folders. Outputs are filled with kPoison before a call, which shows whether the call wrote to
// them.
constexpr LONG kPoison = 0x5eadbeef;
constexpr UINT kMsg = WM_APP + 17;

// A conversion that waits until the test lets it go (or forever).
class HeldConverter : public WebConverter {
public:
    // The event is manual-reset and starts unsignalled, so one SetEvent lets through every later
    // wait until ResetEvent is called.
    HeldConverter() : release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldConverter() override {
        // The order matters. The event is set first so that the thread can leave Convert, and Stop
        // then waits for it while this object's override and handle still exist. Closing the
        // handle or leaving the destructor earlier would pull them away from a running thread.
        SetEvent(release);
        Stop();
        CloseHandle(release);
    }
    LONG Convert() override {
        // The apartment ThreadProc entered: a second, different one is refused.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Stored for the test to read after WaitThread, when the thread can no longer write it.
        apartmentCheck = hr;
        // A refused CoInitializeEx adds no reference, so only a successful one is balanced here.
        // An extra CoUninitialize would close the apartment that ThreadProc entered.
        if (SUCCEEDED(hr)) CoUninitialize();
        WaitForSingleObject(release, INFINITE);
        return 0;
    }
    // Owned by this object. Tests signal it to let Convert return.
    HANDLE release;
    HRESULT apartmentCheck = S_OK;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        src = testhost::MakeTempDir(L"webesrc");
        out = testhost::MakeTempDir(L"webeout");
        ASSERT_TRUE(WriteBytes(src + L"notes.txt", "hello"));
        ASSERT_TRUE(WriteBytes(src + L"report.pdf", "%PDF"));
    }
    void TearDown() override {
        testhost::RemoveTree(src);
        testhost::RemoveTree(out);
    }
    std::wstring src, out;
};

struct StateTriple {
    LONG state, percent, pages;
};

// Poisoned values go in, so a field that GetState left unwritten shows up in the caller's
// comparison as 0x5eadbeef and not as a plausible zero.
StateTriple ReadState(CDocToWeb& conv) {
    StateTriple t = {kPoison, kPoison, kPoison};
    EXPECT_EQ(1, conv.GetState(&t.state, &t.percent, &t.pages));
    return t;
}

// The page count is expected to be 1 in every state, whether or not anything has been converted.
void ExpectState(CDocToWeb& conv, LONG state, LONG percent) {
    StateTriple t = ReadState(conv);
    EXPECT_EQ(state, t.state);
    EXPECT_EQ(percent, t.percent);
    EXPECT_EQ(1, t.pages);
}

// Follows one object through queued, done, queued again after Stop, and failed. Percent goes with
// the state: 0 when queued or failed, 100 when done.
TEST_F(Engine, StateThroughTheLifecycle) {
    WebConverter conv;
    ExpectState(conv, StatusQueued, 0);
    // Each output pointer is optional, and the call still reports success when all three are null.
    EXPECT_EQ(1, conv.GetState(nullptr, nullptr, nullptr));
    LONG pages = kPoison;
    EXPECT_EQ(1, conv.GetState(nullptr, nullptr, &pages));
    EXPECT_EQ(1, pages);

    // A zeroed descriptor is accepted and starts the conversion. A null descriptor pointer is
    // refused, as StartConvertRefusesWithNothingChanged checks.
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    ExpectState(conv, StatusDone, 100);
    conv.Stop();
    // Stop also clears a finished result: the state falls back from done to queued, and the same
    // object can start again.
    ExpectState(conv, StatusQueued, 0);

    ASSERT_EQ(1, conv.StartConvert((src + L"report.pdf").c_str(), out.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    ExpectState(conv, StatusFailed, 0);
    // Results exist only after a successful conversion. After a failure the call returns 0 and
    // must leave the caller's count alone, so the poison has to survive.
    LONG count = kPoison;
    EXPECT_EQ(0, conv.GetResultFiles(nullptr, &count));
    EXPECT_EQ(kPoison, count);
}

TEST_F(Engine, ConvertingWhileTheThreadRuns) {
    HeldConverter conv;
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    // There is no wait between the start and this check, so the converting state must already be
    // visible when StartConvert returns.
    ExpectState(conv, StatusConverting, 50);
    LONG count = kPoison;
    OutputFileEntry entry;
    EXPECT_EQ(0, conv.GetResultFiles(&entry, &count));
    EXPECT_EQ(kPoison, count);

    // A second start while the first thread runs is refused and changes nothing.
    EXPECT_EQ(0, conv.StartConvert(L"C:\\other\\clip.gif", L"C:\\elsewhere", 0, &none));
    // The refused call passed another input and folder. Finding the first pair here shows that the
    // check for a running thread comes before the paths are stored.
    EXPECT_EQ(src + L"notes.txt", conv.Input());
    EXPECT_EQ(out, conv.OutputDir());
    ExpectState(conv, StatusConverting, 50);

    SetEvent(conv.release);
    ASSERT_TRUE(conv.WaitThread());
    // The probe in Convert asked for the multithreaded apartment. COM answers RPC_E_CHANGED_MODE
    // when the thread already belongs to a single-threaded one.
    EXPECT_EQ(RPC_E_CHANGED_MODE, conv.apartmentCheck) << "the thread runs in a single-threaded apartment";
    // Once that thread has ended, a new conversion may start.
    ResetEvent(conv.release);
    // Stop was not called in between: an ended thread is enough for a new start. The event was
    // reset, so this conversion is held as well until the destructor releases it.
    EXPECT_EQ(1, conv.StartConvert((src + L"report.pdf").c_str(), out.c_str(), 0, &none));
    EXPECT_EQ(src + L"report.pdf", conv.Input());
}

// A conversion that only notes the state its thread runs in.
class StateRecorder : public WebConverter {
public:
    LONG Convert() override {
        state = AfxGetModuleState();
        resources = AfxGetResourceHandle();
        return 0;
    }
    // Both fields are written on the conversion thread and read by the test after WaitThread.
    AFX_MODULE_STATE* state = nullptr;
    HINSTANCE resources = nullptr;
};

// The templates are the module's resources: the conversion thread enters the
// module's state, though the thread that started it never did.
TEST_F(Engine, ConversionThreadRunsInTheModulesState) {
    // Precondition: if the test's thread were already in the module's state, the conversion thread
    // could match it without entering anything and the checks below would prove nothing.
    ASSERT_NE(AfxGetStaticModuleState(), AfxGetModuleState()) << "the test's thread is outside the module";
    StateRecorder conv;
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    EXPECT_EQ(AfxGetStaticModuleState(), conv.state);
    EXPECT_EQ(AfxGetStaticModuleState()->m_hCurrentResourceHandle, conv.resources);
}

// Checks the refused arguments first, against an object that already holds a finished conversion,
// then the longest lengths that are accepted.
TEST_F(Engine, StartConvertRefusesWithNothingChanged) {
    WebConverter conv;
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    ASSERT_EQ(StatusDone, conv.State());
    // Taken after the conversion has run, because the conversion upper-cases the stored path. The
    // refusals below are compared with this form.
    const std::wstring storedInput = conv.Input();

    // The limit is 259 characters plus the terminator. "C:\" is 3 characters, so 3 + 257 = 260 is
    // one too many, and the first 259 of them just fit.
    const std::wstring inputOf260 = L"C:\\" + std::wstring(257, L'a');
    const std::wstring inputOf259 = inputOf260.substr(0, 259);
    const std::wstring folderOf259 = L"C:\\" + std::wstring(256, L'f');  // and its backslash: 260
    // A folder given without its backslash grows by one when stored: 258 + 1 = 259 fits, while 259
    // + 1 = 260 does not.
    const std::wstring folderOf258 = folderOf259.substr(0, 258);
    const std::wstring folderOf259WithBackslash = folderOf258 + L"\\";
    struct Case {
        const char* label;
        const wchar_t* input;
        const wchar_t* folder;
        const ConvertNotify* notify;
    };
    const Case cases[] = {
        {"no input", nullptr, out.c_str(), &none},
        {"no folder", L"C:\\a\\b.gif", nullptr, &none},
        {"no descriptor", L"C:\\a\\b.gif", out.c_str(), nullptr},
        {"input of 260 characters", inputOf260.c_str(), out.c_str(), &none},
        {"folder of 259 characters without its backslash", L"C:\\a\\b.gif", folderOf259.c_str(), &none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(0, conv.StartConvert(c.input, c.folder, 0, c.notify));
        // The earlier result must survive each refusal, so state, input and folder are compared
        // again in every round.
        EXPECT_EQ(StatusDone, conv.State());
        EXPECT_EQ(storedInput, conv.Input());
        EXPECT_EQ(out, conv.OutputDir());
    }
    // The longest that fit are taken as they are.
    EXPECT_EQ(1, conv.StartConvert(inputOf259.c_str(), folderOf259WithBackslash.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    // Only the length is compared, since the conversion has changed the case of the letters by
    // now.
    EXPECT_EQ(inputOf259.size(), conv.Input().size());
    EXPECT_EQ(folderOf259WithBackslash, conv.OutputDir());
    EXPECT_EQ(StatusFailed, conv.State()) << "no page path fits that folder";
    // Here the folder comes without its backslash, and the stored form must equal the 259
    // characters that were given complete in the start above.
    EXPECT_EQ(1, conv.StartConvert(L"C:\\a\\b.gif", folderOf258.c_str(), 0, &none));
    ASSERT_TRUE(conv.WaitThread());
    EXPECT_EQ(folderOf259WithBackslash, conv.OutputDir());
}

TEST_F(Engine, FolderIsStoredWithItsBackslash) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* stored;
    };
    // A backslash is added unless the text already ends in one. An empty folder becomes a lone
    // backslash, and forward slashes are kept as they are, so "D:/x" becomes "D:/x\".
    const Case cases[] = {{L"D:\\out", L"D:\\out\\"}, {L"D:\\out\\", L"D:\\out\\"}, {L"", L"\\"}, {L"D:/x", L"D:/x\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.folder));
        // The held conversion writes nothing, so these folders need not exist, and the stored
        // input is seen before anything changes its case.
        HeldConverter conv;
        ConvertNotify none = {};
        ASSERT_EQ(1, conv.StartConvert(L"C:\\Docs\\Report.docx", c.folder, 12345, &none));
        EXPECT_EQ(c.stored, conv.OutputDir());
        EXPECT_EQ(L"C:\\Docs\\Report.docx", conv.Input()) << "upper-cased only by the conversion";
    }
}

// Stop needs no thread to work on: without one it leaves the object queued with a null thread
// handle, however often it is called.
TEST_F(Engine, StopBeforeAnyStartAndTwice) {
    WebConverter conv;
    conv.Stop();
    ExpectState(conv, StatusQueued, 0);
    conv.Stop();
    ExpectState(conv, StatusQueued, 0);
    EXPECT_EQ(nullptr, conv.ThreadHandle());
}

TEST_F(Engine, StopTerminatesAThreadThatDoesNotEnd) {
    DWORD saved = g_dwWebStopWaitMs;
    // Stop waits this long for the thread before it terminates it. The shortened wait keeps the
    // test quick, and the saved value goes back right after Stop.
    g_dwWebStopWaitMs = 300;
    HeldConverter conv;
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    HANDLE thread = nullptr;
    // Stop gives up the converter's own handle, so a duplicate is needed to ask for the exit code
    // afterwards.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), conv.ThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    DWORD start = GetTickCount();
    conv.Stop();
    DWORD took = GetTickCount() - start;
    g_dwWebStopWaitMs = saved;
    // The lower bound is 50 ms under the configured 300 because GetTickCount advances in coarse
    // steps, and a full wait can measure slightly short.
    EXPECT_GE(took, 250u);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // This exit code marks a terminated thread. A thread that returns by itself ends with 0, as
    // the next test shows.
    EXPECT_EQ(0xFFFFFFFFu, code);
    CloseHandle(thread);
    EXPECT_EQ(nullptr, conv.ThreadHandle());
    ExpectState(conv, StatusQueued, 0);
}

TEST_F(Engine, StopWaitsForAThreadThatEnds) {
    HeldConverter conv;
    ConvertNotify none = {};
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &none));
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), conv.ThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // Released before Stop, so the thread ends within Stop's wait and the termination path is not
    // taken.
    SetEvent(conv.release);
    conv.Stop();
    // The starting value differs from 0, so a failed GetExitCodeThread cannot pass for a normal
    // end.
    DWORD code = 0xdeadbeef;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(thread);
    ExpectState(conv, StatusQueued, 0);
}

// --- notifications ---------------------------------------------------------

LONG g_callbackCalls = 0;
LRESULT CALLBACK CountingCallback(UINT, LONG, LONG, LONG, LONG) {
    // Interlocked because a callback could arrive on the conversion thread while the test's thread
    // owns the counter.
    InterlockedIncrement(&g_callbackCalls);
    return 0;
}

// Empties the queue of kMsg messages in posting order without waiting, so callers join the
// conversion thread first. A window handle selects that window's messages, and the handle value -1
// selects those posted to the thread itself.
std::vector<std::pair<WPARAM, LPARAM>> TakeMessages(HWND window) {
    std::vector<std::pair<WPARAM, LPARAM>> got;
    MSG msg;
    while (PeekMessageW(&msg, window, kMsg, kMsg, PM_REMOVE)) got.push_back({msg.wParam, msg.lParam});
    return got;
}

TEST_F(Engine, MessagesCarryTheStateThenTheResult) {
    MSG msg;
    // A thread has no message queue until it first calls a message function, and PostThreadMessage
    // to it fails until then. The queue must therefore exist before the conversion starts.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets its queue
    // A message-only window is enough as a target: it is invisible, and its messages land in this
    // thread's queue, where they are peeked and not dispatched.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    struct Case {
        const char* label;
        LONG kind;
        const wchar_t* file;
        WPARAM final;
    };
    const Case cases[] = {
        {"thread message, done", NotifyThreadMessage, L"notes.txt", 1},
        {"thread message, failed", NotifyThreadMessage, L"report.pdf", static_cast<WPARAM>(-1)},
        {"window message, done", NotifyWindowMessage, L"notes.txt", 1},
        {"window message, failed", NotifyWindowMessage, L"report.pdf", static_cast<WPARAM>(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConvertNotify notify = {c.kind, 0, kMsg, 777};
        // The target field is a DWORD that holds either a thread id or a window handle. Window
        // handles carry 32 significant bits even in 64-bit Windows, so the cast loses nothing.
        notify.dwTarget = c.kind == NotifyThreadMessage ? GetCurrentThreadId()
                                                         : static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
        WebConverter conv;
        ASSERT_EQ(1, conv.StartConvert((src + c.file).c_str(), out.c_str(), 0, &notify));
        ASSERT_TRUE(conv.WaitThread());
        HWND filter = c.kind == NotifyThreadMessage ? reinterpret_cast<HWND>(-1) : window;
        auto got = TakeMessages(filter);
        // Two messages are expected in this order: wParam 3 at the start, then 1 for success or -1
        // for failure. lParam is 0 in both, so the descriptor's 777 does not come back.
        std::vector<std::pair<WPARAM, LPARAM>> want = {{3, 0}, {c.final, 0}};
        EXPECT_EQ(want, got);
    }
    DestroyWindow(window);
}

// A descriptor of the callback kind is accepted and the conversion runs to its end, but the
// function is not called and no thread message is posted in its place.
TEST_F(Engine, CallbackIsNeverCalled) {
    MSG msg;
    // Creates the queue, so that a message posted by mistake would arrive and be seen by the last
    // check.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    g_callbackCalls = 0;
    ConvertNotify byCallback = {NotifyCallback, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&CountingCallback)),
                                kMsg, 5};
    WebConverter conv;
    ASSERT_EQ(1, conv.StartConvert((src + L"notes.txt").c_str(), out.c_str(), 0, &byCallback));
    ASSERT_TRUE(conv.WaitThread());
    EXPECT_EQ(StatusDone, conv.State());
    EXPECT_EQ(0, g_callbackCalls);
    EXPECT_TRUE(TakeMessages(reinterpret_cast<HWND>(-1)).empty());
}

// A pipe as the text file holds the conversion inside its road until the test
// writes, so each setting of an auto-reset event is seen on its own.
TEST_F(Engine, EventIsSetAtTheStartAndAtTheEnd) {
    // The process id keeps test runs side by side apart, and the ".txt" ending makes the converter
    // take its text road for the pipe.
    std::wstring pipeName = L"\\\\.\\pipe\\webconv_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
    // Auto-reset, so each successful wait consumes one signal and the next wait needs a new one.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ConvertNotify byEvent = {NotifyEvent, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event)), kMsg, 0};
    WebConverter conv;
    ASSERT_EQ(1, conv.StartConvert(pipeName.c_str(), out.c_str(), 0, &byEvent));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 10000)) << "set when the conversion starts";
    // Returns once the converter has opened the pipe, or at once if it already has. From then
    // until the write, the conversion is blocked in its read.
    ConnectNamedPipe(pipe, nullptr);
    ExpectState(conv, StatusConverting, 50);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 100)) << "not set again before the end";
    DWORD written = 0;
    WriteFile(pipe, "piped text", 10, &written, nullptr);
    // Waits until the reader has taken the bytes. Closing the server end straight after the write
    // could discard them. The close then gives the reader its end of file.
    FlushFileBuffers(pipe);
    CloseHandle(pipe);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 10000)) << "set when the conversion ends";
    ASSERT_TRUE(conv.WaitThread());
    EXPECT_EQ(StatusDone, conv.State());
    // The page takes the input's base name in upper case: "webconv_1234.txt" gives
    // "WEBCONV_1234.htm".
    std::wstring page = out + L"WEBCONV_" + std::to_wstring(GetCurrentProcessId()) + L".htm";
    EXPECT_NE(std::string::npos, ReadBytes(page).find("<PRE>\r\npiped text\r\n</PRE>"));
    CloseHandle(event);
}

// --- listing ---------------------------------------------------------------

// Makes link a directory junction to target; under Wine, which has no
// junctions, a Unix symbolic link, which Wine reports as a reparse point.
bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target) {
    // A junction is an existing empty directory with reparse data attached, so the directory is
    // made first.
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Backup semantics are required to open a directory at all, and the reparse flag opens the
    // directory itself and not something it leads to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        std::wstring substitute = L"\\??\\" + target;
        // Eight bytes of reparse header, eight of name offsets and lengths, then both names with
        // their terminators. A target of 20 characters gives a substitute of 24, a buffer of 16 +
        // 52 = 68 bytes and a data length of 60.
        std::vector<BYTE> buf(8 + 8 + (substitute.size() + 2) * 2);
        auto* words = reinterpret_cast<WORD*>(buf.data());
        *reinterpret_cast<DWORD*>(buf.data()) = IO_REPARSE_TAG_MOUNT_POINT;
        words[2] = static_cast<WORD>(buf.size() - 8);
        words[4] = 0;
        words[5] = static_cast<WORD>(substitute.size() * 2);
        // The print name is empty but still needs its place after the substitute name's
        // terminator: for 24 characters the name takes 48 bytes and the print name starts at
        // offset 50.
        words[6] = static_cast<WORD>(substitute.size() * 2 + 2);
        words[7] = 0;
        memcpy(buf.data() + 16, substitute.c_str(), substitute.size() * 2);
        DWORD ret = 0;
        BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                  &ret, nullptr);
        CloseHandle(h);
        if (ok) return true;
    }
    // The plain directory must go before the second attempt, because ln would otherwise create its
    // link inside it.
    RemoveDirectoryW(link.c_str());
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The export exists only under Wine. On Windows a failed junction ends here, and the caller
    // skips its test.
    if (!unixName) return false;
    char* l = unixName(link.c_str());
    std::wstring t = target;
    // The link's target is passed without a trailing separator.
    if (!t.empty() && t.back() == L'\\') t.pop_back();
    char* tg = unixName(t.c_str());
    if (!l || !tg) return false;
    std::wstring cmd = L"ln -s \"" + testhost::Widen(tg) + L"\" \"" + testhost::Widen(l) + L"\"";
    HeapFree(GetProcessHeap(), 0, l);
    HeapFree(GetProcessHeap(), 0, tg);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    // The command line is passed as a writable buffer because CreateProcessW may modify it.
    if (!CreateProcessW(L"Z:\\bin\\ln", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return false;
    }
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Wine does not wait for a Unix program's end: look for its result.
    for (int i = 0; i < 100; ++i) {
        DWORD attrs = GetFileAttributesW(link.c_str());
        // The first sign of the name settles the answer: true only if it is reported as a reparse
        // point. The loop gives up after 100 rounds of 50 ms, about five seconds.
        if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        Sleep(50);
    }
    return false;
}

void RemoveDirectoryLink(const std::wstring& link) {
    // RemoveDirectoryW takes away a junction without touching its target. A link that is not
    // accepted as a directory is deleted as a file.
    if (!RemoveDirectoryW(link.c_str())) DeleteFileW(link.c_str());
}

// Starts each test with one finished conversion, so that GetResultFiles has a main page to flag
// and an output folder to walk. Tests then add files and folders with File and Dir and read the
// result through List.
class Listing : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_TRUE(WriteBytes(src + L"main.txt", "main"));
        // Prepare and Convert run on the test's own thread here. No conversion thread is needed
        // for the listing.
        conv.Prepare(src + L"main.txt", out);
        conv.Convert();
        ASSERT_EQ(StatusDone, conv.State());
        ASSERT_EQ(L"MAIN.htm", conv.MainPage());
        // The page's size depends on what the converter writes around the text, so it is measured
        // for the expected entries and not assumed.
        pageSize = static_cast<DWORD>(ReadBytes(out + L"MAIN.htm").size());
    }
    void TearDown() override {
        // The link goes before the tree, so that removing the tree cannot follow it back into the
        // output folder. The overlong file is likewise deleted first, through its long-path name.
        if (!link.empty()) RemoveDirectoryLink(link);
        if (!longFile.empty()) DeleteFileW(longFile.c_str());
        Engine::TearDown();
    }
    void Dir(const std::wstring& rel, DWORD attrs = 0) {
        ASSERT_TRUE(CreateDirectoryW((out + rel).c_str(), nullptr));
        // Attributes of 0 mean that the directory keeps those it was created with.
        if (attrs) {
            ASSERT_TRUE(SetFileAttributesW((out + rel).c_str(), attrs));
        }
    }
    void File(const std::wstring& rel, size_t size, DWORD attrs = 0) {
        ASSERT_TRUE(WriteBytes(out + rel, std::string(size, 'x')));
        if (attrs) {
            ASSERT_TRUE(SetFileAttributesW((out + rel).c_str(), attrs));
        }
    }
    // Lists at most capacity entries and returns those reported as written. One entry more than
    // the capacity is allocated as a guard: List(2) makes three, and the third must keep its 0xAB
    // bytes.
    std::vector<OutputFileEntry> List(LONG capacity) {
        std::vector<OutputFileEntry> entries(capacity + 1);
        for (OutputFileEntry& e : entries) {
            memset(&e, 0xAB, sizeof(e));
        }
        LONG count = capacity;
        EXPECT_EQ(1, conv.GetResultFiles(entries.data(), &count));
        EXPECT_LE(count, capacity);
        EXPECT_EQ(0xABABABABu, entries[capacity].dwSize) << "nothing written past the capacity";
        entries.resize(count);
        return entries;
    }
    WebConverter conv;
    DWORD pageSize = 0;
    std::wstring link, longFile;
};

using Entry = std::tuple<std::wstring, DWORD, DWORD>;

// Checks which files are listed and which are flagged. Hidden and system files appear, the
// contents of hidden and system folders do not, and folders have no entry of their own.
TEST_F(Listing, EveryFileDepthFirstWithTheMainFlag) {
    Dir(L"sub");
    // The flag looks at the bare file name, so a second MAIN.htm in a subfolder is flagged as
    // well.
    File(L"sub\\MAIN.htm", 7);
    File(L"sub\\after.txt", 2);
    Dir(L"sub\\deep");
    File(L"sub\\deep\\d.bin", 3);
    File(L"sub\\deep\\main.htm", 4);  // the flag compares case-sensitively
    File(L"hidden.bin", 5, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    File(L"system.bin", 6, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    Dir(L"hidden dir", FILE_ATTRIBUTE_HIDDEN);
    File(L"hidden dir\\inner.bin", 1);
    Dir(L"system dir", FILE_ATTRIBUTE_SYSTEM);
    File(L"system dir\\inner.bin", 1);
    Dir(L"empty");

    // A set, because the order within a folder is left open. The grouping by folder is checked
    // separately below.
    std::set<Entry> want = {
        {L"MAIN.htm", pageSize, 1},       {L"sub\\MAIN.htm", 7, 1},       {L"sub\\after.txt", 2, 0},
        {L"sub\\deep\\d.bin", 3, 0},      {L"sub\\deep\\main.htm", 4, 0}, {L"hidden.bin", 5, 0},
        {L"system.bin", 6, 0},
    };
    LONG count = kPoison;
    // With a null array the call only counts, which tells a caller how many entries to allocate.
    ASSERT_EQ(1, conv.GetResultFiles(nullptr, &count));
    EXPECT_EQ(static_cast<LONG>(want.size()), count);

    auto entries = List(static_cast<LONG>(want.size()));
    std::set<Entry> got;
    std::vector<std::wstring> order;
    for (const OutputFileEntry& e : entries) {
        got.insert({e.szName, e.dwSize, e.bMainFile});
        order.push_back(e.szName);
    }
    EXPECT_EQ(want, got);
    // Depth first: each folder's files form one run in the listing.
    auto contiguous = [&](const std::wstring& prefix) {
        std::vector<int> at;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i].compare(0, prefix.size(), prefix) == 0) at.push_back(static_cast<int>(i));
        }
        // The matches form one run when the distance from first to last equals their number:
        // positions 2, 3, 4 give 4 - 2 + 1 = 3 for three matches, while 2 and 4 give 3 for two.
        return !at.empty() && at.back() - at.front() + 1 == static_cast<int>(at.size());
    };
    EXPECT_TRUE(contiguous(L"sub\\"));
    EXPECT_TRUE(contiguous(L"sub\\deep\\"));
}

// The folder holds four files, the page and three more. A smaller array is filled up to its
// capacity and the call still succeeds, even with a capacity of 0.
TEST_F(Listing, CapacityBoundsTheEntries) {
    File(L"a.bin", 1);
    File(L"b.bin", 1);
    File(L"c.bin", 1);
    EXPECT_EQ(2u, List(2).size());
    EXPECT_EQ(0u, List(0).size());
    LONG count = 4;
    // The count pointer is required, unlike the array.
    EXPECT_EQ(0, conv.GetResultFiles(nullptr, nullptr));
    EXPECT_EQ(1, conv.GetResultFiles(nullptr, &count));
    EXPECT_EQ(4, count);
    // The files are still on disk after Stop, but the state is no longer done, so the listing is
    // refused and the count stays untouched.
    conv.Stop();
    count = kPoison;
    EXPECT_EQ(0, conv.GetResultFiles(nullptr, &count)) << "after Stop the pages are no longer listed";
    EXPECT_EQ(kPoison, count);
}

TEST_F(Listing, FilesOf4GiBAreLeftOut) {
    HANDLE h = CreateFileW((out + L"big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD ret = 0;
    // A sparse file gets its length without the disk space. The result is not needed, since only
    // the reported size matters to the test.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
    LARGE_INTEGER size;
    // 4 GiB is one more than the largest value the 32-bit dwSize can hold.
    size.QuadPart = 0x100000000LL;
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    auto entries = List(4);
    ASSERT_EQ(1u, entries.size());
    EXPECT_STREQ(L"MAIN.htm", entries[0].szName);
}

// The link leads from a subfolder back to the listed folder. Following it would list the same
// files again under ever longer names, so exactly the two real files are expected.
TEST_F(Listing, LinkBackToTheFolderIsNotEntered) {
    Dir(L"sub");
    File(L"sub\\s.bin", 1);
    link = out + L"sub\\loop";
    if (!MakeDirectoryLink(link, out)) {
        // Cleared so that TearDown does not try to remove a link that was not made.
        link.clear();
        GTEST_SKIP() << "no way to make a directory link here";
    }
    LONG count = kPoison;
    ASSERT_EQ(1, conv.GetResultFiles(nullptr, &count));
    EXPECT_EQ(2, count);
    auto entries = List(8);
    std::set<std::wstring> names;
    for (const OutputFileEntry& e : entries) names.insert(e.szName);
    EXPECT_EQ((std::set<std::wstring>{L"MAIN.htm", L"sub\\s.bin"}), names);
}

TEST_F(Listing, RelativeNamesThatDoNotFitAreSkipped) {
    // Each part is a valid name by itself, but together they make 100 + 1 + 200 = 301 characters,
    // more than the 259 that szName holds beside its terminator. "ok.bin" in the same folder gives
    // 107 and is listed.
    std::wstring folder(100, L'd');
    std::wstring name(200, L'n');
    Dir(folder);
    File(folder + L"\\ok.bin", 2);
    // Too long for a plain path: made through the long-path form.
    longFile = L"\\\\?\\" + out + folder + L"\\" + name;
    HANDLE h = CreateFileW(longFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    auto entries = List(8);
    std::set<std::wstring> names;
    for (const OutputFileEntry& e : entries) {
        names.insert(e.szName);
        EXPECT_LT(wcslen(e.szName), 260u);
    }
    EXPECT_EQ((std::set<std::wstring>{L"MAIN.htm", folder + L"\\ok.bin"}), names);
}

}  // namespace

namespace {

// Windows ends a thread some time after TerminateThread has returned; Wine's
// ends it at once. The seam's terminate only asks the held conversion to end
// and returns before it has, as Windows may.
HANDLE g_lateRelease = nullptr;
BOOL WINAPI TerminateLater(HANDLE, DWORD) {
    SetEvent(g_lateRelease);
    return TRUE;
}

// Stays alive for 300 ms after the release, so its thread still runs when TerminateLater returns.
class LateEndingConverter : public WebConverter {
public:
    LONG Convert() override {
        WaitForSingleObject(g_lateRelease, INFINITE);
        Sleep(300);
        return 0;
    }
};

TEST(WebStop, ATerminatedThreadHasEndedWhenStopReturns) {
    DWORD savedWait = g_dwWebStopWaitMs;
    auto savedTerminate = g_pfnWebTerminateThread;
    // The event is not set by the test itself, so this wait runs out and Stop must go through the
    // terminate seam.
    g_dwWebStopWaitMs = 50;
    g_pfnWebTerminateThread = TerminateLater;
    g_lateRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        LateEndingConverter conv;
        ConvertNotify none = {};
        ASSERT_EQ(1, conv.StartConvert(L"C:\\in\\late.txt", L"C:\\out", 0, &none));
        HANDLE thread = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), conv.ThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        conv.Stop();
        // A timeout of 0 tests the moment Stop returned. Stop therefore has to wait for the thread
        // after the terminate call and not rely on its return value.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "the thread still ran after Stop";
        // If the check above failed, this lets the thread finish before the converter and the
        // event it uses go away.
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        ExpectState(conv, StatusQueued, 0);
    }
    CloseHandle(g_lateRelease);
    g_pfnWebTerminateThread = savedTerminate;
    g_dwWebStopWaitMs = savedWait;
}

// TerminateThread can fail (access denied, or a thread it cannot reach): the
// thread then runs on and its thread object stays, recorded, with its handle
// open, and the host's log says why. Once the thread has ended, Stop frees it.
BOOL WINAPI TerminateRefused(HANDLE, DWORD) {
    // The error is set as a real TerminateThread would leave it. Its value, 5, is the number
    // expected in the log line.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(WebStop, AThreadThatCannotBeTerminatedKeepsItsThreadObject) {
    DWORD savedWait = g_dwWebStopWaitMs;
    auto savedTerminate = g_pfnWebTerminateThread;
    g_dwWebStopWaitMs = 50;
    g_pfnWebTerminateThread = TerminateRefused;
    testhost::TestHost host;
    // The log is connected before the converter exists and ended after the inner block has
    // destroyed it, so that a Stop from the destructor still finds its host.
    ASSERT_EQ(S_OK, FrameInitHostLog(&host, L"DocConvert", 3, 2));
    {
        HeldConverter conv;
        ConvertNotify none = {};
        ASSERT_EQ(1, conv.StartConvert(L"C:\\in\\held.txt", L"C:\\out", 0, &none));
        HANDLE recorded = conv.ThreadHandle();
        conv.Stop();
        EXPECT_EQ(recorded, conv.ThreadHandle()) << "the thread object was freed under a running thread";
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(recorded, 0)) << "its handle is open, it runs";
        EXPECT_EQ(std::vector<std::wstring>{L"CDocToWeb::Stop TerminateThread failed,error = 5.\n"}, host.log.Lines());
        // The state says queued although the thread runs on. The refused start that follows
        // therefore depends on the thread and not on the state.
        ExpectState(conv, StatusQueued, 0);
        EXPECT_EQ(0, conv.StartConvert(L"C:\\in\\next.txt", L"C:\\out", 0, &none)) << "the first thread still runs";

        // The thread may end now, and the real terminate function is back in place before the
        // second Stop, which can then free the thread object and clear the handle.
        SetEvent(conv.release);
        g_pfnWebTerminateThread = savedTerminate;
        conv.Stop();
        EXPECT_EQ(nullptr, conv.ThreadHandle());
    }
    FrameTermHostLog();
    g_pfnWebTerminateThread = savedTerminate;
    g_dwWebStopWaitMs = savedWait;
}

}  // namespace

// The engine's host side: request numbering and naming, notifications, result
// files, cancellation, print-job removal, thread start and the completion wait.
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <new>

#include "AllocationFault.h"
#include "EngineFixture.h"
#include "HostTargets.h"
#include "docconv/DocCon.h"
#include "plugin/PluginEntry.h"

using namespace enginetest;
using testhost::MakeTempDir;
using testhost::RemoveTree;

namespace {

// A key of this test program's own: tests run in parallel processes.
std::wstring TestKey(const wchar_t* name) {
    // The process id is appended straight to the name, so StopKey in process 1234 becomes
    // Software\DocConvTest\StopKey1234. One process gets the same path for the same name at each
    // call, which is how a test creates a key and later deletes it without keeping the string.
    return L"Software\\DocConvTest\\" + std::wstring(name) + std::to_wstring(GetCurrentProcessId());
}

// Kind 4 is one of the kinds for which NotifyUI signals, posts and calls nothing, so a test that
// uses this needs no live target. The fields are the kind, the target, the message and the
// context, in that order.
const ConvertNotify kSilent = {4, 0, 0, 0};

// The first group is what the caller passes and the clock shows. The stored fields are what the
// engine must make of it in the queue record and the state table, while logLine repeats the
// caller's folder and type unchanged.
struct NamingCase {
    const char* name;
    const wchar_t* input;
    const wchar_t* folder;
    // 0 leaves the choice to the extension: the .PPTX and .pdf cases are stored as type 2 and
    // named .jpg, while .doc and a name without extension stay 0 and are named .emf. A type other
    // than 0 is stored as it was given.
    LONG outType;
    DWORD tick;
    const wchar_t* storedFolder;
    LONG storedType;
    const wchar_t* picture;
    const wchar_t* logLine;
};

TEST_F(EngineFixture, RequestsAreNamedAndLoggedAsGiven) {
    UseFakeClock();
    // The stem is the tick read as a signed 32-bit number: 0xFFFFFFFB is 4294967291, and
    // 4294967291 - 4294967296 = -5, so the picture is D:\o\-5.jpg.
    const NamingCase cases[] = {
        {"folder gains its backslash", L"C:\\in\\Deck.PPTX", L"C:\\out", 0, 73, L"C:\\out\\", 2, L"C:\\out\\73.jpg",
         L"StartConvert,Input File:C:\\in\\Deck.PPTX,Output Path:C:\\out,OutType:0.\n"},
        {"empty folder is a lone backslash", L"Notes.doc", L"", 0, 5, L"\\", 0, L"\\5.emf",
         L"StartConvert,Input File:Notes.doc,Output Path:,OutType:0.\n"},
        {"tick count past 2^31 is negative", L"a.pdf", L"D:\\o\\", 0, 0xFFFFFFFB, L"D:\\o\\", 2, L"D:\\o\\-5.jpg",
         L"StartConvert,Input File:a.pdf,Output Path:D:\\o\\,OutType:0.\n"},
        {"type 7 is EMF even for a pdf", L"a.pdf", L"D:\\o", 7, 9, L"D:\\o\\", 7, L"D:\\o\\9.emf",
         L"StartConvert,Input File:a.pdf,Output Path:D:\\o,OutType:7.\n"},
        {"type 2 is JPEG", L"x.nvt", L"D:\\o", 2, 10, L"D:\\o\\", 2, L"D:\\o\\10.jpg",
         L"StartConvert,Input File:x.nvt,Output Path:D:\\o,OutType:2.\n"},
        {"no extension", L"C:\\noext", L"C:\\o", 0, 11, L"C:\\o\\", 0, L"C:\\o\\11.emf",
         L"StartConvert,Input File:C:\\noext,Output Path:C:\\o,OutType:0.\n"},
    };
    for (const NamingCase& c : cases) {
        log.Clear();
        // GetFront hands out the oldest record, so the previous case's job has to be gone before
        // this one is queued. The log is cleared for the same reason, since the check below reads
        // its first line.
        engine->ClearAll();
        g_seam.tick = c.tick;
        LONG id = 0;
        ASSERT_EQ(engine->StartConvert(c.input, c.folder, c.outType, &kSilent, 0, &id), 1) << c.name;
        JobRecord record;
        {
            // The braces end the lock's scope before the state table is queried. The ASSERT inside
            // returns from the test on failure, and leaving the scope ends the lock then as well.
            CritSecLock lock(&engine->csJobs);
            ASSERT_TRUE(engine->jobQueue.GetFront(record)) << c.name;
        }
        EXPECT_EQ(record.nJobId, id) << c.name;
        EXPECT_EQ(record.strOutputDir, c.storedFolder) << c.name;
        EXPECT_EQ(record.nOutType, c.storedType) << c.name;
        EXPECT_EQ(record.strInputPath, c.input) << c.name;
        // The status codes used throughout these tests are 2 for queued, 3 for converting, 1 for
        // done and -1 for failed. A request that has just been accepted must read 2.
        LONG status = 0;
        PictureName picture;
        ASSERT_TRUE(engine->jobStates.Get(id, &status, nullptr, nullptr, &picture));
        EXPECT_EQ(status, 2) << c.name;
        EXPECT_EQ(picture.Path(), c.picture) << c.name;
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines().front(), c.logLine) << c.name;
    }
}

// Requests in one tick (the clock moves in steps of 10 to 16 ms) must not
// share a stem: the second job's pages would overwrite the first's and both
// lists would name the same files. A taken number gives way to the next one
// not given yet; stems stay decimal numbers, through the wrap as well.
TEST_F(EngineFixture, NoStemIsGivenTwice) {
    UseFakeClock();
    // The order of the rows matters, because each builds on the numbers given before it. After 73,
    // 74 and 75 are given, tick 74 moves past 74 and 75 to 76. Tick 77 is still free although 90
    // was given in between, so the search looks for a given number and not for the highest one.
    // 0xFFFFFFFF reads as -1, and one more is 0.
    const struct {
        const char* name;
        DWORD tick;
        const wchar_t* picture;
    } cases[] = {
        {"first request of the tick", 73, L"C:\\out\\73.jpg"},
        {"second request in the same tick", 73, L"C:\\out\\74.jpg"},
        {"third request in the same tick", 73, L"C:\\out\\75.jpg"},
        {"the clock reaches a number already given", 74, L"C:\\out\\76.jpg"},
        {"a later tick is its own number", 90, L"C:\\out\\90.jpg"},
        {"a number not given is free when the clock comes back to it", 77, L"C:\\out\\77.jpg"},
        {"last tick before the wrap", 0xFFFFFFFF, L"C:\\out\\-1.jpg"},
        {"the next number after it wraps to 0", 0xFFFFFFFF, L"C:\\out\\0.jpg"},
    };
    // ClearAll is deliberately absent from this loop, unlike the naming test: the jobs and given
    // numbers of the earlier rows are the state that the later rows are checked against.
    for (const auto& c : cases) {
        g_seam.tick = c.tick;
        LONG id = 0;
        ASSERT_EQ(engine->StartConvert(L"C:\\in\\Deck.pptx", L"C:\\out", 0, &kSilent, 0, &id), 1) << c.name;
        PictureName picture;
        ASSERT_TRUE(engine->jobStates.Get(id, nullptr, nullptr, nullptr, &picture)) << c.name;
        EXPECT_EQ(picture.Path(), c.picture) << c.name;
    }
}

// Page names are stem and page number with nothing between, so stems of
// other lengths meet: stem 721252's page 1 and stem 72125's page 21 are both
// 7212521.jpg. A stem that a name in the output folder begins with, file or
// folder, is not given; the next number free there and in this load is.
TEST_F(EngineFixture, NoStemIsGivenThatANameInTheFolderBeginsWith) {
    UseFakeClock();
    const std::wstring folder = MakeTempDir(L"stems");
    ASSERT_FALSE(folder.empty());
    // This name begins with 721252, so a request at that tick must move on. 721253 is free, since
    // the held name has a 2 and not a 3 as its sixth digit.
    const std::wstring held = folder + L"7212521.jpg";
    FILE* f = _wfopen(held.c_str(), L"wb");
    ASSERT_TRUE(f);
    fputs("an earlier page", f);
    fclose(f);
    // A folder counts like a file: the name begins with 721260, so that tick yields 721261. What
    // follows the digits, here a space and a word, makes no difference.
    CreateDirectoryW((folder + L"721260 pictures").c_str(), nullptr);
    // The handle is closed at once, leaving an empty file; its name is all that counts. It begins
    // with -10, so tick -10 gives way to the next number, which is -9 because the search counts
    // upwards.
    CloseHandle(CreateFileW((folder + L"-101.emf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    const std::wstring missing = folder + L"none\\";
    // The third row depends on the first: 721253 was given there, so the same tick now yields
    // 721254. The last row may have 721252 itself, because no earlier row was given that number
    // and the missing folder has no name that could block it. The struct refers to the two folder
    // strings, which outlive it.
    const struct {
        const char* name;
        const std::wstring& folder;
        DWORD tick;
        const wchar_t* stem;
    } cases[] = {
        {"another stem's page begins with the tick", folder, 721252, L"721253"},
        {"a folder's name begins with it", folder, 721260, L"721261"},
        {"the next number is taken in this load", folder, 721252, L"721254"},
        {"a negative tick", folder, static_cast<DWORD>(-10), L"-9"},
        {"no name begins with it", folder, 721280, L"721280"},
        {"a folder that does not exist holds no name", missing, 721252, L"721252"},
    };
    for (const auto& c : cases) {
        g_seam.tick = c.tick;
        LONG id = 0;
        ASSERT_EQ(engine->StartConvert(L"C:\\in\\Deck.pptx", c.folder.c_str(), 0, &kSilent, 0, &id), 1) << c.name;
        PictureName picture;
        ASSERT_TRUE(engine->jobStates.Get(id, nullptr, nullptr, nullptr, &picture)) << c.name;
        EXPECT_EQ(picture.stem, c.stem) << c.name;
        EXPECT_EQ(picture.folder, c.folder) << c.name;
    }
    // The file is read back to show that choosing stems left its contents alone. At most 31 bytes
    // go into the zeroed array of 32, so the text ends in a zero for the string comparison.
    f = _wfopen(held.c_str(), L"rb");
    ASSERT_TRUE(f);
    char bytes[32] = {};
    fread(bytes, 1, sizeof(bytes) - 1, f);
    fclose(f);
    EXPECT_STREQ(bytes, "an earlier page");
    RemoveTree(folder);
}

// The engine itself answers 0 for a null argument, where a DocCon object answers E_POINTER. The
// refusal comes before any effect: no id is written, no line is logged and no thread is created.
// The odd start value of id would show a stray write.
TEST_F(EngineFixture, NullPathOrFolderIsRefusedWithNothingQueued) {
    LONG id = 0x5a5a;
    EXPECT_EQ(engine->StartConvert(nullptr, L"C:\\o", 0, &kSilent, 0, &id), 0);
    EXPECT_EQ(engine->StartConvert(L"a.nvt", nullptr, 0, &kSilent, 0, &id), 0);
    EXPECT_EQ(id, 0x5a5a);
    EXPECT_TRUE(engine->jobQueue.Empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(g_seam.workerCreations, 0);
}

// The counter belongs to the engine and not to the queue. Ids 1 to 4 are handed out, then a cancel
// and ClearAll empty the tables, and the next request still gets 5. An old id kept by a host can
// therefore not come to mean a newer job.
TEST_F(EngineFixture, IdsCountFromOneAndNeverRepeat) {
    LONG ids[4] = {};
    for (LONG& id : ids) ASSERT_EQ(engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id), 1);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[3], 4);
    engine->CancelJob(2);
    engine->ClearAll();
    LONG next = 0;
    engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &next);
    EXPECT_EQ(next, 5);
}

// Every "DocCon" object forwards to the one module engine: an id from one
// object is one more than the last id any object handed out, and is known to
// every other object.
TEST_F(EngineFixture, DocConObjectsShareOneEngine) {
    HRESULT hr = E_FAIL;
    auto* a = static_cast<CDocCon*>(CDocCon::CreateInstance(nullptr, nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    auto* b = static_cast<CDocCon*>(CDocCon::CreateInstance(nullptr, nullptr, &hr));
    ASSERT_TRUE(a && b);
    // Each object is given one reference here, which the matching NonDelegatingRelease gives back
    // near the end of the test.
    a->NonDelegatingAddRef();
    b->NonDelegatingAddRef();
    ConvertNotify notify = kSilent;
    LONG first = 0, second = 0;
    EXPECT_EQ(a->StartConvert(L"x.nvt", L"C:\\o", 0, &notify, 0, &first), 1);
    EXPECT_EQ(b->StartConvert(L"x.nvt", L"C:\\o", 0, &notify, 0, &second), 1);
    EXPECT_EQ(second, first + 1);
    LONG status = 0;
    EXPECT_EQ(b->GetConvertState(first, &status, nullptr, nullptr), S_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(a->StopConvert(second), 0);
    // GetConvertState writes nothing for an id it no longer knows, so the marker 0x77 surviving
    // the call is the sign that the job is gone. The same trick is used with other marker values
    // further down.
    status = 0x77;
    b->GetConvertState(second, &status, nullptr, nullptr);
    EXPECT_EQ(status, 0x77) << "cancelled through the other object";
    // Argument tests, in order, with nothing queued.
    LONG id = 0x1234;
    // A null notify, input path, folder or id pointer is refused with E_POINTER. The id keeps its
    // marker through all four calls, so a caller can't mistake a refused request for a numbered
    // one.
    EXPECT_EQ(a->StartConvert(L"x", L"o", 0, nullptr, 0, &id), E_POINTER);
    EXPECT_EQ(a->StartConvert(nullptr, L"o", 0, &notify, 0, &id), E_POINTER);
    EXPECT_EQ(a->StartConvert(L"x", nullptr, 0, &notify, 0, &id), E_POINTER);
    EXPECT_EQ(a->StartConvert(L"x", L"o", 0, &notify, 0, nullptr), E_POINTER);
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(a->GetConvertFiles(first, nullptr, nullptr), E_FAIL) << "a queued job has no files";
    EXPECT_EQ(a->RemoveConvert(first), 0);
    EXPECT_EQ(a->StopAll(), 0);
    EXPECT_EQ(a->SetHtmlPrintHandler(nullptr), 1);
    a->NonDelegatingRelease();
    b->NonDelegatingRelease();
    // Releasing the two objects does not stop the engine behind them, which is still reached
    // through GetInstance. It is stopped and emptied here so that no job is carried into another
    // test that uses it, such as the one that expects exactly two queued jobs.
    CDocToPic* shared = CDocToPic::GetInstance();
    shared->StopThreads();
    shared->ClearAll();
}

struct NotifyCase {
    const char* name;
    LONG kind;
};

TEST_F(EngineFixture, NotificationsCarryTheJobIdAndZero) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread gets its queue
    // A message-only window is never shown but still receives posted messages. It belongs to this
    // thread, so window messages and thread messages arrive in one queue and are told apart by
    // msg.hwnd, which is null for a thread message.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The event is manual-reset, so a signal stays until the ResetEvent at the start of the next
    // case. Without that reset, the signal from the kind 1 case would show up in the cases after
    // it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const UINT kMessage = WM_APP + 7;
    const NotifyCase cases[] = {{"event", 1}, {"thread message", 2}, {"window message", 3}, {"callback", 5},
                                {"kind 0", 0}, {"kind 4", 4},         {"kind 6", 6}};
    for (const NotifyCase& c : cases) {
        log.Clear();
        ResetEvent(event);
        // Calls recorded and messages posted by an earlier case are thrown away here, so that
        // whatever is found after NotifyUI was caused by this case.
        testhost::TakeCallbackCalls();
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        engine->currentJob.nJobId = 41;
        engine->currentJob.stNotify.nKind = c.kind;
        engine->currentJob.stNotify.nMessage = kMessage;
        engine->currentJob.stNotify.nContext = 0x3C;
        // dwTarget is one 32-bit field whose meaning follows from nKind: an event handle for 1, a
        // thread id for 2, a window handle for 3 and a function address for 5.
        switch (c.kind) {
        case 1: engine->currentJob.stNotify.dwTarget = (DWORD)(ULONG_PTR)event; break;
        case 2: engine->currentJob.stNotify.dwTarget = GetCurrentThreadId(); break;
        case 3: engine->currentJob.stNotify.dwTarget = (DWORD)(ULONG_PTR)window; break;
        case 5: engine->currentJob.stNotify.dwTarget = (DWORD)(ULONG_PTR)&testhost::RecordingNotifyProc; break;
        // Kinds 0, 4 and 6 are given the live event although they should not use it. If NotifyUI
        // treated one of them as kind 1, the event would be found signalled below.
        default: engine->currentJob.stNotify.dwTarget = (DWORD)(ULONG_PTR)event; break;
        }
        LRESULT result = engine->NotifyUI();
        EXPECT_EQ(Lines(), std::vector<std::wstring>{L"Notify to UI!\n"}) << c.name;
        // A wait of zero only probes the event. The comparison checks both directions: signalled
        // for kind 1 and not signalled for the other kinds, so a kind that is delivered by two
        // routes fails too.
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, c.kind == 1) << c.name;
        bool gotThread = false, gotWindow = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != kMessage) continue;
            EXPECT_EQ(msg.wParam, 41u) << c.name;
            EXPECT_EQ(msg.lParam, 0) << c.name;
            if (msg.hwnd == window) gotWindow = true;
            if (!msg.hwnd) gotThread = true;
        }
        EXPECT_EQ(gotThread, c.kind == 2) << c.name;
        EXPECT_EQ(gotWindow, c.kind == 3) << c.name;
        std::vector<testhost::CallbackCall> calls = testhost::TakeCallbackCalls();
        if (c.kind == 5) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].message, kMessage);
            EXPECT_EQ(calls[0].jobId, 41);
            EXPECT_EQ(calls[0].zero1, 0);
            EXPECT_EQ(calls[0].zero2, 0);
            EXPECT_EQ(calls[0].context, 0x3C);
            EXPECT_EQ(result, 0x55) << "the function's result is handed back";
        } else {
            EXPECT_TRUE(calls.empty()) << c.name;
        }
        // The result is checked for the kinds that deliver nothing, which must return 0, and above
        // for the callback. For kinds 1 to 3 the test makes no demand on the return value.
        if (c.kind != 1 && c.kind != 2 && c.kind != 3 && c.kind != 5) {
            EXPECT_EQ(result, 0) << c.name;
        }
    }
    // A callback kind without a function calls nothing.
    engine->currentJob.stNotify = {5, 0, kMessage, 1};
    EXPECT_EQ(engine->NotifyUI(), 0);
    DestroyWindow(window);
    CloseHandle(event);
}

// Supplies a finished job 7 with five pages without running a conversion. The files are 731.jpg,
// 732.jpg, 733.jpg and 735.jpg, holding 100 bytes per page number, so a size also tells which page
// was measured: 300 can only be page 3.
class ResultFiles : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        dir = MakeTempDir(L"results");
        for (int page = 1; page <= 5; ++page) {
            if (page == 4) continue;  // one page the driver never wrote
            std::wstring path = dir + L"73" + std::to_wstring(page) + L".jpg";
            FILE* f = _wfopen(path.c_str(), L"wb");
            std::string data(static_cast<size_t>(100 * page), 'x');
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
        // The arguments are the id, the status, the percentage, the page count and the picture
        // name. The count says 5 although page 4 has no file, which lets the tests tell a list
        // built from the count from one built by looking in the folder.
        engine->jobStates.Add(7, 1, 100, 5, PictureName{dir, L"73", L"jpg"});
    }
    void TearDown() override {
        RemoveTree(dir);
        EngineFixture::TearDown();
    }
    std::wstring dir;
};

// Each byte becomes 0xAB, so a 32-bit dwSize that was not written reads 0xABABABAB. The tests keep
// one entry beyond those to be filled and check it for this value to catch a write past the end.
void Poison(OutputFileEntry* entries, size_t count) { std::memset(entries, 0xAB, count * sizeof(OutputFileEntry)); }

// Passing no array asks for the number of pages: whatever capacity held is overwritten with 5. The
// capacity pointer itself is required, and the call fails without it.
TEST_F(ResultFiles, CountWithoutAnArray) {
    DWORD capacity = 0xdeadbeef;
    EXPECT_TRUE(engine->GetResultFiles(7, nullptr, &capacity));
    EXPECT_EQ(capacity, 5u);
    EXPECT_FALSE(engine->GetResultFiles(7, nullptr, nullptr));
}

// With room for two of five pages the call still succeeds and does not report the shortfall. A
// host that needs the whole list must first ask for the count without an array and then allocate
// that many entries.
TEST_F(ResultFiles, FillsNoMoreThanTheCapacity) {
    OutputFileEntry entries[3];
    Poison(entries, 3);
    DWORD capacity = 2;
    ASSERT_TRUE(engine->GetResultFiles(7, entries, &capacity));
    EXPECT_EQ(capacity, 2u) << "the capacity is left as it was";
    EXPECT_STREQ(entries[0].szName, L"731.jpg");
    EXPECT_EQ(entries[0].dwSize, 100u);
    EXPECT_EQ(entries[0].bMainFile, 0u);
    EXPECT_STREQ(entries[1].szName, L"732.jpg");
    EXPECT_EQ(entries[1].dwSize, 200u);
    EXPECT_EQ(entries[2].dwSize, 0xABABABABu) << "entry past the capacity untouched";
}

// Names are made from stem and page number, so page 4 is listed as 734.jpg with size 0 even though
// the file is missing. Six entries are offered for five pages, and the sixth stays untouched.
TEST_F(ResultFiles, EveryPageListedAndAMissingFileHasSizeZero) {
    OutputFileEntry entries[6];
    Poison(entries, 6);
    DWORD capacity = 6;
    ASSERT_TRUE(engine->GetResultFiles(7, entries, &capacity));
    const DWORD sizes[] = {100, 200, 300, 0, 500};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].szName, L"73" + std::to_wstring(i + 1) + L".jpg");
        EXPECT_EQ(entries[i].dwSize, sizes[i]) << i;
    }
    EXPECT_EQ(entries[5].dwSize, 0xABABABABu);
}

// Job 7 is put into one unsuitable state after another. Files are given out for status 1 with at
// least one page; otherwise the call fails and leaves the capacity as the caller set it, so a
// failed call can't be read as a count of zero.
TEST_F(ResultFiles, OnlyADoneJobWithPagesHasFiles) {
    struct Case {
        const char* name;
        LONG status, pages;
    } cases[] = {{"queued", 2, 5}, {"converting", 3, 5}, {"failed", -1, 5}, {"done without pages", 1, 0}};
    for (const Case& c : cases) {
        engine->jobStates.Set(7, c.status, -1, c.pages, nullptr);
        DWORD capacity = 0xdeadbeef;
        EXPECT_FALSE(engine->GetResultFiles(7, nullptr, &capacity)) << c.name;
        EXPECT_EQ(capacity, 0xdeadbeefu) << c.name;
    }
    DWORD capacity = 3;
    EXPECT_FALSE(engine->GetResultFiles(99, nullptr, &capacity)) << "unknown id";
}

TEST_F(ResultFiles, FolderTooLongToQueryGivesSizeZeroAndNoOverrun) {
    // The folder has 3 + 250 + 1 = 254 characters and -51.emf adds 7, which makes 261 and exceeds
    // the 260 of MAX_PATH. The names must still be listed, with size 0, because they do not depend
    // on reaching the files.
    std::wstring longFolder = L"C:\\" + std::wstring(250, L'f') + L"\\";
    engine->jobStates.Add(8, 1, 100, 2, PictureName{longFolder, L"-5", L"emf"});
    OutputFileEntry entries[3];
    Poison(entries, 3);
    DWORD capacity = 2;
    ASSERT_TRUE(engine->GetResultFiles(8, entries, &capacity));
    EXPECT_STREQ(entries[0].szName, L"-51.emf");
    EXPECT_EQ(entries[0].dwSize, 0u);
    EXPECT_STREQ(entries[1].szName, L"-52.emf");
    EXPECT_EQ(entries[2].dwSize, 0xABABABABu);
}

TEST_F(EngineFixture, CancelOfAQueuedJobDropsItBeforeItRuns) {
    LONG a = 0, b = 0;
    engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &a);
    engine->StartConvert(L"b.nvt", L"C:\\o", 0, &kSilent, 0, &b);
    // Ids start at 1, so 0 matches no job and must not be taken to mean the front of the queue or
    // the whole of it.
    engine->CancelJob(0);
    EXPECT_EQ(engine->jobQueue.Size(), 2u) << "CancelJob(0) cancels nothing";
    engine->CancelJob(a);
    JobRecord front;
    engine->jobQueue.GetFront(front);
    EXPECT_EQ(front.nJobId, b);
    EXPECT_EQ(engine->jobQueue.Size(), 1u);
    // For a job that was cancelled, GetJobState returns true yet writes none of the three values.
    // A caller can't rely on the return value to learn that a job is gone and has to set the
    // variables to something recognisable beforehand.
    LONG status = 0x66, percent = 0x66, pages = 0x66;
    EXPECT_TRUE(engine->GetJobState(a, &status, &percent, &pages));
    EXPECT_EQ(status, 0x66);
    EXPECT_EQ(percent, 0x66);
    EXPECT_EQ(pages, 0x66);
    // hCancel is for stopping a conversion that is under way. If cancelling a waiting job
    // signalled it, the job being converted at that moment would be stopped instead.
    EXPECT_EQ(WaitForSingleObject(engine->hCancel.get(), 0), WAIT_TIMEOUT) << "a queued job sets no cancel";
    EXPECT_FALSE(log.Contains(L"StopPrintJob!\n"));
}

struct StopCase {
    const char* name;
    bool holdsLock;
    bool ourPid;
    std::vector<DWORD> queue;
    std::vector<DWORD> deleted;
};

// Deleting a print job needs two things at once: bHoldsPrintEvent is set, and the PID in the
// PrintSet key is this process's id. With 5 and 6 queued and both conditions met, 5 is deleted and
// 6 stays, since one conversion has just one job to remove.
TEST_F(EngineFixture, StopPrintJobDeletesTheFirstJobOnlyWhenHeldAndOurs) {
    UseFakeSpooler();
    const StopCase cases[] = {
        {"flag clear", false, true, {5, 6}, {}},
        {"other process's key", true, false, {5, 6}, {}},
        {"held and ours", true, true, {5, 6}, {5}},
        {"empty queue", true, true, {}, {}},
    };
    // This number is not a real printer handle. The spooler calls made with it are answered from
    // g_seam.spooler, which also records which job ids were deleted.
    HANDLE fakePrinter = reinterpret_cast<HANDLE>(0x1234);
    for (const StopCase& c : cases) {
        log.Clear();
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, TestKey(L"StopKey").c_str(), engine->printSet.hKey.put()),
                  ERROR_SUCCESS);
        // 4 is simply not this process's id, so the key then counts as written by somebody else.
        engine->printSet.SetPID(c.ourPid ? static_cast<LONG>(GetCurrentProcessId()) : 4);
        engine->bHoldsPrintEvent = c.holdsLock ? 1 : 0;
        g_seam.spooler = FakeSpooler();
        g_seam.spooler.jobIds = c.queue;
        engine->StopPrintJob(fakePrinter);
        EXPECT_EQ(g_seam.spooler.deleted, c.deleted) << c.name;
        // When either condition fails, the spooler is not even asked for its jobs. With an empty
        // queue it is asked once and there is nothing to delete.
        EXPECT_EQ(g_seam.spooler.enumCalls, c.holdsLock && c.ourPid ? 1 : 0) << c.name;
        EXPECT_EQ(Lines(), std::vector<std::wstring>{L"StopPrintJob!\n"}) << c.name;
        // The handle is closed in each round because the next round puts a newly opened one in its
        // place, and the check after the loop needs the key closed.
        engine->printSet.Close();
    }
    // Flag set, no handle, key closed: PID reads 0 and nothing is deleted.
    engine->bHoldsPrintEvent = 1;
    g_seam.spooler = FakeSpooler();
    g_seam.spooler.jobIds = {9};
    engine->StopPrintJob(nullptr);
    EXPECT_TRUE(g_seam.spooler.deleted.empty());
    engine->bHoldsPrintEvent = 0;
    RegDeleteKeyW(HKEY_CURRENT_USER, TestKey(L"StopKey").c_str());
}

// A failure to start the worker is not reported by StartConvert, which still returns 1 and a valid
// id. The host learns of it from the job's status -1 and the usual notification. The job also
// leaves the queue, so the worker started for the later request does not pick it up.
TEST_F(EngineFixture, AWorkerThatCannotStartFailsTheJob) {
    g_seam.threads = SeamState::NoThreads;
    testhost::EventNotify done;
    LONG id = 0;
    EXPECT_EQ(engine->StartConvert(L"a.nvt", L"C:\\o", 0, &done.notify, 0, &id), 1);
    LONG status = 0;
    engine->GetJobState(id, &status, nullptr, nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(engine->jobQueue.Empty());
    EXPECT_EQ(WaitForSingleObject(done.event, 0), WAIT_OBJECT_0) << "the host hears that the job ended";
    // A later request tries again.
    g_seam.threads = SeamState::IdleThreads;
    engine->StartConvert(L"b.nvt", L"C:\\o", 0, &kSilent, 0, &id);
    engine->GetJobState(id, &status, nullptr, nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_NE(engine->hWorker.get(), nullptr);
}

// Shared by the threads that send requests. The go event holds them back until it is set, or lets
// them run straight away when the test creates it already signalled.
struct RequestArg {
    CDocToPic* engine;
    HANDLE go;
};

DWORD WINAPI RequestAtOnce(LPVOID p) {
    auto* a = static_cast<RequestArg*>(p);
    WaitForSingleObject(a->go, INFINITE);
    LONG id = 0;
    a->engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id);
    return 0;
}

TEST_F(EngineFixture, TwoFirstRequestsStartOneThreadOfEachKind) {
    // The delay keeps the first request inside thread creation for 100 ms, long enough for the
    // second to arrive while the thread does not exist yet. If looking for a thread and creating
    // it were not one guarded step, both requests would create one.
    g_seam.creationDelayMs = 100;
    // A manual-reset event releases both waiting threads with a single SetEvent; an auto-reset one
    // would let just one of them through.
    RequestArg arg = {engine.get(), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    LPTHREAD_START_ROUTINE request = RequestAtOnce;
    HANDLE threads[2] = {CreateThread(nullptr, 0, request, &arg, 0, nullptr),
                         CreateThread(nullptr, 0, request, &arg, 0, nullptr)};
    SetEvent(arg.go);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    CloseHandle(arg.go);
    EXPECT_EQ(g_seam.workerCreations, 1);
    EXPECT_EQ(g_seam.htmlCreations, 1);
    EXPECT_EQ(engine->jobQueue.Size(), 2u);
}

// A request whose allocations fail at any point leaves the queue, the state
// table and the id counter as they were, and reports the failure.
TEST_F(EngineFixture, ARequestWhoseAllocationFailsLeavesNothingHalfQueued) {
    LONG earlier = 0;
    ASSERT_EQ(engine->StartConvert(L"C:\\in\\first.nvt", L"C:\\out", 0, &kSilent, 0, &earlier), 1);
    int failures = 0;
    // In round n the nth allocation of the request fails, so each round gets one allocation
    // further than the last, until a round asks for fewer than n and succeeds. This tries the
    // failure at each point without the test knowing where the allocations are.
    for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 500) << "the request never succeeded";
        const size_t queued = engine->jobQueue.Size();
        const size_t states = engine->jobStates.Size();
        const LONG lastId = engine->nLastJobId;
        LONG id = 0x5a5a;
        bool threw = false;
        int asked = 0;
        {
            FailNthAllocation fail(nth);
            try {
                engine->StartConvert(L"C:\\in\\second report.nvt", L"C:\\out", 0, &kSilent, 4, &id);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            asked = fail.Count();
        }
        if (!threw) {
            // No exception with n or more allocations asked for would mean that the failing one
            // was swallowed somewhere. Fewer than n means that the failure was not reached and the
            // success is genuine.
            ASSERT_LT(asked, nth) << "a failed allocation went unreported";
            EXPECT_EQ(engine->jobQueue.Size(), queued + 1);
            EXPECT_EQ(engine->jobStates.Size(), states + 1);
            // The failed rounds used up no numbers: the earlier job has id 1, and this first
            // successful request gets 2 however many attempts came before it.
            EXPECT_EQ(id, lastId + 1);
            break;
        }
        ++failures;
        EXPECT_EQ(engine->jobQueue.Size(), queued) << "allocation " << nth;
        EXPECT_EQ(engine->jobStates.Size(), states) << "allocation " << nth;
        EXPECT_EQ(engine->nLastJobId, lastId) << "allocation " << nth;
        EXPECT_EQ(id, 0x5a5a) << "allocation " << nth;
    }
    EXPECT_GE(failures, 4) << "the folder, the picture name, the queue and the state table allocate";
    LONG status = 0;
    engine->GetJobState(earlier, &status, nullptr, nullptr);
    EXPECT_EQ(status, 2) << "the earlier job is untouched";
}

// CanUnloadNow stops the engine and drops its jobs even when it answers
// S_FALSE because a converter object is still alive.
TEST_F(EngineFixture, CanUnloadNowDropsEveryJobWhateverItAnswers) {
    HRESULT hr = E_FAIL;
    auto* object = static_cast<CDocCon*>(CDocCon::CreateInstance(nullptr, nullptr, &hr));
    ASSERT_TRUE(object);
    object->NonDelegatingAddRef();
    CDocToPic* shared = CDocToPic::GetInstance();
    ConvertNotify notify = kSilent;
    LONG first = 0, second = 0;
    ASSERT_EQ(object->StartConvert(L"a.nvt", L"C:\\o", 0, &notify, 0, &first), 1);
    ASSERT_EQ(object->StartConvert(L"b.nvt", L"C:\\o", 0, &notify, 3, &second), 1);
    // The queue has to hold both jobs at this point, otherwise finding it empty after
    // PluginCanUnloadNow would prove nothing.
    ASSERT_EQ(shared->jobQueue.Size(), 2u);
    EXPECT_EQ(PluginCanUnloadNow(), S_FALSE) << "a DocCon object is alive";
    EXPECT_TRUE(shared->jobQueue.Empty());
    EXPECT_EQ(shared->jobStates.Size(), 0u);
    for (LONG id : {first, second}) {
        LONG status = 0x42;
        object->GetConvertState(id, &status, nullptr, nullptr);
        EXPECT_EQ(status, 0x42) << id;
    }
    object->NonDelegatingRelease();
    shared->StopThreads();
    shared->ClearAll();
}

struct StuckCase {
    const char* name;
    bool workerHeldTheLock;
};

// A worker that does not end within 5 seconds is terminated with exit code
// -1; the print lock is given back only when the worker held it.
TEST_F(EngineFixture, StopThreadsEndsAWorkerPastItsFiveSecondsAndGivesBackTheLockItHeld) {
    g_seam.threads = SeamState::StuckWorker;
    const StuckCase cases[] = {{"the worker holds the print lock", true}, {"someone else holds it", false}};
    for (const StuckCase& c : cases) {
        // Both cases use the same event to learn that the worker is stuck, so the signal from the
        // first has to be cleared before the second starts its worker.
        ResetEvent(g_seam.stuck);
        g_seam.stuckHoldsPrintLock = c.workerHeldTheLock;
        if (!c.workerHeldTheLock) {
            // A successful wait takes the print lock, so in this case the test itself is the other
            // holder. StopThreads must leave it taken, which the wait after the stop shows by
            // timing out.
            ASSERT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << c.name;
        }
        LONG id = 0;
        engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id);
        // The clock must not start until the worker has reached the point where it hangs. Stopping
        // earlier could meet a worker that still ends by itself.
        ASSERT_EQ(WaitForSingleObject(g_seam.stuck, 10000), WAIT_OBJECT_0) << c.name;
        HANDLE worker = nullptr;
        // StopThreads gives up the engine's own handle. The duplicate keeps the thread object
        // reachable, so that its end and its exit code can still be read afterwards.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), engine->hWorker.get(), GetCurrentProcess(), &worker, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        DWORD start = GetTickCount();
        engine->StopThreads();
        DWORD elapsed = GetTickCount() - start;
        // The lower bound shows that the worker was given its time to end, the upper one that the
        // wait did not go on. It lies slightly under 5000 because GetTickCount moves in steps of
        // 10 to 16 ms.
        EXPECT_GE(elapsed, 4900u) << c.name;
        EXPECT_LT(elapsed, 6500u) << c.name;
        EXPECT_EQ(WaitForSingleObject(worker, 2000), WAIT_OBJECT_0) << c.name << ": the worker was ended";
        DWORD code = 0;
        GetExitCodeThread(worker, &code);
        EXPECT_EQ(code, 0xFFFFFFFFu) << c.name;
        CloseHandle(worker);
        EXPECT_EQ(engine->hWorker.get(), nullptr) << c.name;
        EXPECT_EQ(engine->bHoldsPrintEvent, 0) << c.name;
        EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), c.workerHeldTheLock ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << c.name;
        // In both cases the lock is taken here: by the successful wait just above when the worker
        // had held it, or by the test itself at the start. Setting it gives it back for the next
        // round.
        SetEvent(g_hPrintEvent);
        engine->ClearAll();
    }
}

// The host's handler asks for a conversion from inside its window-create
// call on the HTML thread, or holds that thread there.
class CreateHandler : public IHtmlPrintHandler {
public:
    void OnWindowCreate() override {
        if (engine) engine->StartConvert(L"nested.nvt", L"C:\\o", 0, &kSilent, 0, &nestedId);
        // The wait ends by itself after 30 seconds, which is longer than the time limits in the
        // tests that use it. Within those limits the handler therefore does not return unless the
        // test sets the event.
        if (release) WaitForSingleObject(release, 30000);
    }
    void OnWindowClose() override {}
    void PrintHtml(LPCWSTR) override {}
    CDocToPic* engine = nullptr;
    HANDLE release = nullptr;
    LONG nestedId = 0;
};

// The first request waits for the HTML thread's window while that thread, inside its window-create
// call, sends a request of its own. If the first kept a lock during that wait, neither could go
// on. Both jobs must end up queued with one thread of each kind.
TEST_F(EngineFixture, ARequestFromTheHtmlThreadWhileItStartsIsServed) {
    g_seam.threads = SeamState::RealHtmlThread;
    CreateHandler handler;
    handler.engine = engine.get();
    engine->SetHtmlPrintHandler(&handler);
    RequestArg arg = {engine.get(), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    HANDLE first = CreateThread(nullptr, 0, RequestAtOnce, &arg, 0, nullptr);
    if (WaitForSingleObject(first, 15000) != WAIT_OBJECT_0) {
        // The two requests wait for each other for ever and nothing can end
        // them: end the program so that the run reports it.
        ADD_FAILURE() << "the first request and the HTML thread's request wait for each other";
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(first);
    CloseHandle(arg.go);
    EXPECT_NE(handler.nestedId, 0);
    EXPECT_EQ(engine->jobQueue.Size(), 2u);
    EXPECT_EQ(g_seam.htmlCreations, 1);
    EXPECT_EQ(g_seam.workerCreations, 1);
    // The handler is a local object that the HTML thread calls, also when its window closes. The
    // thread has to be stopped before the pointer is withdrawn and the object goes out of scope.
    engine->StopThreads();
    engine->SetHtmlPrintHandler(nullptr);
}

TEST_F(EngineFixture, AStalledHtmlThreadHoldsUpNoLaterRequest) {
    g_seam.threads = SeamState::RealHtmlThread;
    CreateHandler handler;
    handler.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    engine->SetHtmlPrintHandler(&handler);
    RequestArg arg = {engine.get(), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    DWORD start = GetTickCount();
    HANDLE first = CreateThread(nullptr, 0, RequestAtOnce, &arg, 0, nullptr);
    // The pause gives the first request time to start the HTML thread and get it into the handler,
    // so that the second finds a thread that exists but has no finished window.
    Sleep(300);
    HANDLE second = CreateThread(nullptr, 0, RequestAtOnce, &arg, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(second, 2000), WAIT_OBJECT_0) << "a later request does not wait for the window";
    EXPECT_EQ(WaitForSingleObject(first, 8000), WAIT_OBJECT_0) << "the first request waits a bounded time";
    EXPECT_LT(GetTickCount() - start, 8000u);
    // Letting the handler return frees the HTML thread, so the StopThreads below can close its
    // window in the normal way and does not have to end it by force.
    SetEvent(handler.release);
    HANDLE both[2] = {first, second};
    WaitForMultipleObjects(2, both, TRUE, INFINITE);
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(arg.go);
    EXPECT_EQ(engine->jobQueue.Size(), 2u);
    EXPECT_EQ(g_seam.htmlCreations, 1);
    engine->StopThreads();
    engine->SetHtmlPrintHandler(nullptr);
    // The event is closed last, because the handler may be waiting on it for as long as the HTML
    // thread runs.
    CloseHandle(handler.release);
}

// StopThreads runs on a thread of its own so that the test can time it, open the gate for the
// window while it waits, and give up if it does not return.
DWORD WINAPI StopAtOnce(LPVOID engine) {
    static_cast<CDocToPic*>(engine)->StopThreads();
    return 0;
}

struct HtmlStopCase {
    const char* name;
    bool windowAfterTheClose;  // the close comes while a first request still starts the thread
    bool handlerStalls;        // the host's window-create handler does not return
    DWORD minMs, maxMs;
    DWORD exitCode;
};

// StopThreads ends the HTML thread in a bounded time: a thread whose window
// comes only after the stop's close is closed once its window exists, and
// one held in the host's handler is ended after 5 seconds. A later request
// starts the thread again.
TEST_F(EngineFixture, StopThreadsEndsTheHtmlThreadInABoundedTime) {
    // In this mode htmlStarted tells the test that the HTML thread is running, and htmlGo lets it
    // go on to its window. Together they fix whether the window comes before or after the stop.
    g_seam.threads = SeamState::LateHtmlWindow;
    const HtmlStopCase cases[] = {
        {"the window comes after the close", true, false, 0, 2500, 1},
        {"the host's window-create handler never returns", false, true, 4900, 6500, 0xFFFFFFFFu},
    };
    for (const HtmlStopCase& c : cases) {
        log.Clear();
        ResetEvent(g_seam.htmlStarted);
        ResetEvent(g_seam.htmlGo);
        testhost::HtmlPrintRecorder recorder;
        recorder.printThroughDriver = false;
        CreateHandler staller;
        staller.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (c.handlerStalls)
            engine->SetHtmlPrintHandler(&staller);
        else
            engine->SetHtmlPrintHandler(&recorder);
        // The stalling case opens the gate in advance, because its thread has to get as far as the
        // host's handler. In the other case the gate stays shut until the stop is under way.
        if (!c.windowAfterTheClose) SetEvent(g_seam.htmlGo);
        RequestArg arg = {engine.get(), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
        // The request is sent from another thread because StartConvert waits for the HTML window,
        // which in both cases is held back while the test goes on.
        HANDLE request = CreateThread(nullptr, 0, RequestAtOnce, &arg, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(g_seam.htmlStarted, 10000), WAIT_OBJECT_0) << c.name;
        if (c.handlerStalls) Sleep(300);  // into the handler
        DWORD start = GetTickCount();
        HANDLE stop = CreateThread(nullptr, 0, StopAtOnce, engine.get(), 0, nullptr);
        if (c.windowAfterTheClose) {
            // The log line shows that StopThreads has begun, and the 200 ms let it send its close
            // while there is still no window. Opening the gate after that creates the window too
            // late for that close.
            EXPECT_TRUE(log.WaitFor(L"StopPrintJob!\n", 5000)) << c.name;
            Sleep(200);
            SetEvent(g_seam.htmlGo);
        }
        if (WaitForSingleObject(stop, 15000) != WAIT_OBJECT_0) {
            // Nothing can end the wait: end the program so that the run reports it.
            ADD_FAILURE() << c.name << ": StopThreads waits for the HTML thread without end";
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        DWORD elapsed = GetTickCount() - start;
        CloseHandle(stop);
        EXPECT_GE(elapsed, c.minMs) << c.name;
        EXPECT_LT(elapsed, c.maxMs) << c.name;
        EXPECT_EQ(engine->hHtmlThread.get(), nullptr) << c.name;
        // The engine has already dropped its handle, so the end of the thread is read through the
        // one kept in g_seam. Exit code 1 means that the thread left through its closed window,
        // 0xFFFFFFFF that it was terminated.
        ASSERT_EQ(WaitForSingleObject(g_seam.htmlThread, 2000), WAIT_OBJECT_0) << c.name << ": the thread ended";
        DWORD code = 0;
        GetExitCodeThread(g_seam.htmlThread, &code);
        EXPECT_EQ(code, c.exitCode) << c.name;
        // The recorder was installed in the case without the stall. It must have seen create and
        // then close, so a host that set something up in the first call gets its chance to undo
        // it.
        if (!c.handlerStalls) {
            std::vector<testhost::HtmlPrintRecorder::Call> calls = recorder.Calls();
            ASSERT_EQ(calls.size(), 2u) << c.name;
            EXPECT_EQ(calls[1].what, L"close") << c.name << ": the host hears the close";
        }
        WaitForSingleObject(request, 10000);
        CloseHandle(request);
        CloseHandle(arg.go);
        SetEvent(staller.release);
        // The handler is withdrawn before its event is closed and before both handler objects
        // leave scope at the end of the round, so the engine is left with no pointer to a dead
        // object.
        engine->SetHtmlPrintHandler(nullptr);
        CloseHandle(staller.release);
        engine->ClearAll();
    }
    // The next request starts the thread again, and the stop closes it at once.
    testhost::HtmlPrintRecorder recorder;
    recorder.printThroughDriver = false;
    engine->SetHtmlPrintHandler(&recorder);
    SetEvent(g_seam.htmlGo);
    LONG id = 0;
    engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id);
    // Two threads were created in the cases above and this request adds the third, which shows
    // that the engine did not go on using a thread that had ended.
    EXPECT_EQ(g_seam.htmlCreations, 3);
    DWORD start = GetTickCount();
    engine->StopThreads();
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(recorder.Calls().size(), 2u) << "created and closed";
    engine->SetHtmlPrintHandler(nullptr);
}

// Without an HTML thread only HTML jobs lack their window: the request is
// answered at once and the worker starts.
TEST_F(EngineFixture, AnHtmlThreadThatCannotStartHoldsUpNoRequest) {
    g_seam.threads = SeamState::NoHtmlThread;
    DWORD start = GetTickCount();
    LONG id = 0;
    EXPECT_EQ(engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id), 1);
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_NE(engine->hWorker.get(), nullptr);
    EXPECT_EQ(engine->hHtmlThread.get(), nullptr);
    LONG status = 0;
    engine->GetJobState(id, &status, nullptr, nullptr);
    EXPECT_EQ(status, 2);
    engine->StartConvert(L"b.nvt", L"C:\\o", 0, &kSilent, 0, &id);
    // The second request tries the HTML thread again because the first attempt left no handle
    // behind. The worker did start the first time, so its count stays at 1.
    EXPECT_EQ(g_seam.htmlCreations, 2) << "each request tries the HTML thread again";
    EXPECT_EQ(g_seam.workerCreations, 1);
}

TEST_F(EngineFixture, StopThreadsWithoutThreadsOnlySetsFlagsAndTheNextRequestRuns) {
    // With no thread to wait for, what is left of the stop is the exit flag, the cancel event and
    // the log line. The next StartConvert takes the flag and the event back; if they stayed set,
    // the new worker would be told to stop.
    engine->StopThreads();
    EXPECT_EQ(engine->bExit, 1);
    EXPECT_EQ(WaitForSingleObject(engine->hCancel.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"StopPrintJob!\n"});
    LONG id = 0;
    engine->StartConvert(L"a.nvt", L"C:\\o", 0, &kSilent, 0, &id);
    EXPECT_EQ(engine->bExit, 0);
    EXPECT_EQ(WaitForSingleObject(engine->hCancel.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(g_seam.workerCreations, 1);
}

// The completion wait against a PrintSet key of the test's own, with the
// clock and the one-second wait under the test's control.
class CompletionWait : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseFakeClock();
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, TestKey(L"WaitKey").c_str(), engine->printSet.hKey.put()),
                  ERROR_SUCCESS);
        engine->printSet.SetStatus(0);
        engine->printSet.SetTotalPages(0);
        engine->currentJob.nJobId = 21;
        engine->currentJob.stNotify = {5, (DWORD)(ULONG_PTR)&testhost::RecordingNotifyProc, 1, 0};
        engine->jobStates.Add(21, 3, 50, 0, PictureName{L"C:\\o\\", L"1", L"jpg"});
        testhost::TakeCallbackCalls();
    }
    void TearDown() override {
        // The key is closed before it is deleted, and deleted before the base fixture is torn
        // down, so that no key of this process stays in the registry.
        engine->printSet.Close();
        RegDeleteKeyW(HKEY_CURRENT_USER, TestKey(L"WaitKey").c_str());
        EngineFixture::TearDown();
    }
    void State(LONG* status, LONG* percent, LONG* pages) { engine->jobStates.Get(21, status, percent, pages, nullptr); }
};

// Status 2 in the key is the driver's sign that it has finished. The job then becomes done, with
// the percentage raised from 50 to 100 and the page count taken from TotalPages.
TEST_F(CompletionWait, StatusTwoEndsDoneWithTheDriversPageCount) {
    engine->printSet.SetTotalPages(4);
    engine->printSet.SetStatus(2);
    engine->WaitPrintFinished(true);
    LONG s, p, n;
    State(&s, &p, &n);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(p, 100);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(testhost::TakeCallbackCalls().empty()) << "the final notification is DoConvert's";
}

// A failure also takes over the driver's page count, here 2, but leaves the percentage at 50, so
// the host can still see how far the job got.
TEST_F(CompletionWait, StatusMinusOneEndsFailedKeepingThePercent) {
    engine->printSet.SetTotalPages(2);
    engine->printSet.SetStatus(-1);
    engine->WaitPrintFinished(true);
    LONG s, p, n;
    State(&s, &p, &n);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(p, 50);
    EXPECT_EQ(n, 2);
}

TEST_F(CompletionWait, SilentDriverFailsAfterSixtySecondsEvenAcrossTheCounterWrap) {
    const DWORD starts[] = {1000, 0xFFFF0000u};
    for (DWORD start : starts) {
        // The previous round ended with -1 in both the state table and the key. Both have to be
        // set back, or the wait would see a failed job at its first look and end at once.
        engine->jobStates.Set(21, 3, 50, 0, nullptr);
        engine->printSet.SetStatus(0);
        g_seam.tick = start;
        g_seam.waits = 0;
        testhost::TakeCallbackCalls();
        engine->WaitPrintFinished(true);
        LONG s, p, n;
        State(&s, &p, &n);
        EXPECT_EQ(s, -1) << start;
        EXPECT_EQ(engine->printSet.GetStatus(), -1) << "the engine wrote -1";
        // The limit is 60 waits of one second. The first 59 polls find the job unfinished and
        // notify the host; the 60th reaches the limit and fails the job without a notification,
        // which gives 59 calls.
        EXPECT_EQ(g_seam.waits, 60) << start;
        EXPECT_EQ(testhost::TakeCallbackCalls().size(), 59u) << "one notification per unfinished poll";
    }
}

// The time limit applies to a Status of 0, a driver that has said nothing. 7 is neither finished
// nor failed, so polling goes on past 60 waits until the cancel at the 90th, which sends no
// notification of its own and leaves 89. The job stays at 3 because this wait writes no result for
// a cancelled job.
TEST_F(CompletionWait, DriverOwnStatusKeepsPollingUntilCancelLeavesTheStateAlone) {
    engine->printSet.SetStatus(7);
    g_seam.cancelAfterWaits = 90;  // well past the minute: a non-zero Status is never overwritten
    engine->WaitPrintFinished(true);
    LONG s, p, n;
    State(&s, &p, &n);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(p, 50);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(engine->printSet.GetStatus(), 7);
    EXPECT_EQ(testhost::TakeCallbackCalls().size(), 89u);
}

// A Status of 1 also keeps the wait polling until it is cancelled. The argument false therefore
// suppresses notifications during several unfinished polls, and the empty list is not due to an
// early end.
TEST_F(CompletionWait, NoNotificationsWhenNotAsked) {
    engine->printSet.SetStatus(1);
    g_seam.cancelAfterWaits = 5;
    engine->WaitPrintFinished(false);
    EXPECT_TRUE(testhost::TakeCallbackCalls().empty());
}

// Extensions are compared exactly, without a dot and in lower case: docx finds the Word route and
// DOCX finds none. A caller has to convert the case first, and has to be ready for a null route
// with an extension that is not in the table.
TEST(PrintRoutes, ExtensionsFindTheirRoutes) {
    struct Case {
        const wchar_t* ext;
        CDocToPic::PrintRoute route;
    } cases[] = {{L"txt", &CDocToPic::PrintTxtDoc},      {L"ini", &CDocToPic::PrintTxtDoc},
                 {L"doc", &CDocToPic::ConvertWordFile},  {L"docx", &CDocToPic::ConvertWordFile},
                 {L"xls", &CDocToPic::ConvertExcelFile}, {L"xlsx", &CDocToPic::ConvertExcelFile},
                 {L"pdf", &CDocToPic::RoutePdf},         {L"htm", &CDocToPic::RouteHtml},
                 {L"html", &CDocToPic::RouteHtml},       {L"nvt", nullptr},
                 {L"", nullptr},                         {L"DOCX", nullptr}};
    for (const Case& c : cases) EXPECT_TRUE(CDocToPic::FindPrintRoute(c.ext) == c.route) << testhost::Narrow(c.ext);
}

}  // namespace

namespace {

TEST_F(EngineFixture, TheHtmlThreadRunsTheHandlerForEachPostedPath) {
    testhost::HtmlPrintRecorder handler;
    handler.printThroughDriver = false;
    engine->SetHtmlPrintHandler(&handler);
    engine->currentJob.strInputPath = L"C:\\pages\\index.htm";
    // A path that cannot be posted is not handed over: the road asks the shell.
    EXPECT_FALSE(engine->RouteHtml()) << "no window yet";
    // The thread procedure is started directly, without a request, so no worker or queue takes
    // part. RouteHtml reads the path from currentJob, which is why that was filled in beforehand.
    HANDLE thread = CreateThread(nullptr, 0, CDocToPic::HtmlPrintProc, engine.get(), 0, nullptr);
    // The ready event tells that the window exists. Posting before that fails, as the call above
    // shows, so RouteHtml must not be tried again until this wait has succeeded.
    ASSERT_EQ(WaitForSingleObject(engine->hHtmlReady.get(), 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(engine->RouteHtml());
    // RouteHtml posts the path and returns before the handler has run. The loop gives the HTML
    // thread up to 100 x 20 ms = 2 seconds to record create and print before the window is closed.
    for (int i = 0; i < 100 && handler.Calls().size() < 2; ++i) Sleep(20);
    // The 1 passed here comes back as the thread's exit code, which is the value StopThreads
    // leaves behind when it closes the window normally.
    engine->htmlWnd.Close(1);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(thread);
    // After the close a path is refused again and not lost in silence, so RouteHtml's caller can
    // still fall back on the shell.
    EXPECT_FALSE(engine->RouteHtml()) << "the window is gone";
    std::vector<testhost::HtmlPrintRecorder::Call> calls = handler.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, L"create");
    EXPECT_EQ(calls[1].what, L"print");
    EXPECT_EQ(calls[1].path, L"C:\\pages\\index.htm");
    EXPECT_EQ(calls[2].what, L"close");
    EXPECT_EQ(Lines().back(), L"CDocToPic::HtmlPrintProc Over !\n");
}

}  // namespace

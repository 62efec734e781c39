// The Office drivers of the engine against the stand-in applications: the
// exact call sequences (DISPIDs, types, values) from the journals, the log
// lines, the stop checkpoints (the stand-in sets the engine's cancel event
// while a chosen call runs), both exception kinds, and that every object the
// application handed out was released.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestHost.h"
#include "docconv/DocToPic.h"
#include "frame/HostLog.h"
#include "tests/office/StandinControl.h"

using standintest::StandinControl;

namespace {

const wchar_t kCancelEvent[] = L"NivoOfficeDriverTestCancel";
// How the journal writes an optional argument left out: a reference to a VT_ERROR holding
// DISP_E_PARAMNOTFOUND.
const wchar_t kOmit[] = L"VT_BYREF|VT_VARIANT>VT_ERROR:0x80020004";
const wchar_t kNo[] = L"VT_BYREF|VT_VARIANT>VT_I2:0";

std::wstring Join(const std::vector<std::wstring>& lines) {
    std::wstring all;
    for (const std::wstring& l : lines) all += l + L"\n";
    return all;
}

// Separators go between items, so Repeat(kNo, 3) reads like three arguments in a journal line, and
// n = 0 gives an empty string.
std::wstring Repeat(const wchar_t* item, int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s += (i ? L", " : L"") + std::wstring(item);
    return s;
}

// dir must end with a backslash, since the pattern is appended directly. Folders are listed along
// with files. The sort is needed because Windows promises no order for the search, and the tests
// compare whole lists.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) names.push_back(found.cFileName);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// The folder that SaveAs was given, from the journal ("" when none).
std::wstring SaveAsFolder(const std::vector<std::wstring>& calls) {
    const std::wstring head = L"Presentation.SaveAs 0x7F4 method (VT_BSTR:\"";
    for (const std::wstring& call : calls) {
        if (call.compare(0, head.size(), head) != 0) continue;
        size_t end = call.find(L'"', head.size());
        if (end != std::wstring::npos) return call.substr(head.size(), end - head.size());
    }
    return std::wstring();
}

// A file's bytes ("" when it cannot be read).
std::string Contents(const std::wstring& path) {
    std::string bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return bytes;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class OfficeDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        savedLog = g_pFrameLog;
        g_pFrameLog = &log;
        engine.reset(new CDocToPic());
        // A named cancel event, so that a stand-in can raise the stop while one
        // of its calls runs.
        engine->hCancel.reset(CreateEventW(nullptr, TRUE, FALSE, kCancelEvent));
        dir = testhost::MakeTempDir(L"office");
        input = dir + L"in\\";
        CreateDirectoryW(input.c_str(), nullptr);
        out = dir + L"out\\";
        CreateDirectoryW(out.c_str(), nullptr);
    }
    void TearDown() override {
        engine.reset();
        g_pFrameLog = savedLog;
        testhost::RemoveTree(dir);
        CoUninitialize();
    }
    // The running job as the worker holds it, with its state record.
    void SetJob(const std::wstring& inputPath, LONG outType, DWORD tick = 123456) {
        engine->currentJob.nJobId = 7;
        engine->currentJob.strInputPath = inputPath;
        engine->currentJob.strOutputDir = out;
        engine->currentJob.nOutType = outType;
        engine->jobStates.Add(7, 3, 50, 0, CDocToPic::MakePictureName(out, tick, outType));
    }
    void StopOn(const StandinControl& control, const wchar_t* call) const {
        control.Set(L"SignalOn", call);
        control.Set(L"SignalEvent", kCancelEvent);
    }
    std::vector<std::wstring> Lines() const { return log.Lines(); }

    testhost::RecordingLog log;
    IFrameLog* savedLog = nullptr;
    std::unique_ptr<CDocToPic> engine;
    std::wstring dir, input, out;
};

// ---- PowerPoint ----

TEST_F(OfficeDriver, PresentationOfThreeSlidesEndsDoneWithThreeRenamedPictures) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 3);
    std::wstring deck = standintest::MakeInputFile(input, L"Deck One.PPTX");
    SetJob(deck, 2);
    EXPECT_TRUE(engine->TryConvertPPT(L"pptx"));

    EXPECT_EQ((std::vector<std::wstring>{L"1234561.JPG", L"1234562.JPG", L"1234563.JPG"}), FilesIn(out));
    LONG status = 0, percent = 0, pages = 0;
    engine->jobStates.Get(7, &status, &percent, &pages, nullptr);
    EXPECT_EQ(1, status);
    EXPECT_EQ(100, percent);
    EXPECT_EQ(3, pages);
    const std::vector<std::wstring> lines = {
        L"ConvertPPTFile,Start.\n", L"ConvertPPTFile,CreateDispatch.\n", L"ConvertPPTFile,CreateDispatch Success.\n",
        L"ConvertPPTFile,GetPresentations.\n", L"ConvertPPTFile,Open.\n", L"ConvertPPTFile,GetCount = 3.\n",
        L"ConvertPPTFile,OutType\uFF1A2.\n", L"ConvertPPTFile,Convert Completa.\n", L"ConvertPPTFile,Release.\n",
        L"ConvertPPTFile,bResult 1.\n", L"ConvertPPTFile,FindFirstFile.\n", L"ConvertPPTFile,FindClose.\n",
        L"ConvertPPTFile,Notify:1.\n", L"ConvertPPTFile,Return.\n", L"ConvertPPTFile PPT Finished!\n",
        L"Notify to UI!\n"};
    EXPECT_EQ(lines, Lines());
    // PowerPoint exports into a new folder of the job's own inside the
    // output folder, which is gone once the pages have moved out of it.
    std::wstring exportDir = SaveAsFolder(ppt.Calls());
    ASSERT_GT(exportDir.size(), out.size()) << testhost::Narrow(exportDir);
    EXPECT_EQ(out, exportDir.substr(0, out.size())) << testhost::Narrow(exportDir);
    EXPECT_EQ(std::wstring::npos, exportDir.find(L'\\', out.size())) << testhost::Narrow(exportDir);
    EXPECT_FALSE(Exists(exportDir));
    const std::vector<std::wstring> calls = {
        L"Application.Presentations 0x7D1 get ()",
        L"Presentations.Open 0x7D4 method (VT_BSTR:\"" + deck + L"\", VT_I4:1, VT_I4:0, VT_I4:0)",
        L"Presentation.Slides 0x7DB get ()",
        L"Slides.Count 0xB get ()",
        L"Presentation.PageSetup 0x7DC get ()",
        L"PageSetup.FirstSlideNumber 0x7D3 put (VT_I4:1)",
        L"Presentation.SaveAs 0x7F4 method (VT_BSTR:\"" + exportDir + L"\", VT_I4:17, VT_I4:0)",
        L"Presentation.Close 0x7F7 method ()"};
    EXPECT_EQ(calls, ppt.Calls()) << testhost::Narrow(Join(ppt.Journal()));
    EXPECT_TRUE(ppt.AllReleased()) << testhost::Narrow(ppt.Balance());
}

TEST_F(OfficeDriver, PresentationWithoutSlidesEndsDoneWithNoPages) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 0);
    SetJob(standintest::MakeInputFile(input, L"empty.ppt"), 1);
    EXPECT_TRUE(engine->ConvertPPTFile());
    LONG status = 0, pages = -5;
    engine->jobStates.Get(7, &status, nullptr, &pages, nullptr);
    EXPECT_EQ(1, status);
    EXPECT_EQ(0, pages);
    // With a count of 0 the engine goes neither to the page setup nor to the export, yet it still
    // reports success.
    for (const std::wstring& call : ppt.Calls()) {
        EXPECT_EQ(std::wstring::npos, call.find(L"SaveAs")) << testhost::Narrow(call);
        EXPECT_EQ(std::wstring::npos, call.find(L"PageSetup")) << testhost::Narrow(call);
    }
    std::vector<std::wstring> lines = Lines();
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), L"ConvertPPTFile,FindClose.\n"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"ConvertPPTFile,bResult 1.\n"));
}

TEST_F(OfficeDriver, PresentationOfOneSlideIsExportedAndEndsDoneWithOnePage) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 1);
    SetJob(standintest::MakeInputFile(input, L"single.pptx"), 2);
    EXPECT_TRUE(engine->TryConvertPPT(L"pptx"));
    EXPECT_EQ(std::vector<std::wstring>{L"1234561.JPG"}, FilesIn(out));
    LONG status = 0, percent = 0, pages = 0;
    engine->jobStates.Get(7, &status, &percent, &pages, nullptr);
    EXPECT_EQ(1, status);
    EXPECT_EQ(100, percent);
    EXPECT_EQ(1, pages);
    std::vector<std::wstring> calls = ppt.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"PageSetup.FirstSlideNumber 0x7D3 put (VT_I4:1)"))
        << testhost::Narrow(Join(calls));
    EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(), [](const std::wstring& call) {
                  return call.find(L"Presentation.SaveAs 0x7F4 method (") == 0;
              })) << testhost::Narrow(Join(calls));
    std::vector<std::wstring> lines = Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"ConvertPPTFile,GetCount = 1.\n"));
    EXPECT_TRUE(ppt.AllReleased()) << testhost::Narrow(ppt.Balance());
}

// The folder may hold an earlier job's pages, the user's own pictures and a
// folder whose name matches the pictures' pattern: the job's export touches,
// counts and lists none of them.
TEST_F(OfficeDriver, WhatTheOutputFolderHeldIsNeitherRenamedNorCountedNorListed) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 2);
    CreateDirectoryW((out + L"Slide9.emf").c_str(), nullptr);
    standintest::MakeInputFile(out, L"Slide7.emf", "the user's");
    standintest::MakeInputFile(out, L"5551.emf", "an earlier page");
    standintest::MakeInputFile(out, L"holiday.EMF", "a photo");
    SetJob(standintest::MakeInputFile(input, L"d.ppt"), 1);
    EXPECT_TRUE(engine->ConvertPPTFile());
    EXPECT_EQ((std::vector<std::wstring>{L"1234561.EMF", L"1234562.EMF", L"5551.emf", L"Slide7.emf", L"Slide9.emf",
                                         L"holiday.EMF"}),
              FilesIn(out));
    EXPECT_NE(0u, GetFileAttributesW((out + L"Slide9.emf").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ("the user's", Contents(out + L"Slide7.emf"));
    LONG pages = -5;
    engine->jobStates.Get(7, nullptr, nullptr, &pages, nullptr);
    EXPECT_EQ(2, pages);
    DWORD count = 0;
    ASSERT_TRUE(engine->GetResultFiles(7, nullptr, &count));
    EXPECT_EQ(2u, count);
    std::vector<std::wstring> calls = ppt.Calls();
    ASSERT_GE(calls.size(), 7u);
    EXPECT_NE(std::wstring::npos, calls[6].find(L"VT_I4:23")) << testhost::Narrow(calls[6]);
}

// The job's record dropped by RemoveConvert while PowerPoint exports: no
// stem, so each page keeps only its slide number and extension.
TEST_F(OfficeDriver, AnExportWithoutAStateRecordNamesThePagesBySlideNumber) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 2);
    SetJob(standintest::MakeInputFile(input, L"d.ppt"), 1);
    engine->jobStates.Remove(7);
    EXPECT_TRUE(engine->ConvertPPTFile());
    EXPECT_EQ((std::vector<std::wstring>{L"1.EMF", L"2.EMF"}), FilesIn(out));
}

// A page whose final name is taken in the output folder is not written over:
// the export fails as a whole, the pages already moved go again, and the
// presentation takes the printer road with the job's state untouched.
TEST_F(OfficeDriver, APageWhoseNameIsTakenFailsTheExportAndOverwritesNothing) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 3);
    standintest::MakeInputFile(out, L"1234562.jpg", "the user's own");
    SetJob(standintest::MakeInputFile(input, L"taken.pptx"), 2);
    EXPECT_FALSE(engine->TryConvertPPT(L"pptx"));
    EXPECT_EQ(std::vector<std::wstring>{L"1234562.jpg"}, FilesIn(out));
    EXPECT_EQ("the user's own", Contents(out + L"1234562.jpg"));
    LONG status = 0, percent = 0, pages = -5;
    engine->jobStates.Get(7, &status, &percent, &pages, nullptr);
    EXPECT_EQ(3, status);
    EXPECT_EQ(50, percent);
    EXPECT_EQ(0, pages);
    std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(L"ConvertPPTFile,FindClose.\n", lines[lines.size() - 2]);
    EXPECT_EQ(L"call stop thread cause IsStoped !", lines.back());
}

// Pictures that PowerPoint writes beside the pages, of another extension, are
// no pages and go with the job's folder.
TEST_F(OfficeDriver, TheJobsFolderGoesWithWhateverPowerPointLeftInIt) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 2);
    ppt.Set(L"PictureExt", L"png");
    SetJob(standintest::MakeInputFile(input, L"odd.pptx"), 2);
    EXPECT_TRUE(engine->ConvertPPTFile());
    EXPECT_TRUE(FilesIn(out).empty()) << testhost::Narrow(Join(FilesIn(out)));
    LONG status = 0, pages = -5;
    engine->jobStates.Get(7, &status, nullptr, &pages, nullptr);
    EXPECT_EQ(1, status);
    EXPECT_EQ(0, pages);
}

// Someone with delete rights in the output folder renames the job's folder
// away while PowerPoint writes and puts a folder of their own in its place:
// the job's folder cannot be renamed while the job holds it, so the export
// goes on in it, and the other folder with its picture is left as it was.
TEST_F(OfficeDriver, TheJobsFolderCannotBeSwappedWhilePowerPointWrites) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 3);
    const std::wstring mine = out + L"Mine";
    CreateDirectoryW(mine.c_str(), nullptr);
    standintest::MakeInputFile(mine + L"\\", L"Holiday1.JPG", "the user's");
    ppt.Set(L"SwapExportWith", mine);
    SetJob(standintest::MakeInputFile(input, L"swap.pptx"), 2);
    EXPECT_TRUE(engine->TryConvertPPT(L"pptx"));

    const std::vector<std::wstring> journal = ppt.Journal();
    EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), L"swap rename error 32"))
        << testhost::Narrow(Join(journal));
    EXPECT_EQ((std::vector<std::wstring>{L"1234561.JPG", L"1234562.JPG", L"1234563.JPG", L"Mine"}), FilesIn(out));
    EXPECT_EQ(std::vector<std::wstring>{L"Holiday1.JPG"}, FilesIn(mine + L"\\"));
    EXPECT_EQ("the user's", Contents(mine + L"\\Holiday1.JPG"));
    LONG status = 0, pages = -5;
    engine->jobStates.Get(7, &status, nullptr, &pages, nullptr);
    EXPECT_EQ(1, status);
    EXPECT_EQ(3, pages);
}

// A folder that bears the job's folder's first name already (another
// process's job of the same id, or someone's own) is not the job's: the
// export goes through the next name, and that folder keeps what it holds.
TEST_F(OfficeDriver, AFolderOfTheJobsFirstNameIsNotTakenNorRemoved) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 2);
    const std::wstring theirs = out + L"~ppt7-0\\";
    CreateDirectoryW(theirs.c_str(), nullptr);
    standintest::MakeInputFile(theirs, L"Slide5.JPG", "theirs");
    SetJob(standintest::MakeInputFile(input, L"same.pptx"), 2);
    EXPECT_TRUE(engine->TryConvertPPT(L"pptx"));

    EXPECT_EQ(out + L"~ppt7-1", SaveAsFolder(ppt.Calls()));
    EXPECT_EQ((std::vector<std::wstring>{L"1234561.JPG", L"1234562.JPG", L"~ppt7-0"}), FilesIn(out));
    EXPECT_EQ(std::vector<std::wstring>{L"Slide5.JPG"}, FilesIn(theirs));
    EXPECT_EQ("theirs", Contents(theirs + L"Slide5.JPG"));
    LONG pages = -5;
    engine->jobStates.Get(7, nullptr, nullptr, &pages, nullptr);
    EXPECT_EQ(2, pages);
}

TEST_F(OfficeDriver, PowerPointStops) {
    {
        SCOPED_TRACE("stop before Open");
        StandinControl ppt(L"PowerPoint");
        StopOn(ppt, L"create");
        SetJob(standintest::MakeInputFile(input, L"a.pptx"), 2);
        EXPECT_FALSE(engine->TryConvertPPT(L"pptx"));
        EXPECT_EQ((std::vector<std::wstring>{L"Application.Quit 0x7E5 method ()"}), ppt.Calls());
        const std::vector<std::wstring> lines = {
            L"ConvertPPTFile,Start.\n", L"ConvertPPTFile,CreateDispatch.\n",
            L"ConvertPPTFile,CreateDispatch Success.\n", L"ConvertPPTFile,IsStoped 1.\n",
            L"call stop thread cause IsStoped !"};
        EXPECT_EQ(lines, Lines());
        EXPECT_TRUE(FilesIn(out).empty()) << "the job's folder went: " << testhost::Narrow(Join(FilesIn(out)));
        EXPECT_TRUE(ppt.AllReleased()) << testhost::Narrow(ppt.Balance());
    }
    ResetEvent(engine->hCancel.get());
    log.Clear();
    {
        SCOPED_TRACE("stop during the export");
        StandinControl ppt(L"PowerPoint");
        StopOn(ppt, L"Presentation.SaveAs");
        EXPECT_FALSE(engine->ConvertPPTFile());
        std::vector<std::wstring> calls = ppt.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(L"Presentation.Close 0x7F7 method ()", calls.back());
        std::vector<std::wstring> lines = Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(L"ConvertPPTFile,Release.\n", lines[lines.size() - 2]);
        EXPECT_EQ(L"ConvertPPTFile,IsStoped 3.\n", lines.back());
        EXPECT_TRUE(FilesIn(out).empty()) << "the export went with the job's folder: "
                                          << testhost::Narrow(Join(FilesIn(out)));
        EXPECT_TRUE(ppt.AllReleased()) << testhost::Narrow(ppt.Balance());
    }
}

// After an exception the presentation is closed when it was opened before
// the error, and only then; PowerPoint is never told to quit, as on success.
// The job's folder goes, with whatever the export left in it.
TEST_F(OfficeDriver, PowerPointExceptionsAreLoggedByKindAndCloseOnlyAnOpenedPresentation) {
    const std::wstring close = L"Presentation.Close 0x7F7 method ()";
    const struct {
        const char* name;
        const wchar_t* control;
        const wchar_t* call;
        const wchar_t* line;
        std::vector<std::wstring> closes;
    } cases[] = {
        {"dispatch exception in Open: nothing to close", L"RaiseOn", L"Presentations.Open",
         L"ConvertPPTFile,Exception :The deck is damaged.\n", {}},
        {"other OLE failure after Open", L"FailOn", L"Slides.Count", L"ConvertPPTFile,Exception e.\n", {close}},
        {"the export fails", L"RaiseOn", L"Presentation.SaveAs", L"ConvertPPTFile,Exception :The deck is damaged.\n",
         {close}},
        {"Close itself raises: not sent again", L"RaiseOn", L"Presentation.Close",
         L"ConvertPPTFile,Exception :The deck is damaged.\n", {close + L" -> 0x80020009"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        StandinControl ppt(L"PowerPoint");
        ppt.Set(c.control, c.call);
        ppt.Set(L"RaiseDescription", L"The deck is damaged");
        SetJob(standintest::MakeInputFile(input, L"bad.ppt"), 2);
        EXPECT_FALSE(engine->TryConvertPPT(L"ppt"));
        std::vector<std::wstring> lines = Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(c.line, lines[lines.size() - 3]);
        EXPECT_EQ(L"ConvertPPTFile,bResult 0.\n", lines[lines.size() - 2]);
        EXPECT_EQ(L"call stop thread cause IsStoped !", lines.back());
        std::vector<std::wstring> calls = ppt.Calls(), closes;
        for (const std::wstring& call : calls) {
            if (call.find(L"Close") != std::wstring::npos) closes.push_back(call);
            EXPECT_EQ(std::wstring::npos, call.find(L"Quit")) << testhost::Narrow(call);
        }
        EXPECT_EQ(c.closes, closes) << testhost::Narrow(Join(calls));
        EXPECT_TRUE(FilesIn(out).empty()) << testhost::Narrow(Join(FilesIn(out)));
        EXPECT_TRUE(ppt.AllReleased()) << testhost::Narrow(ppt.Balance());
    }
}

TEST_F(OfficeDriver, PowerPointMissingOrRefusingTakesThePrinterRoad) {
    SetJob(standintest::MakeInputFile(input, L"x.pptx"), 2);
    // The given extension decides, not the file's: ppsx and pps are turned away before anything is
    // logged.
    EXPECT_FALSE(engine->TryConvertPPT(L"ppsx"));
    EXPECT_FALSE(engine->TryConvertPPT(L"pps"));
    EXPECT_TRUE(Lines().empty());
    {
        standintest::HiddenProgId hidden(L"PowerPoint.Application");
        EXPECT_FALSE(engine->TryConvertPPT(L"pptx"));
        EXPECT_TRUE(Lines().empty()) << "not installed: nothing logged";
    }
    StandinControl ppt(L"PowerPoint");
    // The ProgID is visible again here, so the engine gets as far as creating the object; the
    // refusal shows as bResult 0 without "CreateDispatch Success".
    ppt.Set(L"CreateResult", static_cast<DWORD>(E_FAIL));
    EXPECT_FALSE(engine->TryConvertPPT(L"pptx"));
    const std::vector<std::wstring> lines = {L"ConvertPPTFile,Start.\n", L"ConvertPPTFile,CreateDispatch.\n",
                                             L"ConvertPPTFile,bResult 0.\n", L"call stop thread cause IsStoped !"};
    EXPECT_EQ(lines, Lines());
}

// A folder whose search pattern, or whose job folder's pattern, would not
// fit the 260 characters of a path is not exported into: PowerPoint is not
// started and the presentation takes the printer road.
TEST_F(OfficeDriver, AnOutputFolderBeyondThePathLimitIsNotExported) {
    // Folder + "*.jpg" needs 260 characters.
    const std::wstring tooLong = L"C:\\" + std::wstring(253, L'o') + L"\\";
    // An existing folder of 248 characters with its backslash (as long as
    // CreateDirectory makes one on Windows): its own pattern fits, the job's
    // folder inside it, "~ppt7-0" and a backslash, needs 261 with its pattern.
    std::wstring deep = out + std::wstring(248 - out.size() - 1, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    const struct {
        const char* name;
        std::wstring folder;
    } cases[] = {{"the folder's own pattern", tooLong}, {"the job folder's pattern", deep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        StandinControl ppt(L"PowerPoint");
        SetJob(standintest::MakeInputFile(input, L"x.pptx"), 2);
        engine->currentJob.strOutputDir = c.folder;
        EXPECT_FALSE(engine->ConvertPPTFile());
        EXPECT_EQ((std::vector<std::wstring>{L"ConvertPPTFile,Start.\n", L"ConvertPPTFile,bResult 0.\n"}), Lines());
        EXPECT_TRUE(ppt.Journal().empty()) << "PowerPoint not started";
    }
    EXPECT_TRUE(FilesIn(deep).empty()) << testhost::Narrow(Join(FilesIn(deep)));
}

// ---- Word ----

TEST_F(OfficeDriver, WordPrintsTheDocumentWithItsCallsInOrder) {
    StandinControl word(L"Word");
    std::wstring doc = standintest::MakeInputFile(input, L"Letter.docx");
    SetJob(doc, 1);
    EXPECT_TRUE(engine->ConvertWordFile());
    const std::wstring quit = L"Application.Quit 0x451 method (" + Repeat(kOmit, 3) + L")";
    // Document.Close and Application.Quit share the id 0x451; the object tells them apart. The
    // first PrintOut argument is Background in Word's object model: false keeps the call from
    // returning while Word still prints, so the Close that follows cannot cut the job short.
    const std::vector<std::wstring> calls = {
        L"Application.Visible 0x17 put (VT_BOOL:0)",
        L"Application.Documents 0x6 get ()",
        L"Documents.Open 0xF method (VT_BYREF|VT_VARIANT>VT_BSTR:\"" + doc + L"\", " + Repeat(kNo, 3) + L", " +
            Repeat(kOmit, 2) + L", " + kNo + L", " + Repeat(kOmit, 5) + L")",
        L"Document.PrintOut 0x1BC method (" + std::wstring(kNo) + L", " + Repeat(kOmit, 17) + L")",
        L"Document.Close 0x451 method (" + Repeat(kNo, 3) + L")",
        quit};
    EXPECT_EQ(calls, word.Calls()) << testhost::Narrow(Join(word.Journal()));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(word.AllReleased()) << testhost::Narrow(word.Balance());
}

TEST_F(OfficeDriver, WordStopsAndExceptions) {
    std::wstring doc = standintest::MakeInputFile(input, L"Letter.doc");
    SetJob(doc, 1);
    const std::wstring quit = L"Application.Quit 0x451 method (" + Repeat(kOmit, 3) + L")";
    {
        SCOPED_TRACE("stop before Open");
        StandinControl word(L"Word");
        StopOn(word, L"create");
        EXPECT_FALSE(engine->ConvertWordFile());
        EXPECT_EQ(std::vector<std::wstring>{quit}, word.Calls());
        EXPECT_TRUE(word.AllReleased());
    }
    ResetEvent(engine->hCancel.get());
    {
        SCOPED_TRACE("stop while opening");
        StandinControl word(L"Word");
        StopOn(word, L"Documents.Open");
        EXPECT_FALSE(engine->ConvertWordFile());
        std::vector<std::wstring> calls = word.Calls();
        ASSERT_EQ(5u, calls.size()) << testhost::Narrow(Join(calls));
        EXPECT_EQ(L"Document.Close 0x451 method (" + Repeat(kNo, 3) + L")", calls[3]);
        EXPECT_EQ(quit, calls[4]);
        EXPECT_TRUE(word.AllReleased());
    }
    ResetEvent(engine->hCancel.get());
    EXPECT_TRUE(Lines().empty());
    {
        standintest::HiddenProgId hidden(L"Word.Application");
        EXPECT_FALSE(engine->ConvertWordFile());
    }
}

// After a failed call Word is left as on success: the document, once open,
// is closed without saving and Word is told to quit, each step on its own,
// so a Close that raises still lets the Quit go; no step is sent twice. A
// Close that raised may have left the document open: Quit then says not to
// save it, so that no prompt holds a hidden Word. Once PrintOut has
// returned, the document went to the printer, and a Close or Quit that
// raises after it still counts as handed over: the road must not print it
// again.
TEST_F(OfficeDriver, WordFailuresCloseTheDocumentAndQuit) {
    std::wstring doc = standintest::MakeInputFile(input, L"Letter.doc");
    const std::wstring close = L"Document.Close 0x451 method (" + Repeat(kNo, 3) + L")";
    const std::wstring quit = L"Application.Quit 0x451 method (" + Repeat(kOmit, 3) + L")";
    const std::wstring quitUnsaved =
        L"Application.Quit 0x451 method (VT_BYREF|VT_VARIANT>VT_I4:0, " + Repeat(kOmit, 2) + L")";
    const std::wstring printOut =
        L"Document.PrintOut 0x1BC method (" + std::wstring(kNo) + L", " + Repeat(kOmit, 17) + L")";
    const std::wstring raised = L" -> 0x80020009", failed = L" -> 0x80004005";
    const std::wstring described = L"ConvertWordFile,Exception:The stand-in was asked to fail..\n";
    const struct {
        const char* name;
        std::wstring document;
        const wchar_t* failOn;
        const wchar_t* raiseOn;
        std::vector<std::wstring> afterOpen;  // the calls after Open, in order
        std::vector<std::wstring> lines;
        BOOL handedOver;
    } cases[] = {
        {"a document Word cannot open: nothing to close", input + L"missing.docx", nullptr, nullptr, {quit},
         {L"ConvertWordFile,Exception:Word could not open the document " + input + L"missing.docx..\n"}, FALSE},
        {"PrintOut fails", doc, L"Document.PrintOut", nullptr, {printOut + failed, close, quit}, {}, FALSE},
        {"PrintOut fails and so does the Close after it", doc, L"Document.PrintOut", L"Document.Close",
         {printOut + failed, close + raised, quitUnsaved}, {}, FALSE},
        {"the Close after printing raises", doc, nullptr, L"Document.Close",
         {printOut, close + raised, quitUnsaved}, {described}, TRUE},
        {"the Quit after printing raises", doc, nullptr, L"Application.Quit", {printOut, close, quit + raised},
         {described}, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        StandinControl word(L"Word");
        if (c.failOn) word.Set(L"FailOn", c.failOn);
        if (c.raiseOn) word.Set(L"RaiseOn", c.raiseOn);
        SetJob(c.document, 1);
        EXPECT_EQ(c.handedOver, engine->ConvertWordFile());
        std::vector<std::wstring> calls = word.Calls();
        ASSERT_GE(calls.size(), 3u) << testhost::Narrow(Join(calls));
        EXPECT_EQ(0u, calls[2].rfind(L"Documents.Open 0xF method (", 0)) << testhost::Narrow(calls[2]);
        EXPECT_EQ(c.afterOpen, std::vector<std::wstring>(calls.begin() + 3, calls.end()))
            << testhost::Narrow(Join(calls));
        EXPECT_EQ(c.lines, Lines());
        const std::vector<std::wstring> journal = word.Journal();
        EXPECT_EQ(journal.end(), std::find(journal.begin(), journal.end(), L"save prompt"))
            << testhost::Narrow(Join(journal));
        EXPECT_TRUE(word.AllReleased()) << testhost::Narrow(word.Balance());
    }
}

// ---- Excel ----

TEST_F(OfficeDriver, ExcelFitsAllSheetsToOnePaperAndPrintsOnNivoPrinter) {
    StandinControl excel(L"Excel");
    // Sheet 1: a wide used range (600 pt + 20 pt of side margins = 620 pt,
    // 218.7 mm); sheet 2: a tall chart. Width sets the paper: C4 (229 mm wide)
    // in portrait, since the content is taller than wide.
    excel.Set(L"Sheets", L"m:10,10,10,10;u:40,600,0,100,0|m:5,5,5,5;s:100,0,800,0;u:0,1,1,1,1");
    // The second sheet's shape is 800 points high, about 282 mm, which is more than the 218.7 mm
    // width and so gives orientation 1.
    std::wstring book = standintest::MakeInputFile(input, L"Book.xlsx");
    SetJob(book, 1);
    EXPECT_TRUE(engine->ConvertExcelFile());
    std::vector<std::wstring> calls = excel.Calls();
    const std::wstring omit = L"VT_ERROR:0x80020004";
    // Sheet 1 is measured in a fixed order: margins, then shapes, then the used range. It has no
    // shapes, so Shapes.Count is followed directly by UsedRange.
    const std::vector<std::wstring> head = {
        L"Application.Visible 0x22E put (VT_BOOL:0)",
        L"Application.UserControl 0x4BA put (VT_BOOL:-1)",
        L"Application.Workbooks 0x23C get ()",
        L"Workbooks.Open 0x2AA method (VT_BSTR:\"" + book + L"\", " + Repeat(omit.c_str(), 12) + L")",
        L"Workbook.Worksheets 0x1EE get ()",
        L"Worksheets.Count 0x76 get ()",
        L"Worksheets.Item 0xAA get (VT_INT:1)",
        L"Worksheet.PageSetup 0x3E6 get ()",
        L"PageSetup.LeftMargin 0x3E7 get ()",
        L"PageSetup.RightMargin 0x3E8 get ()",
        L"PageSetup.TopMargin 0x3E9 get ()",
        L"PageSetup.BottomMargin 0x3EA get ()",
        L"Worksheet.Shapes 0x561 get ()",
        L"Shapes.Count 0x76 get ()",
        L"Worksheet.UsedRange 0x19C get ()",
        L"Range.Count 0x76 get ()",
        L"Range.Width 0x7A get ()",
        L"Range.Left 0x7F get ()",
        L"Range.Height 0x7B get ()",
        L"Range.Top 0x7E get ()",
    };
    ASSERT_GT(calls.size(), head.size()) << testhost::Narrow(Join(calls));
    EXPECT_EQ(head, std::vector<std::wstring>(calls.begin(), calls.begin() + head.size()));
    // The tail is compared from the second sheet's settings on. Excel obeys the FitToPages values
    // only while Zoom is False, so the Zoom put is what turns the fitting on. One page wide by
    // 3000 tall leaves width as the limit. PrintOut is called once on the Worksheets collection
    // and names the printer instead of relying on the default.
    const std::vector<std::wstring> settings = {
        L"Worksheets.Item 0xAA get (VT_INT:2)",
        L"Worksheet.PageSetup 0x3E6 get ()",
        L"PageSetup.FitToPagesWide 0x3F6 get ()",
        L"PageSetup.FitToPagesWide 0x3F6 put (VT_I4:1)",
        L"PageSetup.FitToPagesTall 0x3F5 get ()",
        L"PageSetup.FitToPagesTall 0x3F5 put (VT_I4:3000)",
        L"PageSetup.Zoom 0x297 put (VT_BOOL:0)",
        L"PageSetup.CenterHorizontally 0x3ED put (VT_BOOL:-1)",
        L"PageSetup.PrintQuality 0x3FE get (VT_I4:1)",
        L"PageSetup.PrintQuality 0x3FE put (VT_I4:1, VT_R8:200)",
        L"PageSetup.Orientation 0x86 put (VT_I4:1)",
        L"PageSetup.PaperSize 0x3EF put (VT_I4:30)",
        L"Worksheets.PrintOut 0x6EC method (" + Repeat(omit.c_str(), 3) +
            L", VT_I2:0, VT_BSTR:\"NivoPrinter\", VT_I2:0, VT_I2:0, " + omit + L")",
        L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + book + L"\", VT_I2:0)",
        L"Application.Quit 0x12E method ()",
    };
    ASSERT_GE(calls.size(), settings.size());
    EXPECT_EQ(settings, std::vector<std::wstring>(calls.end() - settings.size(), calls.end()))
        << testhost::Narrow(Join(calls));
    // Both sheets got the same paper; the second sheet's shape was measured.
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), L"PageSetup.PaperSize 0x3EF put (VT_I4:30)"));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"Shapes.Range 0xC5 get (VT_I4:1)"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
}

TEST_F(OfficeDriver, ExcelAddsTheSideMarginsAcrossAndTheTopAndBottomMarginsDown) {
    StandinControl excel(L"Excel");
    // Four different margins: left 20, right 30, top 70, bottom 90 points,
    // around a used range of 350 by 440 points. Across: 400 pt (141.1 mm),
    // below A5's 148 mm; down: 600 pt. Any other pairing of the margins
    // reaches at least 440 pt (155.2 mm) across and a larger paper.
    excel.Set(L"Sheets", L"m:20,30,70,90;u:1,350,0,440,0");
    SetJob(standintest::MakeInputFile(input, L"Margins.xlsx"), 1);
    EXPECT_TRUE(engine->ConvertExcelFile());
    std::vector<std::wstring> calls = excel.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"PageSetup.PaperSize 0x3EF put (VT_I4:11)"))
        << testhost::Narrow(Join(calls));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"PageSetup.Orientation 0x86 put (VT_I4:1)"))
        << testhost::Narrow(Join(calls));
    EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
}

// A stop during the measuring pass takes effect at checkpoint 3, after the
// settings pass.
TEST_F(OfficeDriver, ExcelStopDuringTheMeasuringPassTakesEffectAfterTheSettingsPass) {
    std::wstring book = standintest::MakeInputFile(input, L"Book.xls");
    StandinControl excel(L"Excel");
    StopOn(excel, L"Range.Count");
    SetJob(book, 1);
    EXPECT_FALSE(engine->ConvertExcelFile());
    std::vector<std::wstring> calls = excel.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(L"PageSetup.PaperSize 0x3EF put (VT_I4:11)", calls[calls.size() - 3]);
    EXPECT_EQ(L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + book + L"\", VT_I2:0)", calls[calls.size() - 2]);
    EXPECT_EQ(L"Application.Quit 0x12E method ()", calls.back());
    EXPECT_TRUE(excel.AllReleased());
}

// After a failed call Excel is left as on success: the workbook, once open,
// is closed without saving and Excel is told to quit, each step on its own.
// Excel under user control would otherwise stay alive, invisible, holding
// the workbook and its file. A Close that raised may have left the workbook
// open: alerts go off before Quit, so that no save prompt holds a hidden
// Excel. Once PrintOut has returned, the workbook went to the printer, and a
// Close or Quit that raises after it still counts as handed over.
TEST_F(OfficeDriver, ExcelFailuresCloseTheWorkbookAndQuit) {
    std::wstring book = standintest::MakeInputFile(input, L"Book.xls");
    const std::wstring omit = L"VT_ERROR:0x80020004";
    const std::wstring close = L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + book + L"\", VT_I2:0)";
    const std::wstring quit = L"Application.Quit 0x12E method ()";
    const std::wstring alertsOff = L"Application.DisplayAlerts 0x157 put (VT_BOOL:0)";
    const std::wstring paper = L"PageSetup.PaperSize 0x3EF put (VT_I4:11)";
    const std::wstring printOut = L"Worksheets.PrintOut 0x6EC method (" + Repeat(omit.c_str(), 3) +
                                  L", VT_I2:0, VT_BSTR:\"NivoPrinter\", VT_I2:0, VT_I2:0, " + omit + L")";
    const std::wstring raised = L" -> 0x80020009", failed = L" -> 0x80004005";
    const std::wstring described = L"ConvertExcelFile,Exception:The stand-in was asked to fail..\n";
    const std::wstring gone = input + L"gone.xlsx";
    const struct {
        const char* name;
        std::wstring workbook;
        const wchar_t* failOn;
        const wchar_t* raiseOn;
        std::vector<std::wstring> tail;  // the last calls, in order
        std::vector<std::wstring> lines;
        BOOL handedOver;
    } cases[] = {
        {"a workbook Excel cannot open: nothing to close", gone, nullptr, nullptr,
         {L"Workbooks.Open 0x2AA method (VT_BSTR:\"" + gone + L"\", " + Repeat(omit.c_str(), 12) + L")" + raised, quit},
         {L"ConvertExcelFile,Exception:Excel cannot open the file " + gone + L"..\n"}, FALSE},
        {"the page set-up fails", book, L"PageSetup.PaperSize", nullptr, {paper + failed, close, quit}, {}, FALSE},
        {"the page set-up fails and so does the Close after it", book, L"PageSetup.PaperSize", L"Workbook.Close",
         {paper + failed, close + raised, alertsOff, quit}, {}, FALSE},
        {"the Close after printing raises", book, nullptr, L"Workbook.Close",
         {printOut, close + raised, alertsOff, quit}, {described}, TRUE},
        {"the Quit after printing raises", book, nullptr, L"Application.Quit", {printOut, close, quit + raised},
         {described}, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        StandinControl excel(L"Excel");
        if (c.failOn) excel.Set(L"FailOn", c.failOn);
        if (c.raiseOn) excel.Set(L"RaiseOn", c.raiseOn);
        SetJob(c.workbook, 1);
        EXPECT_EQ(c.handedOver, engine->ConvertExcelFile());
        std::vector<std::wstring> calls = excel.Calls();
        ASSERT_GE(calls.size(), c.tail.size()) << testhost::Narrow(Join(calls));
        EXPECT_EQ(c.tail, std::vector<std::wstring>(calls.end() - c.tail.size(), calls.end()))
            << testhost::Narrow(Join(calls));
        EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(),
                                   [&](const std::wstring& call) { return call.rfind(quit, 0) == 0; }))
            << testhost::Narrow(Join(calls));
        EXPECT_EQ(c.lines, Lines());
        const std::vector<std::wstring> journal = excel.Journal();
        EXPECT_EQ(journal.end(), std::find(journal.begin(), journal.end(), L"save prompt"))
            << testhost::Narrow(Join(journal));
        EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
    }
}

}  // namespace

namespace {

std::vector<std::wstring> PageSetupPuts(const std::vector<std::wstring>& calls) {
    std::vector<std::wstring> puts;
    for (const std::wstring& call : calls) {
        if (call.rfind(L"PageSetup.FitToPages", 0) == 0 || call.rfind(L"PageSetup.PrintQuality", 0) == 0) {
            if (call.find(L" put (") != std::wstring::npos) puts.push_back(call);
        }
    }
    return puts;
}

// Whatever type Excel answers the fit values and the print quality in, the
// sheet ends one page wide, 3000 tall, at quality 200: a number type gets our
// value converted into it, any other type is replaced.
TEST_F(OfficeDriver, ExcelPageSetupValuesTakeTheTypeExcelAnswers) {
    struct Case {
        const wchar_t* type;
        const wchar_t* wide;
        const wchar_t* tall;
        const wchar_t* quality;
    };
    const Case cases[] = {
        {L"I2", L"VT_I2:1", L"VT_I2:3000", L"VT_I2:200"},
        {L"I4", L"VT_I4:1", L"VT_I4:3000", L"VT_I4:200"},
        {L"R4", L"VT_R4:1", L"VT_R4:3000", L"VT_R4:200"},
        {L"R8", L"VT_R8:1", L"VT_R8:3000", L"VT_R8:200"},
        {L"BOOL", L"VT_I4:1", L"VT_I4:3000", L"VT_R8:200"},
        {L"ARRAY", L"VT_I4:1", L"VT_I4:3000", L"VT_R8:200"},
    };
    std::wstring book = standintest::MakeInputFile(input, L"Book.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(testhost::Narrow(c.type));
        StandinControl excel(L"Excel");
        excel.Set(L"PageSetupType", c.type);
        SetJob(book, 1);
        EXPECT_TRUE(engine->ConvertExcelFile());
        const std::vector<std::wstring> puts = {
            L"PageSetup.FitToPagesWide 0x3F6 put (" + std::wstring(c.wide) + L")",
            L"PageSetup.FitToPagesTall 0x3F5 put (" + std::wstring(c.tall) + L")",
            L"PageSetup.PrintQuality 0x3FE put (VT_I4:1, " + std::wstring(c.quality) + L")",
        };
        EXPECT_EQ(puts, PageSetupPuts(excel.Calls())) << testhost::Narrow(Join(excel.Calls()));
        EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
    }
}

TEST_F(OfficeDriver, ExcelStopsBeforeAndAfterOpen) {
    std::wstring book = standintest::MakeInputFile(input, L"Book.xls");
    SetJob(book, 1);
    {
        SCOPED_TRACE("checkpoint 1: Excel is told to quit, nothing is opened");
        StandinControl excel(L"Excel");
        StopOn(excel, L"create");
        EXPECT_FALSE(engine->ConvertExcelFile());
        EXPECT_EQ(std::vector<std::wstring>{L"Application.Quit 0x12E method ()"}, excel.Calls());
        EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
    }
    ResetEvent(engine->hCancel.get());
    {
        SCOPED_TRACE("checkpoint 2: the workbook is closed unsaved, Excel quits, nothing is measured");
        StandinControl excel(L"Excel");
        StopOn(excel, L"Workbooks.Open");
        EXPECT_FALSE(engine->ConvertExcelFile());
        std::vector<std::wstring> calls = excel.Calls();
        ASSERT_EQ(6u, calls.size()) << testhost::Narrow(Join(calls));
        EXPECT_EQ(0u, calls[3].rfind(L"Workbooks.Open 0x2AA method", 0)) << testhost::Narrow(calls[3]);
        EXPECT_EQ(L"Workbook.Close 0x115 method (VT_I2:0, VT_BSTR:\"" + book + L"\", VT_I2:0)", calls[4]);
        EXPECT_EQ(L"Application.Quit 0x12E method ()", calls[5]);
        EXPECT_TRUE(excel.AllReleased()) << testhost::Narrow(excel.Balance());
    }
    EXPECT_TRUE(Lines().empty());
}

// Content under 3 points both ways is measured as 3 by 3: square, so A5
// portrait, though 2 by 0.5 points alone would be four times wider than tall.
TEST_F(OfficeDriver, ExcelMeasuresTinyContentAsThreePointsSquare) {
    StandinControl excel(L"Excel");
    excel.Set(L"Sheets", L"m:0,0,0,0;u:1,2,0,0.5,0");
    SetJob(standintest::MakeInputFile(input, L"Tiny.xlsx"), 1);
    EXPECT_TRUE(engine->ConvertExcelFile());
    std::vector<std::wstring> calls = excel.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"PageSetup.Orientation 0x86 put (VT_I4:1)"))
        << testhost::Narrow(Join(calls));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"PageSetup.PaperSize 0x3EF put (VT_I4:11)"));
}

}  // namespace

namespace {

// Sets the engine's cancel event once a picture carries its result name
// (the job's tick count first), that is while the renaming runs.
struct StopWhenRenamed {
    explicit StopWhenRenamed(const std::wstring& pattern) : pattern(pattern) {
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~StopWhenRenamed() {
        quit = true;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<StopWhenRenamed*>(p);
        HANDLE cancel = OpenEventW(EVENT_MODIFY_STATE, FALSE, kCancelEvent);
        while (!self->quit) {
            WIN32_FIND_DATAW found;
            HANDLE h = FindFirstFileW(self->pattern.c_str(), &found);
            if (h != INVALID_HANDLE_VALUE) {
                FindClose(h);
                SetEvent(cancel);
                self->fired = true;
                break;
            }
            Sleep(0);
        }
        CloseHandle(cancel);
        return 0;
    }
    std::wstring pattern;
    volatile bool quit = false;
    volatile bool fired = false;
    HANDLE thread = nullptr;
};

// A stop that comes while the pictures are renamed is seen at the third
// checkpoint: the new names stay, the job's state is not touched.
TEST_F(OfficeDriver, PowerPointStopWhileRenamingIsSeenAtTheThirdCheckpoint) {
    StandinControl ppt(L"PowerPoint");
    const int slides = 400;  // the renaming lasts long enough for the stop to land in it
    ppt.Set(L"Slides", static_cast<DWORD>(slides));
    SetJob(standintest::MakeInputFile(input, L"long.pptx"), 2);
    {
        StopWhenRenamed stopper(out + L"123456*.JPG");
        EXPECT_FALSE(engine->ConvertPPTFile());
        ASSERT_TRUE(stopper.fired);
    }
    std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::wstring> tail = {L"ConvertPPTFile,bResult 1.\n", L"ConvertPPTFile,FindFirstFile.\n",
                                            L"ConvertPPTFile,FindClose.\n", L"ConvertPPTFile,IsStoped 3.\n"};
    EXPECT_EQ(tail, std::vector<std::wstring>(lines.end() - 4, lines.end()));
    std::vector<std::wstring> files = FilesIn(out);
    ASSERT_EQ(static_cast<size_t>(slides), files.size());
    for (const std::wstring& f : files) EXPECT_EQ(0u, f.find(L"123456")) << "renamed: " << testhost::Narrow(f);
    LONG status = 0, percent = 0, pages = -5;
    engine->jobStates.Get(7, &status, &percent, &pages, nullptr);
    EXPECT_EQ(3, status) << "the state is the road's to set";
    EXPECT_EQ(50, percent);
    EXPECT_EQ(0, pages);
}

// A picture that cannot be moved out of the job's folder (a reader holds it)
// fails the export as a name that is taken does: no page of the job is left
// in the output folder and its state is the printer road's to set.
TEST_F(OfficeDriver, APictureThatCannotBeMovedFailsTheExportAndLeavesNoPage) {
    StandinControl ppt(L"PowerPoint");
    ppt.Set(L"Slides", 3);
    const std::wstring closing = L"NivoOfficeDriverTestClosing";
    HANDLE closingEvent = CreateEventW(nullptr, TRUE, FALSE, closing.c_str());
    ppt.Set(L"SignalOn", L"Presentation.Close");
    ppt.Set(L"SignalEvent", closing);
    SetJob(standintest::MakeInputFile(input, L"held.pptx"), 2);
    // Once the export is written, a reader holds picture 2 in the job's
    // folder open without letting it be moved.
    struct Holder {
        HANDLE closing;
        std::wstring out;
        HANDLE file = INVALID_HANDLE_VALUE;
        static DWORD WINAPI Run(LPVOID p) {
            auto* self = static_cast<Holder*>(p);
            if (WaitForSingleObject(self->closing, 30000) != WAIT_OBJECT_0) return 0;
            WIN32_FIND_DATAW found;
            HANDLE h = FindFirstFileW((self->out + L"*").c_str(), &found);
            if (h == INVALID_HANDLE_VALUE) return 0;
            do {
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(found.cFileName, L".") &&
                    wcscmp(found.cFileName, L".."))
                    self->file = CreateFileW((self->out + found.cFileName + L"\\Slide2.JPG").c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            } while (self->file == INVALID_HANDLE_VALUE && FindNextFileW(h, &found));
            FindClose(h);
            return 0;
        }
    } holder{closingEvent, out};
    HANDLE thread = CreateThread(nullptr, 0, Holder::Run, &holder, 0, nullptr);
    EXPECT_FALSE(engine->ConvertPPTFile());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder.file) << "picture 2 was held";
    CloseHandle(holder.file);
    CloseHandle(closingEvent);
    // Only the job's folder may be left, which could not go while the
    // picture in it was held.
    for (const std::wstring& name : FilesIn(out))
        EXPECT_NE(0u, GetFileAttributesW((out + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY) << testhost::Narrow(name);
    LONG status = 0, pages = -5;
    engine->jobStates.Get(7, &status, nullptr, &pages, nullptr);
    EXPECT_EQ(3, status);
    EXPECT_EQ(0, pages);
}

}  // namespace

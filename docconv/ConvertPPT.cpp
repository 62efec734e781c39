// The PowerPoint road: PowerPoint saves every slide as a picture into a
// folder of the job's own, then the pictures move into the output folder
// under the job's result names.
#include <cwctype>
#include <vector>

#include "automation/OfficeFaults.h"
#include "automation/PowerPoint2000.h"
#include "classlib/Owners.h"
#include "docconv/DocToPic.h"
#include "docconv/FormatDrivers.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

namespace {
// Every path of the export and the renaming is held to the system's 260
// characters with the terminating NUL.
const size_t kPathChars = 260;

// The test is strict because the terminating NUL needs a place too: 259 characters pass, 260 do
// not.
bool Fits(const std::wstring& path) { return path.size() < kPathChars; }

// Compares with the ASCII range directly, so other Unicode digits do not count and the locale
// plays no part.
bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
}  // namespace

// Finds the length of the stem that the exported pictures share by walking back from the extension
// over the trailing digits. For Slide12.JPG the dot is at index 7, the walk stops on the e at
// index 4 and the result is 5, which leaves 12.JPG as the page part. The walk never tests index 0,
// so a name of digits alone keeps one character in the prefix: 123.jpg gives 1.
size_t PictureNamePrefixLength(const std::wstring& firstName) {
    if (firstName.empty()) return 0;
    size_t dot = firstName.rfind(L'.');
    // Without a dot the stem is the whole name.
    if (dot == std::wstring::npos) dot = firstName.size();
    // A name whose only dot comes first has no stem; leaving here also keeps the unsigned dot - 1
    // from wrapping round.
    if (dot == 0) return 1;
    size_t i = dot - 1;
    while (i > 0 && IsDecimalDigit(firstName[i])) --i;
    return i + 1;
}

// The extension is expected in lower case and without its dot, since wcscmp is exact. False covers
// a foreign extension, a missing PowerPoint, a failure and a stop alike, so the caller cannot tell
// them apart from the result.
bool CDocToPic::TryConvertPPT(LPCWSTR extension) {
    if (!extension || (wcscmp(extension, L"ppt") != 0 && wcscmp(extension, L"pptx") != 0)) return false;
    if (!IsPowerPointInstalled()) return false;
    if (ConvertPPTFile()) {
        FRAME_LOG(L"ConvertPPTFile PPT Finished!\n");
        // ConvertPPTFile has already stored StatusDone and the page count, so a host that asks for
        // the state on this notification finds them.
        NotifyUI();
        return true;
    }
    FRAME_LOG(L"call stop thread cause IsStoped !");
    return false;
}

namespace {

void RemoveContents(const std::wstring& folder);

// "." or "..", which a folder's search returns beside what it holds.
bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Removes path, a file or a folder with all it holds. A folder that is a
// link (a junction) loses only the link, never what it points to.
void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveContents(path);
    RemoveDirectoryW(path.c_str());
}

// Removes what the folder (without its trailing backslash) holds.
void RemoveContents(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    owners::unique_hfind search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        if (!IsDotEntry(found.cFileName)) RemoveTree(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
}

// The folder at path (without a trailing backslash) opened so that it cannot
// be renamed, removed or replaced while the handle is held: a rename or a
// removal needs delete access to it, and the handle does not share delete.
// Reading and writing stay shared, so PowerPoint writes into it and the
// pages move out of it as before. A link is opened as itself.
owners::unique_hfile OpenWithoutDeleteSharing(const std::wstring& path) {
    return owners::unique_hfile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
}

// Whether the entry at path (with its trailing backslash), held open, is an
// empty folder and no link: what a folder just made is, unless someone took
// its name before it was held. Held, the name can no longer change hands, so
// what the path names is what the handle holds.
bool IsEmptyPlainFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.substr(0, path.size() - 1).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
        return false;
    WIN32_FIND_DATAW found;
    owners::unique_hfind search(FindFirstFileW((path + L"*").c_str(), &found));
    if (search) {
        do {
            if (!IsDotEntry(found.cFileName)) return false;
        } while (FindNextFileW(search.get(), &found));
    }
    return true;
}

// The folder PowerPoint exports into: new and empty when it is made, inside
// the output folder (so on its volume, and the pages move out by a rename),
// and the job's alone. The output folder may hold an earlier job's pages and
// the user's own pictures; only what PowerPoint wrote here is a page. The
// folder goes, with whatever is left in it, however the driver returns.
class JobFolder {
public:
    JobFolder() = default;
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;
    ~JobFolder() {
        try {
            Remove();
        } catch (...) {
        }
    }

    // Makes outputDir + "~ppt<job id>-<n>", n counting from 0 past the names
    // that exist already (a folder of that name may be another process's
    // job of the same id, or someone's own: it is never taken), and holds it
    // open until it is removed. False, with nothing made, when no folder can
    // be made and held or when its search pattern would not fit the path
    // limit.
    bool Create(const std::wstring& outputDir, LONG jobId, const wchar_t* extension) {
        for (unsigned n = 0; n < 100; ++n) {
            wchar_t name[40];
            swprintf(name, 40, L"~ppt%ld-%u", static_cast<long>(jobId), n);
            std::wstring folder = outputDir + name + L"\\";
            if (!Fits(folder + L"*." + extension)) return false;
            if (!CreateDirectoryW(folder.c_str(), nullptr)) {
                if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
                continue;
            }
            owners::unique_hfile hold = OpenWithoutDeleteSharing(folder.substr(0, folder.size() - 1));
            if (!hold) {
                // Not held, the folder just made goes again (only an empty
                // folder lets go) and PowerPoint is not started.
                RemoveDirectoryW(folder.c_str());
                return false;
            }
            if (IsEmptyPlainFolder(folder)) {
                m_hold = std::move(hold);
                m_folder = folder;
                return true;
            }
            // Someone else's folder or link took the name between its making
            // and its opening: it stays as it is, and the next name is tried.
        }
        return false;
    }
    // The folder goes with what it holds: its contents while it is still
    // held, so that no other folder can have taken its name, then the folder
    // itself, which only an empty folder lets go.
    void Remove() {
        if (m_folder.empty()) return;
        const std::wstring folder = m_folder.substr(0, m_folder.size() - 1);
        RemoveContents(folder);
        m_hold.reset();
        RemoveDirectoryW(folder.c_str());
        m_folder.clear();
    }
    // The folder with its trailing backslash.
    const std::wstring& Path() const { return m_folder; }

private:
    std::wstring m_folder;
    owners::unique_hfile m_hold;  // the folder, open without delete sharing
};

enum class SlideExport {
    Stopped,   // cancelled once PowerPoint had started: the road ends here
    Failed,    // not started, or an Office call failed
    Exported,  // every slide saved as a picture into the job's folder
};

// The export's line for an exception of each kind.
void LogExportFault(OfficeFault fault, LPCWSTR description) {
    switch (fault) {
    case OfficeFault::Dispatch:
        FRAME_LOG(L"ConvertPPTFile,Exception :%s.\n", description);
        break;
    case OfficeFault::Library:
        FRAME_LOG(L"ConvertPPTFile,Exception e.\n");
        break;
    case OfficeFault::Unknown:
        FRAME_LOG(L"ConvertPPTFile,Exception ......\n");
        break;
    }
}

// Makes the job's folder, then PowerPoint opens the presentation and saves
// its slides into it as pictures of the job's type; `slides` keeps the
// slide collection until the driver returns.
SlideExport ExportSlides(CDocToPic& engine, JobFolder& folder, PowerPoint2000::Slides& slides) {
    bool bResult = false;
    PowerPoint2000::Application app;
    PowerPoint2000::Presentations presentations;
    PowerPoint2000::Presentation presentation;
    // Set while an opened presentation waits for its Close: after an
    // exception it is closed as on success, and only then.
    bool closePending = false;
    try {
        // Without the job's folder (none could be made, or its search
        // pattern would not fit the path limit) PowerPoint is not started.
        if (folder.Create(engine.currentJob.strOutputDir, engine.currentJob.nJobId,
                          PictureExtension(engine.currentJob.nOutType))) {
            const std::wstring exportDir = folder.Path().substr(0, folder.Path().size() - 1);
            FRAME_LOG(L"ConvertPPTFile,CreateDispatch.\n");
            if (app.CreateDispatch(L"PowerPoint.Application")) {
                FRAME_LOG(L"ConvertPPTFile,CreateDispatch Success.\n");
                if (engine.IsStoped()) {
                    app.Quit();
                    FRAME_LOG(L"ConvertPPTFile,IsStoped 1.\n");
                    return SlideExport::Stopped;
                }
                FRAME_LOG(L"ConvertPPTFile,GetPresentations.\n");
                presentations = app.GetPresentations();
                FRAME_LOG(L"ConvertPPTFile,Open.\n");
                presentation = presentations.Open(engine.currentJob.strInputPath.c_str(), 1, 0, 0);
                closePending = !presentation.IsNull();
                slides = presentation.GetSlides();
                long count = slides.GetCount();
                FRAME_LOG(L"ConvertPPTFile,GetCount = %d.\n", static_cast<int>(count));
                if (count >= 1) {
                    PowerPoint2000::PageSetup pageSetup = presentation.GetPageSetup();
                    pageSetup.SetFirstSlideNumber(1);
                    FRAME_LOG(L"ConvertPPTFile,OutType\uFF1A%d.\n", static_cast<int>(engine.currentJob.nOutType));
                    presentation.SaveAs(exportDir.c_str(),
                                        engine.currentJob.nOutType == OutTypeJpeg ? PowerPoint2000::ppSaveAsJPG
                                                                       : PowerPoint2000::ppSaveAsEMF,
                                        0);
                }
                FRAME_LOG(L"ConvertPPTFile,Convert Completa.\n");
                closePending = false;
                presentation.Close();
                app.ReleaseDispatch();
                FRAME_LOG(L"ConvertPPTFile,Release.\n");
                bResult = true;
            }
        }
    } catch (...) {
        ConsumeOfficeException(LogExportFault);
        if (closePending) RunOfficeCleanupStep([&] { presentation.Close(); });
    }
    return bResult ? SlideExport::Exported : SlideExport::Failed;
}

// Gives the exported pictures the job's names in the output folder: each
// keeps what follows the first picture's prefix (its slide number and
// extension) behind the job's stem, and moves there from the job's folder.
// A page is never written over another file: when one cannot take its name
// (it is taken, the path is beyond the limit, the picture is held), the pages
// already moved go again and the result is false, so that no page is listed
// that the job did not write. Else true, with the number of pictures found.
bool MovePages(CDocToPic& engine, const JobFolder& folder, LONG* count) {
    const std::wstring& outputDir = engine.currentJob.strOutputDir;
    const std::wstring pattern = folder.Path() + L"*." + PictureExtension(engine.currentJob.nOutType);
    std::vector<std::wstring> names;
    size_t prefixLength = 0;
    FRAME_LOG(L"ConvertPPTFile,FindFirstFile.\n");
    WIN32_FIND_DATAW found;
    owners::unique_hfind search(FindFirstFileW(pattern.c_str(), &found));
    if (search) {
        do {
            if (names.empty()) prefixLength = PictureNamePrefixLength(found.cFileName);
            names.push_back(found.cFileName);
        } while (FindNextFileW(search.get(), &found));
        FRAME_LOG(L"ConvertPPTFile,FindClose.\n");
        search.reset();  // closed where the log says, before the pictures are moved

        std::wstring baseName;
        if (std::optional<PictureName> picture = engine.jobStates.GetPicture(engine.currentJob.nJobId))
            baseName = picture->stem;
        std::vector<std::wstring> moved;
        for (const std::wstring& name : names) {
            std::wstring oldPath = folder.Path() + name;
            std::wstring newPath =
                name.size() < prefixLength ? std::wstring() : outputDir + baseName + name.substr(prefixLength);
            if (newPath.empty() || !Fits(oldPath) || !Fits(newPath) ||
                !MoveFileW(oldPath.c_str(), newPath.c_str())) {
                for (const std::wstring& page : moved) RemoveTree(page);
                return false;
            }
            moved.push_back(newPath);
        }
    }
    *count = static_cast<LONG>(names.size());
    return true;
}

}  // namespace

bool CDocToPic::ConvertPPTFile() {
    FRAME_LOG(L"ConvertPPTFile,Start.\n");
    JobFolder folder;               // removed, with what it holds, whichever way the driver returns
    PowerPoint2000::Slides slides;  // released when the driver returns
    const SlideExport exported = ExportSlides(*this, folder, slides);
    if (exported == SlideExport::Stopped) return false;
    const bool bResult = exported == SlideExport::Exported;

    if (IsStoped()) {
        FRAME_LOG(L"ConvertPPTFile,IsStoped 3.\n");
        return false;
    }
    FRAME_LOG(L"ConvertPPTFile,bResult %d.\n", bResult ? 1 : 0);
    if (!bResult) return false;

    LONG count = 0;
    if (!MovePages(*this, folder, &count)) return false;
    folder.Remove();

    if (IsStoped()) {
        FRAME_LOG(L"ConvertPPTFile,IsStoped 3.\n");
        return false;
    }
    jobStates.Set(currentJob.nJobId, StatusDone, 100, count, nullptr);
    FRAME_LOG(L"ConvertPPTFile,Notify:%d.\n", 1);
    FRAME_LOG(L"ConvertPPTFile,Return.\n");
    return bResult;
}

// The PowerPoint road: PowerPoint saves every slide as a picture into the
// output folder, then the pictures get the job's result names.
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
// Every path of the renaming is held to the system's 260 characters with
// the terminating NUL.
const size_t kPathChars = 260;

bool Fits(const std::wstring& path) { return path.size() < kPathChars; }

bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
}  // namespace

size_t PictureNamePrefixLength(const std::wstring& firstName) {
    if (firstName.empty()) return 0;
    size_t dot = firstName.rfind(L'.');
    // Without a dot the stem is the whole name.
    if (dot == std::wstring::npos) dot = firstName.size();
    if (dot == 0) return 1;
    size_t i = dot - 1;
    while (i > 0 && IsDecimalDigit(firstName[i])) --i;
    return i + 1;
}

bool CDocToPic::TryConvertPPT(LPCWSTR extension) {
    if (!extension || (wcscmp(extension, L"ppt") != 0 && wcscmp(extension, L"pptx") != 0)) return false;
    if (!IsPowerPointInstalled()) return false;
    if (ConvertPPTFile()) {
        FRAME_LOG(L"ConvertPPTFile PPT Finished!\n");
        NotifyUI();
        return true;
    }
    FRAME_LOG(L"call stop thread cause IsStoped !");
    return false;
}

namespace {

enum class SlideExport {
    Stopped,   // cancelled once PowerPoint had started: the road ends here
    Failed,    // not started, or an Office call failed
    Exported,  // every slide saved as a picture into the output folder
};

// PowerPoint opens the presentation and saves its slides as pictures of the
// job's type into the output folder; `slides` keeps the slide collection
// until the driver returns.
SlideExport ExportSlides(CDocToPic& engine, const std::wstring& pattern, PowerPoint2000::Slides& slides) {
    const std::wstring& outputDir = engine.currentJob.strOutputDir;
    bool bResult = false;
    PowerPoint2000::Application app;
    PowerPoint2000::Presentations presentations;
    PowerPoint2000::Presentation presentation;
    // Set while an opened presentation waits for its Close: after an
    // exception it is closed as on success, and only then.
    bool closePending = false;
    try {
        // A folder whose search pattern would not fit the path limit could
        // not be searched afterwards: PowerPoint is not started for it.
        std::wstring exportDir = outputDir.empty() ? std::wstring() : outputDir.substr(0, outputDir.size() - 1);
        if (Fits(pattern) && Fits(exportDir)) {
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
        ConsumeOfficeException([](OfficeFault fault, LPCWSTR description) {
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
        });
        if (closePending) RunOfficeCleanupStep([&] { presentation.Close(); });
    }
    return bResult ? SlideExport::Exported : SlideExport::Failed;
}

// Gives the exported pictures the job's names: each keeps what follows the
// first picture's prefix (its slide number and extension) behind the job's
// stem. The number of pictures found, renamed or not.
LONG RenamePictures(CDocToPic& engine, const std::wstring& pattern) {
    const std::wstring& outputDir = engine.currentJob.strOutputDir;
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
        search.reset();  // closed where the log says, before the pictures are renamed

        std::wstring baseName;
        if (std::optional<PictureName> picture = engine.jobStates.GetPicture(engine.currentJob.nJobId))
            baseName = picture->stem;
        for (const std::wstring& name : names) {
            // A name shorter than the prefix, or a path beyond the limit, is
            // left as it is; it still counts as a page.
            if (name.size() < prefixLength) continue;
            std::wstring oldPath = outputDir + name;
            std::wstring newPath = outputDir + baseName + name.substr(prefixLength);
            if (!Fits(oldPath) || !Fits(newPath)) continue;
            MoveFileW(oldPath.c_str(), newPath.c_str());
        }
    }
    return static_cast<LONG>(names.size());
}

}  // namespace

bool CDocToPic::ConvertPPTFile() {
    FRAME_LOG(L"ConvertPPTFile,Start.\n");
    const std::wstring pattern = currentJob.strOutputDir + L"*." + PictureExtension(currentJob.nOutType);
    PowerPoint2000::Slides slides;  // released when the driver returns
    const SlideExport exported = ExportSlides(*this, pattern, slides);
    if (exported == SlideExport::Stopped) return false;
    const bool bResult = exported == SlideExport::Exported;

    if (IsStoped()) {
        FRAME_LOG(L"ConvertPPTFile,IsStoped 3.\n");
        return false;
    }
    FRAME_LOG(L"ConvertPPTFile,bResult %d.\n", bResult ? 1 : 0);
    if (!bResult) return false;

    const LONG count = RenamePictures(*this, pattern);

    if (IsStoped()) {
        FRAME_LOG(L"ConvertPPTFile,IsStoped 3.\n");
        return false;
    }
    jobStates.Set(currentJob.nJobId, StatusDone, 100, count, nullptr);
    FRAME_LOG(L"ConvertPPTFile,Notify:%d.\n", 1);
    FRAME_LOG(L"ConvertPPTFile,Return.\n");
    return bResult;
}

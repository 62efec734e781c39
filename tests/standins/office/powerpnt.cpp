// PowerPoint stand-in (POWERPNT.EXE): the application, presentations, slides
// and page setup of the slide export and the save as web page, with the
// Open of both type-library generations. Further control values:
//   Slides       DWORD   slides of every opened presentation (default 3)
//   PictureStem  REG_SZ  stem of the exported pictures (default "Slide")
//   PictureExt   REG_SZ  their extension as written (default "JPG" / "EMF")
//   OtherOpen    DWORD   presentations open beside the stand-in's own
//   OpenNothing  DWORD   nonzero: Open returns no object (VT_DISPATCH NULL)
//   SwapExportWith REG_SZ a folder: SaveAs first tries to rename its export
//                 folder away (to the folder's name + ".away") and to move this
//                 one into its place, journaling "swap rename ok|error N", then
//                 writes the pictures by the export folder's name as usual
// An input file that does not exist fails Open with exception information.
#include "StandinCom.h"

// The slide-show part's (powerpnt_show.cpp): a show running in the closed
// presentation ends.
void EndShowsOnClose();

namespace {
using standin::Invocation;
using standin::kGet;
using standin::kMethod;
using standin::kPut;

HRESULT OpenPresentation(Invocation& in) {
    std::wstring path = in.Str(0);
    if (!standin::FileExists(path)) return in.Raise(L"PowerPoint could not open the file " + path + L".");
    if (standin::ControlDword(L"OpenNothing", 0)) {
        if (in.result) {
            in.result->vt = VT_DISPATCH;
            in.result->pdispVal = nullptr;
        }
        return S_OK;
    }
    standin::DispObject* p = standin::DispObject::Create(L"Presentation", in.self.AppPtr());
    p->values[L"path"] = path;
    in.App().openDocuments++;
    return in.ReturnObject(p);
}

// Someone else's swap of the export folder while PowerPoint writes: the
// folder is renamed away and another takes its name.
void TrySwapExportFolder(const std::wstring& target) {
    std::wstring other = standin::ControlString(L"SwapExportWith");
    if (other.empty()) return;
    if (!MoveFileW(target.c_str(), (target + L".away").c_str())) {
        standin::Journal(L"swap rename error " + std::to_wstring(GetLastError()));
        return;
    }
    standin::Journal(L"swap rename ok");
    if (!MoveFileW(other.c_str(), target.c_str()))
        standin::Journal(L"swap replace error " + std::to_wstring(GetLastError()));
}

HRESULT SaveAs(Invocation& in) {
    std::wstring target = in.Str(0);
    long format = in.Long(1);
    if (format == 17 || format == 23) {
        TrySwapExportFolder(target);
        long first = 1;
        auto it = in.App().values.find(L"FirstSlideNumber");
        if (it != in.App().values.end()) first = _wtol(it->second.c_str());
        std::wstring stem = standin::ControlString(L"PictureStem", L"Slide");
        std::wstring ext = standin::ControlString(L"PictureExt", format == 17 ? L"JPG" : L"EMF");
        long slides = static_cast<long>(standin::ControlDword(L"Slides", 3));
        for (long i = 0; i < slides; ++i) {
            std::wstring file = target + L"\\" + stem + std::to_wstring(first + i) + L"." + ext;
            bool ok = format == 17 ? standin::WriteJpeg(file, first + i) : standin::WriteEmf(file, first + i);
            if (!ok) return in.Raise(L"PowerPoint could not save " + file + L".");
        }
        return S_OK;
    }
    if (format == 12 || format == 20) {
        std::string body = format == 20 ? "MIME-Version: 1.0\r\n\r\nstand-in web archive\r\n"
                                        : "<html><body>stand-in page</body></html>\r\n";
        if (!standin::WriteTextFile(target, body)) return in.Raise(L"PowerPoint could not save " + target + L".");
        return S_OK;
    }
    return in.Raise(L"PowerPoint does not know the file format.");
}

standin::Members application(L"Application", {
    {0x7D1, L"Presentations", kGet, {}, [](Invocation& in) {
         return in.ReturnObject(standin::DispObject::Create(L"Presentations", in.self.AppPtr()));
     }},
    {0x7E5, L"Quit", kMethod, {}, nullptr},
});

standin::Members presentations(L"Presentations", {
    {0x7D4, L"Open", kMethod, {VT_BSTR, VT_I4, VT_I4, VT_I4}, OpenPresentation},
    {0x7D5, L"Open", kMethod, {VT_BSTR, VT_I4, VT_I4, VT_I4}, OpenPresentation},
    {0xB, L"Count", kGet, {}, [](Invocation& in) {
         return in.ReturnLong(in.App().openDocuments + static_cast<long>(standin::ControlDword(L"OtherOpen", 0)));
     }},
});

standin::Members presentation(L"Presentation", {
    {0x7DB, L"Slides", kGet, {}, [](Invocation& in) {
         return in.ReturnObject(standin::DispObject::Create(L"Slides", in.self.AppPtr()));
     }},
    {0x7DC, L"PageSetup", kGet, {}, [](Invocation& in) {
         return in.ReturnObject(standin::DispObject::Create(L"PageSetup", in.self.AppPtr()));
     }},
    {0x7F4, L"SaveAs", kMethod, {VT_BSTR, VT_I4, VT_I4}, SaveAs},
    {0x7F7, L"Close", kMethod, {}, [](Invocation& in) {
         EndShowsOnClose();
         in.App().openDocuments--;
         return S_OK;
     }},
});

standin::Members slides(L"Slides", {
    {0xB, L"Count", kGet, {}, [](Invocation& in) {
         return in.ReturnLong(static_cast<long>(standin::ControlDword(L"Slides", 3)));
     }},
});

standin::Members pageSetup(L"PageSetup", {
    {0x7D3, L"FirstSlideNumber", kPut, {VT_I4}, [](Invocation& in) {
         in.App().values[L"FirstSlideNumber"] = std::to_wstring(in.Long(0));
         return S_OK;
     }},
});

// {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A01}
const CLSID kClsid = {0x6A1F3C2E, 0x7B4D, 0x4E21, {0x9C, 0x3A, 0x2F, 0x5B, 0x8D, 0x0E, 0x1A, 0x01}};
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::SetAppName(L"PowerPoint");
    return standin::RunLocalServer(kClsid, L"Application");
}

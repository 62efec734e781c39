// Word stand-in (WINWORD.EXE): application, documents and document of the
// print driver and the save as web page. Word takes every argument by
// reference; the stand-in checks the types inside each reference. PrintOut
// prints on the system default printer; an input file that does not exist
// fails Open with exception information.
#include "StandinCom.h"

namespace {
using standin::Invocation;
using standin::kGet;
using standin::kMethod;
using standin::kPut;
using standin::RefTo;

const standin::ArgType kFalse = RefTo(VT_I2);
const standin::ArgType kOmitted = RefTo(VT_ERROR);

standin::Members application(L"Application", {
    {0x17, L"Visible", kPut, {VT_BOOL}, nullptr},
    {0x6, L"Documents", kGet, {}, [](Invocation& in) {
         return in.ReturnObject(standin::DispObject::Create(L"Documents", in.self.AppPtr()));
     }},
    // SaveChanges: omitted, or wdDoNotSaveChanges (0).
    {0x451, L"Quit", kMethod, {RefTo(VT_VARIANT), kOmitted, kOmitted}, nullptr},
});

standin::Members documents(L"Documents", {
    {0xF, L"Open", kMethod,
     {RefTo(VT_BSTR), kFalse, kFalse, kFalse, kOmitted, kOmitted, kFalse, kOmitted, kOmitted, kOmitted, kOmitted,
      kOmitted},
     [](Invocation& in) {
         std::wstring path = in.Str(0);
         if (!standin::FileExists(path)) return in.Raise(L"Word could not open the document " + path + L".");
         standin::DispObject* d = standin::DispObject::Create(L"Document", in.self.AppPtr());
         d->values[L"path"] = path;
         in.App().openDocuments++;
         return in.ReturnObject(d);
     }},
});

standin::Members document(L"Document", {
    {0x1BC, L"PrintOut", kMethod,
     {kFalse, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted,
      kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted, kOmitted},
     [](Invocation& in) {
         standin::PrintDocument(in.Value(L"path"), std::wstring());
         return S_OK;
     }},
    {0x451, L"Close", kMethod, {kFalse, kFalse, kFalse}, [](Invocation& in) {
         in.App().openDocuments--;
         return S_OK;
     }},
    {0x66, L"SaveAs", kMethod,
     {RefTo(VT_BSTR), RefTo(VT_VARIANT), kFalse, RefTo(VT_BSTR), RefTo(VT_I2), RefTo(VT_BSTR), kFalse, kFalse, kFalse,
      kFalse, kFalse},
     [](Invocation& in) {
         std::wstring path = in.Str(0);
         if (!standin::WriteTextFile(path, "<html><body>stand-in document</body></html>\r\n"))
             return in.Raise(L"Word could not save " + path + L".");
         return S_OK;
     }},
});

// {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A02}
const CLSID kClsid = {0x6A1F3C2E, 0x7B4D, 0x4E21, {0x9C, 0x3A, 0x2F, 0x5B, 0x8D, 0x0E, 0x1A, 0x02}};
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::SetAppName(L"Word");
    return standin::RunLocalServer(kClsid, L"Application");
}

// The Word route: Word opens the document and prints it in the foreground on
// its active printer, the system default that the road has made NivoPrinter.
#include "automation/OfficeFaults.h"
#include "automation/Word2000.h"
#include "docconv/DocToPic.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

BOOL CDocToPic::ConvertWordFile() {
    try {
        if (!IsWordInstalled()) return FALSE;
        COleVariant vFalse(0L, VT_I2);
        COleVariant vOpt = OmittedVariant();
        Word2000::Application app;
        if (!app.CreateDispatch(L"Word.Application")) return FALSE;
        if (IsStoped()) {
            app.Quit(&vOpt, &vOpt, &vOpt);
            return FALSE;
        }
        app.SetVisible(false);
        Word2000::Documents documents = app.GetDocuments();
        Word2000::Document document;
        {
            COleVariant fileName(currentJob.strInputPath.c_str());
            document = documents.Open(&fileName, &vFalse, &vFalse, &vFalse, &vOpt, &vOpt, &vFalse, &vOpt, &vOpt,
                                      &vOpt, &vOpt, &vOpt);
        }
        if (IsStoped()) {
            document.Close(&vFalse, &vFalse, &vFalse);
            app.Quit(&vOpt, &vOpt, &vOpt);
            return FALSE;
        }
        document.PrintOut(&vFalse, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt,
                          &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt);
        document.Close(&vFalse, &vFalse, &vFalse);
        app.Quit(&vOpt, &vOpt, &vOpt);
        return TRUE;
    } catch (...) {
        ConsumeOfficeException([](OfficeFault fault, LPCWSTR description) {
            if (fault == OfficeFault::Dispatch) FRAME_LOG(L"ConvertWordFile,Exception:%s.\n", description);
        });
    }
    return FALSE;
}

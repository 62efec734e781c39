// The Word route: Word opens the document and prints it in the foreground on
// its active printer, the system default that the road has made NivoPrinter.
#include "automation/OfficeFaults.h"
#include "automation/Word2000.h"
#include "docconv/DocToPic.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

BOOL CDocToPic::ConvertWordFile() {
    // Held outside the guard, so that after a failed call Word is left as on
    // success: the document closed unsaved, Word told to quit. Each flag is
    // cleared as its step is sent, so no step goes twice.
    COleVariant vFalse(0L, VT_I2);
    COleVariant vOpt = OmittedVariant();
    Word2000::Application app;
    Word2000::Documents documents;
    Word2000::Document document;
    bool closePending = false, quitPending = false;
    try {
        if (!IsWordInstalled()) return FALSE;
        if (!app.CreateDispatch(L"Word.Application")) return FALSE;
        quitPending = true;
        if (IsStoped()) {
            quitPending = false;
            app.Quit(&vOpt, &vOpt, &vOpt);
            return FALSE;
        }
        app.SetVisible(false);
        documents = app.GetDocuments();
        {
            COleVariant fileName(currentJob.strInputPath.c_str());
            document = documents.Open(&fileName, &vFalse, &vFalse, &vFalse, &vOpt, &vOpt, &vFalse, &vOpt, &vOpt,
                                      &vOpt, &vOpt, &vOpt);
        }
        closePending = !document.IsNull();
        if (IsStoped()) {
            closePending = false;
            document.Close(&vFalse, &vFalse, &vFalse);
            quitPending = false;
            app.Quit(&vOpt, &vOpt, &vOpt);
            return FALSE;
        }
        document.PrintOut(&vFalse, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt,
                          &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt);
        closePending = false;
        document.Close(&vFalse, &vFalse, &vFalse);
        quitPending = false;
        app.Quit(&vOpt, &vOpt, &vOpt);
        return TRUE;
    } catch (...) {
        ConsumeOfficeException([](OfficeFault fault, LPCWSTR description) {
            if (fault == OfficeFault::Dispatch) FRAME_LOG(L"ConvertWordFile,Exception:%s.\n", description);
        });
        CloseThenQuitAfterFailure(
            closePending, [&] { document.Close(&vFalse, &vFalse, &vFalse); }, quitPending,
            [&] { app.Quit(&vOpt, &vOpt, &vOpt); });
    }
    return FALSE;
}

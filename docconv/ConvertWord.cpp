// The Word route: Word opens the document and prints it in the foreground on
// its active printer, the system default that the road has made NivoPrinter.
#include "automation/OfficeFaults.h"
#include "automation/Word2000.h"
#include "docconv/DocToPic.h"
#include "docconv/OfficePrintSteps.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

BOOL CDocToPic::ConvertWordFile() {
    // Held outside the guard, so that after a failed call Word is left as on
    // success: the document closed unsaved, Word told to quit.
    COleVariant vFalse(0L, VT_I2);
    COleVariant vOpt = OmittedVariant();
    COleVariant vDoNotSave(Word2000::wdDoNotSaveChanges, VT_I4);
    Word2000::Application app;
    Word2000::Documents documents;
    Word2000::Document document;
    OfficePrintSteps steps;
    auto close = [&] { document.Close(&vFalse, &vFalse, &vFalse); };
    // Omitted, SaveChanges lets Word ask about a document that is still open.
    auto quit = [&] { app.Quit(steps.closeRaised ? &vDoNotSave : &vOpt, &vOpt, &vOpt); };
    try {
        if (!IsWordInstalled()) return FALSE;
        if (!app.CreateDispatch(L"Word.Application")) return FALSE;
        steps.quitPending = true;
        if (IsStoped()) {
            steps.Quit(quit);
            return FALSE;
        }
        app.SetVisible(false);
        documents = app.GetDocuments();
        {
            COleVariant fileName(currentJob.strInputPath.c_str());
            document = documents.Open(&fileName, &vFalse, &vFalse, &vFalse, &vOpt, &vOpt, &vFalse, &vOpt, &vOpt,
                                      &vOpt, &vOpt, &vOpt);
        }
        steps.closePending = !document.IsNull();
        if (IsStoped()) {
            steps.Close(close);
            steps.Quit(quit);
            return FALSE;
        }
        document.PrintOut(&vFalse, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt,
                          &vOpt, &vOpt, &vOpt, &vOpt, &vOpt, &vOpt);
        steps.printed = true;
        steps.Close(close);
        steps.Quit(quit);
        return TRUE;
    } catch (...) {
        ConsumeOfficeException([](OfficeFault fault, LPCWSTR description) {
            if (fault == OfficeFault::Dispatch) FRAME_LOG(L"ConvertWordFile,Exception:%s.\n", description);
        });
    }
    return steps.FinishAfterFailure(close, quit);
}

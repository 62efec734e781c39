// Office saves a document as a web page or web archive through its automation
// server, on the conversion thread's apartment. Any exception ends the
// operation with 0, and Office is then left as on success: Word and Excel
// close the document unsaved and quit, PowerPoint closes the presentation it
// opened and quits only when no presentation remains open. An invisible
// program left alive would hold the user's file, one more for every retry.
// The wrappers release what was held.
#include <cwchar>

#include "automation/Excel2000.h"
#include "automation/OfficeFaults.h"
#include "automation/PowerPoint2000.h"
#include "automation/Word2000.h"
#include "webconv/DocToWeb.h"

namespace {

// Runs operation; after an exception, afterFailure (the clean-up steps that
// Office is owed), and the result is 0.
template <class Operation, class AfterFailure>
LONG Guarded(Operation&& operation, AfterFailure&& afterFailure) {
    try {
        return operation();
    } catch (...) {
        ConsumeOfficeException([](OfficeFault, LPCWSTR) {});  // the web drivers log nothing
        afterFailure();
    }
    return 0;
}

// A path whose last "." begins ".mht", in any case, asks for a web archive.
bool IsWebArchivePath(LPCWSTR path) {
    const wchar_t* dot = wcsrchr(path, L'.');
    return dot && _wcsicmp(dot, L".mht") == 0;
}

COleVariant False() { return COleVariant(0, VT_I2); }
COleVariant True() { return COleVariant(1, VT_I2); }

// PowerPoint may be serving other presentations: it stays for them.
void QuitPowerPointIfNothingIsOpen(const PowerPoint2000::Application& app,
                                   const PowerPoint2000::Presentations& presentations) {
    if (presentations.GetCount() == 0) app.Quit();
}

}  // namespace

// In each driver a flag is set once its object waits for its step (a close,
// a quit) and cleared as the success path sends that step itself, so that
// after a failure no step goes twice.
LONG CDocToWeb::ConvertPPTToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    PowerPoint2000::Application app;
    PowerPoint2000::Presentations presentations;
    PowerPoint2000::Presentation presentation;
    bool closePending = false, quitPending = false;
    return Guarded(
        [&]() -> LONG {
            if (!app.CreateDispatch(L"PowerPoint.Application")) return 0;
            presentations = app.GetPresentations();
            quitPending = true;
            presentation = presentations.Open(inputPath, 1, 0, 0);
            closePending = !presentation.IsNull();
            long format =
                IsWebArchivePath(outputPath) ? PowerPoint2000::ppSaveAsWebArchive : PowerPoint2000::ppSaveAsHTML;
            presentation.SaveAs(outputPath, format, 0);
            closePending = false;
            presentation.Close();
            quitPending = false;
            QuitPowerPointIfNothingIsOpen(app, presentations);
            return 1;
        },
        [&] {
            CloseThenQuitAfterFailure(
                closePending, [&] { presentation.Close(); }, quitPending,
                [&] { QuitPowerPointIfNothingIsOpen(app, presentations); });
        });
}

LONG CDocToWeb::ConvertWordToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    Word2000::Application app;
    Word2000::Documents documents;
    Word2000::Document document;
    bool closePending = false, quitPending = false;
    auto closeUnsaved = [&] {
        COleVariant saveChanges = False(), originalFormat = False(), routeDocument = False();
        document.Close(&saveChanges, &originalFormat, &routeDocument);
    };
    return Guarded(
        [&]() -> LONG {
            if (!app.CreateDispatch(L"Word.Application")) return 0;
            quitPending = true;
            app.SetVisible(false);
            documents = app.GetDocuments();

            // Word takes every argument by reference: each has its own storage.
            COleVariant fileName(inputPath), confirmConversions = False(), readOnly = False(),
                addToRecentFiles = False(), passwordDocument = OmittedVariant(), passwordTemplate = OmittedVariant(),
                revert = False(), writePasswordDocument = OmittedVariant(), writePasswordTemplate = OmittedVariant(),
                format = OmittedVariant(), encoding = OmittedVariant(), visible = OmittedVariant();
            document = documents.Open(&fileName, &confirmConversions, &readOnly, &addToRecentFiles, &passwordDocument,
                                      &passwordTemplate, &revert, &writePasswordDocument, &writePasswordTemplate,
                                      &format, &encoding, &visible);
            closePending = !document.IsNull();

            COleVariant saveName(outputPath), fileFormat(Word2000::wdFormatHTML, VT_I4), lockComments = False(),
                password(L""), addPageToRecentFiles = True(), writePassword(L""), readOnlyRecommended = False(),
                embedTrueTypeFonts = False(), saveNativePictureFormat = False(), saveFormsData = False(),
                saveAsAOCELetter = False();
            document.SaveAs(&saveName, &fileFormat, &lockComments, &password, &addPageToRecentFiles, &writePassword,
                            &readOnlyRecommended, &embedTrueTypeFonts, &saveNativePictureFormat, &saveFormsData,
                            &saveAsAOCELetter);

            closePending = false;
            closeUnsaved();

            COleVariant quitSaveChanges = OmittedVariant(), quitOriginalFormat = OmittedVariant(),
                        quitRouteDocument = OmittedVariant();
            quitPending = false;
            app.Quit(&quitSaveChanges, &quitOriginalFormat, &quitRouteDocument);
            return 1;
        },
        [&] {
            CloseThenQuitAfterFailure(
                closePending, closeUnsaved, quitPending,
                [&] {
                    // A document whose Close raised may still be open: Word
                    // is told not to save it (wdDoNotSaveChanges), so that
                    // it asks nobody.
                    COleVariant saveChanges = False(), originalFormat = OmittedVariant(),
                                routeDocument = OmittedVariant();
                    app.Quit(&saveChanges, &originalFormat, &routeDocument);
                });
        });
}

LONG CDocToWeb::ConvertExcelToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    Excel2000::Application app;
    Excel2000::Workbooks workbooks;
    Excel2000::Workbook workbook;
    bool closePending = false, quitPending = false;
    auto closeUnsaved = [&] { workbook.Close(False(), COleVariant(inputPath), False()); };
    return Guarded(
        [&]() -> LONG {
            if (!app.CreateDispatch(L"Excel.Application")) return 0;
            quitPending = true;
            app.SetVisible(false);
            app.SetUserControl(true);
            workbooks = app.GetWorkbooks();
            const COleVariant omitted = OmittedVariant();
            workbook = workbooks.Open(inputPath, omitted, omitted, omitted, omitted, omitted, omitted, omitted,
                                      omitted, omitted, omitted, omitted, omitted);
            closePending = !workbook.IsNull();
            workbook.SaveAs(COleVariant(outputPath), COleVariant(Excel2000::xlHtml, VT_I4), omitted, omitted,
                            omitted, omitted, 0, omitted, omitted, omitted, omitted);
            closePending = false;
            closeUnsaved();
            quitPending = false;
            app.Quit();
            return 1;
        },
        [&] {
            CloseThenQuitAfterFailure(closePending, closeUnsaved, quitPending, [&] { app.Quit(); });
        });
}

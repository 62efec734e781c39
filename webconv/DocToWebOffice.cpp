// Office saves a document as a web page or web archive through its automation
// server, on the conversion thread's apartment. Any exception ends the
// operation with 0 and no further Office call: the document is not closed and
// the application not told to quit; the wrappers release what was held.
#include <cwchar>

#include "automation/Excel2000.h"
#include "automation/OfficeFaults.h"
#include "automation/PowerPoint2000.h"
#include "automation/Word2000.h"
#include "webconv/DocToWeb.h"

namespace {

template <class Operation>
LONG Guarded(Operation&& operation) {
    try {
        return operation();
    } catch (...) {
        ConsumeOfficeException([](OfficeFault, LPCWSTR) {});  // the web drivers log nothing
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

}  // namespace

LONG CDocToWeb::ConvertPPTToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    return Guarded([&]() -> LONG {
        PowerPoint2000::Application app;
        if (!app.CreateDispatch(L"PowerPoint.Application")) return 0;
        PowerPoint2000::Presentations presentations = app.GetPresentations();
        PowerPoint2000::Presentation presentation = presentations.Open(inputPath, 1, 0, 0);
        long format = IsWebArchivePath(outputPath) ? PowerPoint2000::ppSaveAsWebArchive : PowerPoint2000::ppSaveAsHTML;
        presentation.SaveAs(outputPath, format, 0);
        presentation.Close();
        // PowerPoint may be serving other presentations: it stays for them.
        if (presentations.GetCount() == 0) app.Quit();
        return 1;
    });
}

LONG CDocToWeb::ConvertWordToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    return Guarded([&]() -> LONG {
        Word2000::Application app;
        if (!app.CreateDispatch(L"Word.Application")) return 0;
        app.SetVisible(false);
        Word2000::Documents documents = app.GetDocuments();

        // Word takes every argument by reference: each has its own storage.
        COleVariant fileName(inputPath), confirmConversions = False(), readOnly = False(),
            addToRecentFiles = False(), passwordDocument = OmittedVariant(), passwordTemplate = OmittedVariant(),
            revert = False(), writePasswordDocument = OmittedVariant(), writePasswordTemplate = OmittedVariant(),
            format = OmittedVariant(), encoding = OmittedVariant(), visible = OmittedVariant();
        Word2000::Document document =
            documents.Open(&fileName, &confirmConversions, &readOnly, &addToRecentFiles, &passwordDocument,
                           &passwordTemplate, &revert, &writePasswordDocument, &writePasswordTemplate, &format,
                           &encoding, &visible);

        COleVariant saveName(outputPath), fileFormat(Word2000::wdFormatHTML, VT_I4), lockComments = False(),
            password(L""), addPageToRecentFiles = True(), writePassword(L""), readOnlyRecommended = False(),
            embedTrueTypeFonts = False(), saveNativePictureFormat = False(), saveFormsData = False(),
            saveAsAOCELetter = False();
        document.SaveAs(&saveName, &fileFormat, &lockComments, &password, &addPageToRecentFiles, &writePassword,
                        &readOnlyRecommended, &embedTrueTypeFonts, &saveNativePictureFormat, &saveFormsData,
                        &saveAsAOCELetter);

        COleVariant saveChanges = False(), originalFormat = False(), routeDocument = False();
        document.Close(&saveChanges, &originalFormat, &routeDocument);

        COleVariant quitSaveChanges = OmittedVariant(), quitOriginalFormat = OmittedVariant(),
                    quitRouteDocument = OmittedVariant();
        app.Quit(&quitSaveChanges, &quitOriginalFormat, &quitRouteDocument);
        return 1;
    });
}

LONG CDocToWeb::ConvertExcelToWeb(LPCWSTR inputPath, LPCWSTR outputPath) {
    return Guarded([&]() -> LONG {
        Excel2000::Application app;
        if (!app.CreateDispatch(L"Excel.Application")) return 0;
        app.SetVisible(false);
        app.SetUserControl(true);
        Excel2000::Workbooks workbooks = app.GetWorkbooks();
        const COleVariant omitted = OmittedVariant();
        Excel2000::Workbook workbook = workbooks.Open(inputPath, omitted, omitted, omitted, omitted, omitted, omitted,
                                                      omitted, omitted, omitted, omitted, omitted, omitted);
        workbook.SaveAs(COleVariant(outputPath), COleVariant(Excel2000::xlHtml, VT_I4), omitted, omitted, omitted,
                        omitted, 0, omitted, omitted, omitted, omitted);
        workbook.Close(False(), COleVariant(inputPath), False());
        app.Quit();
        return 1;
    });
}

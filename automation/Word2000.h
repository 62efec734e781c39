// Word's objects (the 2000 type library). Word's methods take every argument
// by reference: each VARIANT* is passed as VT_BYREF|VT_VARIANT and must stay
// alive for the call.
#pragma once
#include "automation/DispatchObject.h"

namespace Word2000 {

const long wdFormatHTML = 8;
const long wdDoNotSaveChanges = 0;

class Document : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    // All eighteen pointers have to be given. For an argument to leave out, point to a VARIANT of
    // type VT_ERROR holding DISP_E_PARAMNOTFOUND; one such VARIANT can serve several parameters.
    void PrintOut(VARIANT* background, VARIANT* append, VARIANT* range, VARIANT* outputFileName, VARIANT* from,
                  VARIANT* to, VARIANT* item, VARIANT* copies, VARIANT* pages, VARIANT* pageType,
                  VARIANT* printToFile, VARIANT* collate, VARIANT* activePrinterMacGX, VARIANT* manualDuplexPrint,
                  VARIANT* printZoomColumn, VARIANT* printZoomRow, VARIANT* printZoomPaperWidth,
                  VARIANT* printZoomPaperHeight) const {
        // The list has to keep the order of Word's own parameters, as nothing but position tells
        // them apart. With background true, Word can return before printing is done, so pass false
        // if the document is closed right afterwards.
        Call(0x1BC, {DispArg::Ref(background), DispArg::Ref(append), DispArg::Ref(range),
                     DispArg::Ref(outputFileName), DispArg::Ref(from), DispArg::Ref(to), DispArg::Ref(item),
                     DispArg::Ref(copies), DispArg::Ref(pages), DispArg::Ref(pageType), DispArg::Ref(printToFile),
                     DispArg::Ref(collate), DispArg::Ref(activePrinterMacGX), DispArg::Ref(manualDuplexPrint),
                     DispArg::Ref(printZoomColumn), DispArg::Ref(printZoomRow), DispArg::Ref(printZoomPaperWidth),
                     DispArg::Ref(printZoomPaperHeight)});
    }
    void SaveAs(VARIANT* fileName, VARIANT* fileFormat, VARIANT* lockComments, VARIANT* password,
                VARIANT* addToRecentFiles, VARIANT* writePassword, VARIANT* readOnlyRecommended,
                VARIANT* embedTrueTypeFonts, VARIANT* saveNativePictureFormat, VARIANT* saveFormsData,
                VARIANT* saveAsAOCELetter) const {
        // fileFormat points to a VARIANT holding the number, for example a VT_I4 of wdFormatHTML
        // (8). The document stays open under its new name and format, so a later Close acts on the
        // saved copy.
        Call(0x66, {DispArg::Ref(fileName), DispArg::Ref(fileFormat), DispArg::Ref(lockComments),
                    DispArg::Ref(password), DispArg::Ref(addToRecentFiles), DispArg::Ref(writePassword),
                    DispArg::Ref(readOnlyRecommended), DispArg::Ref(embedTrueTypeFonts),
                    DispArg::Ref(saveNativePictureFormat), DispArg::Ref(saveFormsData),
                    DispArg::Ref(saveAsAOCELetter)});
    }
    void Close(VARIANT* saveChanges, VARIANT* originalFormat, VARIANT* routeDocument) const {
        // The ID 0x451 is also that of Application::Quit; the object it is called on decides
        // whether one document or all of Word closes.
        Call(0x451, {DispArg::Ref(saveChanges), DispArg::Ref(originalFormat), DispArg::Ref(routeDocument)});
    }
};

class Documents : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Document Open(VARIANT* fileName, VARIANT* confirmConversions, VARIANT* readOnly, VARIANT* addToRecentFiles,
                  VARIANT* passwordDocument, VARIANT* passwordTemplate, VARIANT* revert,
                  VARIANT* writePasswordDocument, VARIANT* writePasswordTemplate, VARIANT* format,
                  VARIANT* encoding, VARIANT* visible) const {
        return CallChild<Document>(0xF, {DispArg::Ref(fileName), DispArg::Ref(confirmConversions),
                                         DispArg::Ref(readOnly), DispArg::Ref(addToRecentFiles),
                                         DispArg::Ref(passwordDocument), DispArg::Ref(passwordTemplate),
                                         DispArg::Ref(revert), DispArg::Ref(writePasswordDocument),
                                         DispArg::Ref(writePasswordTemplate), DispArg::Ref(format),
                                         DispArg::Ref(encoding), DispArg::Ref(visible)});
    }
};

class Application : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    void SetVisible(bool visible) const { Put(0x17, DispArg::Bool(visible)); }
    Documents GetDocuments() const { return GetChild<Documents>(0x6); }
    void Quit(VARIANT* saveChanges, VARIANT* originalFormat, VARIANT* routeDocument) const {
        Call(0x451, {DispArg::Ref(saveChanges), DispArg::Ref(originalFormat), DispArg::Ref(routeDocument)});
    }
};

}  // namespace Word2000

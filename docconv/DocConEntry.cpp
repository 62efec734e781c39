// The converter's face to the module's root, over the object and its engine.
#include "docconv/DocConEntry.h"

#include "docconv/DocCon.h"
#include "docconv/DocToPic.h"

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE DocConCreateInstance(IUnknown* outer, IUnknown* host,
                                                                            HRESULT* phr) {
    return CDocCon::CreateInstance(outer, host, phr);
}

void DocConStopEngine() {
    CDocToPic* engine = CDocToPic::GetInstance();
    engine->StopThreads();
    engine->ClearAll();
}

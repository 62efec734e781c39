// The controller's face to the module's root, over the controller object.
#include "slideshow/PPtControlEntry.h"

#include "slideshow/PPtControlImpl.h"

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE PPtControlCreateInstance(IUnknown* outer, IUnknown* host,
                                                                                HRESULT* phr) {
    return PPtControlImpl::CreateInstance(outer, host, phr);
}

// What the module's root takes of the slide-show controller: the creator of
// the class table's "PPtControl" row.
#pragma once
#include "frame/FrameSdk.h"

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE PPtControlCreateInstance(IUnknown* outer, IUnknown* host,
                                                                                HRESULT* phr);

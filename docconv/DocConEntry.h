// What the module's root takes of the converter: the creator of the class
// table's "DocCon" row, and the engine's stop when the host asks to unload.
#pragma once
#include "frame/FrameSdk.h"

FRAMEWORKSDK::INonDelegatingUnknown* STDMETHODCALLTYPE DocConCreateInstance(IUnknown* outer, IUnknown* host,
                                                                            HRESULT* phr);
// Stops the engine's threads and empties its queue and state table; the next
// request starts it again.
void DocConStopEngine();

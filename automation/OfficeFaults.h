// The one catch sequence around a driver's use of Office. A failed automation
// call arrives as one of the class library's exceptions, which is deleted
// here; whatever else a call lets through ends the same way. Each driver says
// what it logs for each kind.
#pragma once
#include <windows.h>

#include "classlib/AfxException.h"

enum class OfficeFault {
    Dispatch,  // the server raised an exception and described it
    Library,   // any other class-library exception
    Unknown,   // anything else
};

// Only from inside a catch (...) handler: takes the exception in hand and
// calls log(kind, description) before deleting it; the description is the
// server's text for Dispatch, NULL otherwise.
template <typename Log>
void ConsumeOfficeException(Log&& log) {
    try {
        throw;
    } catch (COleDispatchException* e) {
        log(OfficeFault::Dispatch, e->m_strDescription.c_str());
        e->Delete();
    } catch (CException* e) {
        log(OfficeFault::Library, static_cast<LPCWSTR>(nullptr));
        e->Delete();
    } catch (...) {
        log(OfficeFault::Unknown, static_cast<LPCWSTR>(nullptr));
    }
}

// One clean-up step after a failure (a Close, a Quit): what it raises is
// taken in hand and dropped without a line, so the next step still runs.
template <typename Step>
void RunOfficeCleanupStep(Step&& step) {
    try {
        step();
    } catch (...) {
        ConsumeOfficeException([](OfficeFault, LPCWSTR) {});
    }
}

// After a failed call: the close when a document waits for it, then the quit
// when the application does, each step on its own, so that a Close that
// raises still lets the Quit go. A driver clears a flag as it sends that
// step itself, so that no step goes twice.
template <typename Close, typename Quit>
void CloseThenQuitAfterFailure(bool closePending, Close&& close, bool quitPending, Quit&& quit) {
    if (closePending) RunOfficeCleanupStep(close);
    if (quitPending) RunOfficeCleanupStep(quit);
}

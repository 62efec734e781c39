// The ending of the Word and Excel print routes: the document's Close and the
// application's Quit, each sent once, also after a failure, and what the
// route answers the road then.
#pragma once
#include <windows.h>

#include "automation/OfficeFaults.h"

struct OfficePrintSteps {
    bool closePending = false;  // the document is open and not yet closed
    bool quitPending = false;   // the application runs and was not yet told to quit
    // A Close raised: the document may still be open, unsaved, and a Quit
    // that lets the application ask about it would leave a hidden program
    // waiting on a prompt that nobody sees.
    bool closeRaised = false;
    // PrintOut returned: the document has gone to the printer, so printing
    // it again through the shell would make a second print of the job.
    bool printed = false;

    // Each flag is cleared before its step is sent, so no step goes twice.
    template <typename Step>
    void Close(Step&& close) {
        closePending = false;
        closeRaised = true;
        close();
        closeRaised = false;
    }
    template <typename Step>
    void Quit(Step&& quit) {
        quitPending = false;
        quit();
    }

    // Only after the route's guard has taken a failure in hand: the steps
    // still owed, each on its own so that one that raises lets the next go.
    // The document counts as handed over once PrintOut has returned.
    template <typename CloseStep, typename QuitStep>
    BOOL FinishAfterFailure(CloseStep&& close, QuitStep&& quit) {
        CloseThenQuitAfterFailure(closePending, [&] { Close(close); }, quitPending, [&] { Quit(quit); });
        return printed ? TRUE : FALSE;
    }
};

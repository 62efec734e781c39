// A wait on one handle that serves the messages other threads send to the
// waiting thread.
#pragma once
#include <windows.h>

// Waits up to timeoutMs (INFINITE for no bound) for handle. Meanwhile it runs
// the window procedures of messages sent to this thread's windows, so that a
// thread being waited for, which sends to them, can go on: the slide show's
// window search asks every window, the host's included, for its title, and a
// host's handler may send to the thread that stops the engine. Nothing
// posted is taken. WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED as the wait gives it.
DWORD WaitServingSentMessages(HANDLE handle, DWORD timeoutMs = INFINITE);

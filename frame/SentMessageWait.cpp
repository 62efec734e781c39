// The message-serving wait of the threads that wait for a thread which may
// send to them: the slide-show controller's and the engine's stops.
#include "frame/SentMessageWait.h"

DWORD WaitServingSentMessages(HANDLE handle, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            // Unsigned difference: the wrap of the counter does no harm.
            const DWORD elapsed = GetTickCount() - start;
            left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        }
        const DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1) return woken;
        // Peeking dispatches the sent messages; PM_NOREMOVE with only sent
        // messages asked for leaves the posted ones to the thread's own loop.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

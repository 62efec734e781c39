// One-time initialisation for the static runtime, without the thread
// runtime's per-thread records.
//
// The unwinder registers the module's frame tables at load, and the C++
// runtime initialises its own state on first use, each through pthread_once.
// The thread runtime's pthread_once makes a per-thread record (a duplicated
// thread handle and an event) for the calling thread, and frees it only when
// that thread ends while the module is still loaded. The thread that loads
// the module is the host's, and usually outlives the module: every load would
// leave a thread handle and an event behind. The module is linked with
// --wrap=pthread_once, so every such call made outside the thread runtime
// itself comes here instead.
#include <windows.h>

// pthread_once_t is a long that starts at 0.
extern "C" int __wrap_pthread_once(volatile LONG* once, void (*init)(void)) {
    enum { kNotRun = 0, kDone = 1, kRunning = 2 };
    if (!once || !init) return ERROR_INVALID_PARAMETER;
    if (*once == kDone) return 0;
    if (InterlockedCompareExchange(once, kRunning, kNotRun) == kNotRun) {
        init();
        InterlockedExchange(once, kDone);
        return 0;
    }
    // Another thread runs the initialisation; the callers only ever wait a
    // moment for it.
    while (*once != kDone) Sleep(0);
    return 0;
}

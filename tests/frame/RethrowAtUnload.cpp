// A small DLL built with the module's link options and runtime, holding one
// static object whose destructor does what the module's Office error paths
// do: throws, catches, rethrows from the handler (`throw;`) and catches again.
// It runs while the DLL unloads, after DllMain's detach. Its
// constructor does the same at the load, so that, as in the module, the
// loading thread has exception records of the runtime before the unload.
#include <windows.h>

#include <stdexcept>

namespace {

void ThrowCatchRethrowCatch() {
    try {
        try {
            throw std::runtime_error("an Office call failed");
        } catch (const std::exception&) {
            throw;
        }
    } catch (const std::exception&) {
    }
}

struct RethrowsWhenDestroyed {
    RethrowsWhenDestroyed() { ThrowCatchRethrowCatch(); }
    ~RethrowsWhenDestroyed() { ThrowCatchRethrowCatch(); }
};

RethrowsWhenDestroyed g_rethrows;

}  // namespace

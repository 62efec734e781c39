// A host process for one case of the module's runtime as a guest: it loads
// what the case names around the module, makes the module throw and catch
// through a host call, unloads, and exits 0 once every call came back as it
// should (1 otherwise). A terminate inside a module ends it with another code.
//   guest_host shared-first   the toolchain's shared unwinder DLL, then the module
//   guest_host shared-later   the module, then the shared unwinder DLL
// (each loads the module twice, the shared DLL staying)
//   guest_host rethrow-dll    the test DLL whose static destructor rethrows
#include <windows.h>

#include <stdio.h>

#include <string>

#include "DocConFixture.h"
#include "ModuleThrow.h"

using namespace testhost;

namespace {

// The shared unwinder DLL copied beside this program at build time; it finds
// the thread runtime DLL it imports there too.
const wchar_t kSharedUnwinder[] = L"libgcc_s_dw2-1.dll";

void Say(const char* step) {
    printf("%s\n", step);
    fflush(stdout);
}

HMODULE LoadShared() {
    HMODULE shared = LoadLibraryW((ProgramDir() + kSharedUnwinder).c_str());
    Say(shared ? "loaded the shared unwinder DLL" : "the shared unwinder DLL did not load");
    return shared;
}

// One refused job: the module throws and catches inside StartConvert.
bool ThrowInModule(LoadedModule& module) {
    IDocCon* docCon = nullptr;
    if (FAILED(module.Create(kCLSID_DocCon, IID_IDocCon, nullptr, reinterpret_cast<void**>(&docCon)))) {
        Say("no converter object");
        return false;
    }
    EventNotify done;
    Say("asking for a job the module cannot copy the folder for");
    HRESULT hr = StartWithFailingAllocation(docCon, &done.notify);
    docCon->Release();
    printf("StartConvert answered 0x%08lx\n", static_cast<unsigned long>(hr));
    return hr == E_OUTOFMEMORY;
}

// Two rounds of load, throw and unload: with the shared DLL loaded after the
// module, the second round finds it in the process already.
int SharedUnwinderAround(bool sharedFirst) {
    HMODULE shared = sharedFirst ? LoadShared() : nullptr;
    if (sharedFirst && !shared) return 1;
    bool refused = true;
    for (int round = 0; round < 2 && refused; ++round) {
        LoadedModule module;
        if (!module.Load()) {
            Say("the module did not load");
            refused = false;
            break;
        }
        if (!shared && !(shared = LoadShared())) return 1;
        refused = ThrowInModule(module);
        module.Unload();
        Say("module unloaded");
    }
    FreeLibrary(shared);
    return refused ? 0 : 1;
}

int RethrowAtUnload() {
    HMODULE dll = LoadLibraryW((ProgramDir() + L"rethrow_at_unload.dll").c_str());
    if (!dll) {
        Say("the test DLL did not load");
        return 1;
    }
    Say("unloading the test DLL");
    FreeLibrary(dll);
    Say("test DLL unloaded");
    return GetModuleHandleW(L"rethrow_at_unload.dll") ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring which = argc > 1 ? argv[1] : L"";
    if (which == L"shared-first") return SharedUnwinderAround(true);
    if (which == L"shared-later") return SharedUnwinderAround(false);
    if (which == L"rethrow-dll") return RethrowAtUnload();
    Say("usage: guest_host shared-first|shared-later|rethrow-dll");
    return 2;
}

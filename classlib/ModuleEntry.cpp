// The entry point of a DLL that carries the product's static runtime (the
// module is linked with -e for it), around the C runtime's own.
//
// Frame tables. The toolchain's start-up object registers the module's frame
// tables with an unwinder when the module loads: with the shared unwinder DLL
// of the toolchain when the host process already holds one (it looks for it
// by name), else with the unwinder linked into the module. The module's throws
// are unwound by the unwinder linked into it, which would then know no frame
// of the module's own code: its first exception, however well caught, would
// end the host. So, first of the module's constructors, the module asks its own
// unwinder for one of its frames and, when none is known, registers its whole
// frame table with it; it takes the table back at the detach.
//
// The runtime's detach. The C runtime runs the module's static destructors
// after DllMain's DLL_PROCESS_DETACH; a destructor that catches and rethrows
// needs its thread's exception records. So what the runtime keeps for the
// threads (classlib/RuntimeOnce.cpp) is freed here, once the C runtime's entry
// point has returned from its detach, static destructors and all.
#include <windows.h>

#include "classlib/RuntimeOnce.h"

extern "C" {
BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
extern IMAGE_DOS_HEADER __ImageBase;
// The unwinder's registry of frame tables (libgcc's unwind-dw2-fde).
struct UnwindBases {
    void* tbase;
    void* dbase;
    void* func;
};
const void* _Unwind_Find_FDE(void* pc, UnwindBases* bases);
void __register_frame_info(const void* table, void* object);
void* __deregister_frame_info(const void* table);
}

namespace {

// A mark inside the module's frame table, as the start-up object keeps one at
// its start: the image section that holds it is the whole table, from the
// first object's frames to the start-up objects' closing zero.
__attribute__((used, section(".eh_frame"), aligned(4))) const char g_frameMark[0] = {};

// The unwinder's record of a registered table: six words in this toolchain's
// unwinder, given room to spare.
void* g_frameRecord[16];
// The table the module registered itself, or NULL.
const BYTE* g_ownTable = nullptr;

const BYTE* SectionHolding(const void* address) {
    auto* base = reinterpret_cast<const BYTE*>(&__ImageBase);
    auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        const BYTE* start = base + section->VirtualAddress;
        if (address >= start && address < start + section->Misc.VirtualSize) return start;
    }
    return nullptr;
}

// Right after the start-up object's registration, before any other
// constructor of the module can throw.
__attribute__((constructor(101))) void KeepOwnFrameTable() {
    UnwindBases bases;
    if (_Unwind_Find_FDE(reinterpret_cast<void*>(&KeepOwnFrameTable), &bases)) return;
    const BYTE* table = SectionHolding(g_frameMark);
    if (!table) return;
    __register_frame_info(table, g_frameRecord);
    g_ownTable = table;
}

void ForgetOwnFrameTable() {
    if (!g_ownTable) return;
    __deregister_frame_info(g_ownTable);
    g_ownTable = nullptr;
}

}  // namespace

extern "C" BOOL WINAPI ModuleEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
    BOOL ok = DllMainCRTStartup(instance, reason, reserved);
    if (reason == DLL_THREAD_DETACH) RuntimeThreadDetach();
    // A refused attach has been detached by the C runtime's entry point.
    if (reason == DLL_PROCESS_DETACH || (reason == DLL_PROCESS_ATTACH && !ok)) {
        bool processEnding = reserved != nullptr;
        RuntimeProcessDetach(processEnding);
        // When the process ends, the other threads were stopped wherever
        // they were, perhaps inside the unwinder's lock.
        if (!processEnding) ForgetOwnFrameTable();
    }
    return ok;
}

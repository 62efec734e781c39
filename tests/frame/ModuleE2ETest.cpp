// The built module as a host sees it: its PE file, NivoDll and the four
// callbacks, the log binding through creation, unload and reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestHost.h"
#include "docconv/IDocCon.h"
#include "slideshow/PPtControl.h"

using testhost::LoadedModule;
using testhost::TestHost;

namespace {

// Reading the table through a separate layout checks the bytes a host would see, whatever
// FrameClassEntry calls its fields. The tests take the DLL first as a file on disk, then load it
// and work through the callbacks NivoDll hands out: a creation call binds the log of the host it
// is given, and pfnCanUnloadNow tells whether objects still live.
struct ClassRow {  // the host's view of one 16-byte class-table row
    LPCWSTR name;
    const CLSID* clsid;
    DWORD reserved;
    void* creator;
};
// Three 4-byte pointers and a DWORD make 16 only in a 32-bit build; with 8-byte pointers the row
// would take 32 bytes and compiling stops here.
static_assert(sizeof(ClassRow) == 16, "row layout");

const CLSID kDocCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};
const CLSID kPPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
// {0F6A77B3-8C2E-4D0B-9E61-3A1C5D7E9F03}: no object offers it.
const IID kIID_Nobody = {0x0F6A77B3, 0x8C2E, 0x4D0B, {0x9E, 0x61, 0x3A, 0x1C, 0x5D, 0x7E, 0x9F, 0x03}};
// Placed in outputs beforehand, so that an untouched slot can be told from one set to null. It is
// only compared, not dereferenced.
void* const kPoison = reinterpret_cast<void*>(0xdeadbeef);

// --- the PE file --------------------------------------------------------------

class PeFile {
public:
    // Binary mode keeps line-end translation from shifting the offsets. A file that cannot be
    // opened leaves bytes empty, so Nt() returns null and the test stops there.
    explicit PeFile(const std::wstring& path) {
        std::ifstream in(testhost::Narrow(path), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    template <typename T>
    const T* At(size_t offset) const {
        // The whole T must fit in the file, so a structure cut off by the end gives null. Offset
        // returns bytes.size() for an address in no section, which also becomes null here.
        return offset + sizeof(T) <= bytes.size() ? reinterpret_cast<const T*>(&bytes[offset]) : nullptr;
    }
    const IMAGE_NT_HEADERS32* Nt() const {
        auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
        auto* nt = At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
        return nt && nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
    }
    // File offset of a relative virtual address, through the section table.
    size_t Offset(DWORD rva) const {
        // Call this only after Nt() has returned a header, as the test asserts first. The section
        // headers follow the optional header, whose size comes from the file header.
        const IMAGE_NT_HEADERS32* nt = Nt();
        auto* sec = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const BYTE*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            // Either size can be the larger: raw data is padded to the file alignment, while
            // zero-filled data takes room in memory only. With a section at address 0x1000 and its
            // raw data at 0x400, address 0x1234 gives file offset 0x634.
            DWORD size = std::max(sec[i].Misc.VirtualSize, sec[i].SizeOfRawData);
            if (rva >= sec[i].VirtualAddress && rva < sec[i].VirtualAddress + size)
                return rva - sec[i].VirtualAddress + sec[i].PointerToRawData;
        }
        return bytes.size();
    }
    std::string String(DWORD rva) const {
        size_t at = Offset(rva);
        std::string s;
        while (at < bytes.size() && bytes[at]) s += bytes[at++];
        return s;
    }
    std::vector<char> bytes;
};

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The module declares 5.0 as its minimum, so it may import only what Windows
// 2000 (SP4) exports. Of each DLL's exports, the functions the module imports,
// each checked against the Win32 documentation's minimum client (Windows 2000
// Professional or older; the current pages start most kernel32 and user32
// functions at Windows XP, the oldest they still list, while the Platform
// SDK's gave Windows NT 3.1 to 4.0) and msvcrt.dll's against the Visual C++ 6
// runtime that Windows 2000 ships. "#N" is an import by ordinal. A function
// the module starts to import is checked the same way before it joins its
// DLL's line; the static thread runtime's GetTickCount64 and vectored
// exception handlers are Windows XP and Vista functions, which
// classlib/Win2000Compat.cpp keeps out of the import table.
const struct {
    const char* dll;
    const char* functions;
} kWindows2000Exports[] = {
    {"advapi32.dll", "ChangeServiceConfigW CloseServiceHandle ControlService OpenSCManagerW OpenServiceW "
                     "QueryServiceConfigW QueryServiceStatus RegCloseKey RegCreateKeyW RegOpenKeyExW RegOpenKeyW "
                     "RegQueryValueExW RegQueryValueW RegSetValueExW StartServiceW"},
    {"kernel32.dll", "CloseHandle CopyFileW CreateDirectoryW CreateEventA CreateEventW CreateFileW CreateProcessW "
                     "CreateSemaphoreA CreateThread DeleteCriticalSection DeleteFileW DuplicateHandle "
                     "EnterCriticalSection "
                     "ExpandEnvironmentStringsW FindClose FindFirstFileW FindNextFileW FindResourceW FormatMessageW "
                     "FreeLibrary GetACP GetCPInfo GetCPInfoExW GetCurrentProcess GetCurrentProcessId GetCurrentThread "
                     "GetCurrentThreadId "
                     "GetFileAttributesExW GetFileAttributesW GetHandleInformation GetLastError GetLocaleInfoW "
                     "GetModuleHandleA "
                     "GetModuleHandleW GetProcAddress GetProcessAffinityMask GetProcessHeap GetProfileStringW "
                     "GetSystemTimeAsFileTime GetThreadContext GetThreadLocale GetThreadPriority GetTickCount "
                     "GetVersionExW GlobalAlloc GlobalFree HeapAlloc HeapFree InitializeCriticalSection "
                     "IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection LoadLibraryA LoadLibraryW LoadResource "
                     "LocalFree LockResource MoveFileW MultiByteToWideChar OpenProcess OutputDebugStringA "
                     "RaiseException ReadFile ReleaseSemaphore RemoveDirectoryW ResetEvent ResumeThread SetEvent "
                     "SetLastError "
                     "SetProcessAffinityMask SetThreadContext SetThreadPriority SizeofResource Sleep SuspendThread "
                     "TerminateThread TlsAlloc TlsFree TlsGetValue TlsSetValue TryEnterCriticalSection VirtualProtect "
                     "VirtualQuery WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WinExec WriteFile "
                     "WriteProfileStringW lstrcmpiW lstrcpynW"},
    {"msvcrt.dll", "__mb_cur_max _amsg_exit _beginthreadex _close _endthreadex _errno _initterm _iob _lock _read "
                   "_setjmp3 _strdup _strnicmp _ultoa _unlock _wcsicmp _wtoi _wtoi64 abort atoi calloc exit fprintf "
                   "fputc fputs fputwc free fwprintf fwrite localeconv longjmp malloc memchr memcmp memcpy memmove "
                   "memset printf realloc setlocale strchr strcmp strerror strlen strncmp towlower towupper vfprintf "
                   "wcscmp wcscpy wcslen wcsncmp wcsrchr wcsstr"},
    {"ole32.dll", "CLSIDFromProgID CoCreateInstance CoInitialize CoInitializeEx CoUninitialize"},
    {"oleaut32.dll", "SysAllocString SysFreeString SysStringLen VariantChangeType VariantClear VariantCopy VariantInit"},
    {"shell32.dll", "ShellExecuteExW ShellExecuteW"},
    {"shlwapi.dll", "AssocQueryStringW PathFileExistsW PathFindExtensionW PathFindFileNameW PathRemoveExtensionW"},
    {"user32.dll", "CallWindowProcW CreateWindowExW DefWindowProcW DestroyWindow DispatchMessageW EnableWindow "
                   "EnumChildWindows EnumThreadWindows EnumWindows GetClassNameW GetMessageW GetWindow GetWindowLongW "
                   "GetWindowTextW GetWindowThreadProcessId IsWindow LoadCursorW MessageBoxW MsgWaitForMultipleObjects "
                   "PeekMessageW PostMessageW PostQuitMessage PostThreadMessageW RegisterClassW SendMessageTimeoutW "
                   "SendMessageW SetFocus SetWindowLongW ShowWindow TranslateMessage UnregisterClassW"},
    // GetDefaultPrinterW and SetDefaultPrinterW by number.
    {"winspool.drv", "ClosePrinter EnumJobsW EnumPrintersW GetPrinterW OpenPrinterW SetJobW SetPrinterW #203 #204"},
};

// The functions a DLL of the table exports, or none for a DLL it lacks.
std::set<std::string> Windows2000Exports(const std::string& dll) {
    std::set<std::string> functions;
    for (const auto& row : kWindows2000Exports) {
        if (dll != row.dll) continue;
        std::istringstream words(row.functions);
        for (std::string word; words >> word;) functions.insert(word);
    }
    return functions;
}

TEST(ModuleFile, HeadersExportsAndImports) {
    PeFile pe(testhost::ProgramDir() + L"DocConvert.dll");
    const IMAGE_NT_HEADERS32* nt = pe.Nt();
    ASSERT_NE(nullptr, nt) << "a PE file";
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    ASSERT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt->OptionalHeader.Magic) << "PE32";
    EXPECT_EQ(5, nt->OptionalHeader.MajorOperatingSystemVersion);
    EXPECT_EQ(0, nt->OptionalHeader.MinorOperatingSystemVersion);
    EXPECT_EQ(5, nt->OptionalHeader.MajorSubsystemVersion);
    EXPECT_EQ(0, nt->OptionalHeader.MinorSubsystemVersion);

    const IMAGE_DATA_DIRECTORY& exp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* dir = pe.At<IMAGE_EXPORT_DIRECTORY>(pe.Offset(exp.VirtualAddress));
    ASSERT_NE(nullptr, dir);
    std::set<std::string> names;
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
        auto* nameRva = pe.At<DWORD>(pe.Offset(dir->AddressOfNames) + i * 4);
        ASSERT_NE(nullptr, nameRva);
        names.insert(pe.String(*nameRva));
    }
    EXPECT_EQ((std::set<std::string>{"DllMain", "NivoDll"}), names);
    EXPECT_EQ(2u, dir->NumberOfFunctions) << "nothing exported by ordinal only";

    // Only Windows' own DLLs: the runtime is linked in statically.
    const std::set<std::string> system = {
        "kernel32.dll", "user32.dll",   "gdi32.dll",    "advapi32.dll", "shell32.dll", "shlwapi.dll",
        "ole32.dll",    "oleaut32.dll", "winspool.drv", "msvcrt.dll",   "comctl32.dll", "comdlg32.dll",
        "version.dll",  "ntdll.dll",    "uuid.dll",     "rpcrt4.dll"};
    const IMAGE_DATA_DIRECTORY& imp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(0u, imp.VirtualAddress);
    size_t at = pe.Offset(imp.VirtualAddress);
    int count = 0;
    for (auto* d = pe.At<IMAGE_IMPORT_DESCRIPTOR>(at); d && d->Name; d = pe.At<IMAGE_IMPORT_DESCRIPTOR>(at)) {
        std::string name = Lower(pe.String(d->Name));
        EXPECT_TRUE(system.count(name)) << "imports " << name;
        // Functions by name or number, from the lookup table (or the address
        // table when the linker left no lookup table).
        const std::set<std::string> windows2000 = Windows2000Exports(name);
        DWORD thunks = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        for (size_t t = pe.Offset(thunks); const DWORD* entry = pe.At<DWORD>(t); t += 4) {
            if (!*entry) break;
            std::string function = *entry & IMAGE_ORDINAL_FLAG32 ? "#" + std::to_string(IMAGE_ORDINAL32(*entry))
                                                                   : pe.String(*entry + 2);
            EXPECT_TRUE(windows2000.count(function))
                << name << " " << function << " is not among the functions Windows 2000 exports";
        }
        at += sizeof(IMAGE_IMPORT_DESCRIPTOR);
        ++count;
    }
    EXPECT_GT(count, 0);
}

// --- NivoDll and the callbacks --------------------------------------------------

class Module : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.Load()); }
    // The handle of a loaded module is its base address and SizeOfImage spans its sections in
    // memory, so this works for functions as well as for data such as the class table.
    bool InModule(void* p) const {
        auto* base = reinterpret_cast<BYTE*>(module.handle);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
        return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
    }
    LoadedModule module;
};

TEST_F(Module, NivoDllTakesOnlyATwentyByteTable) {
    EXPECT_EQ(E_POINTER, module.nivoDll(nullptr));
    // The size must match exactly: 16 and 24 are one pointer short and one too long, and 21 is a
    // single byte over. The local struct has five slots, so the largest size claimed, 24, stays
    // within it.
    for (DWORD size : {16u, 24u, 0u, 21u}) {
        SCOPED_TRACE(size);
        struct {
            DWORD cbSize;
            void* slots[5];
        } table;
        table.cbSize = size;
        for (auto& s : table.slots) s = kPoison;
        EXPECT_EQ(E_FAIL, module.nivoDll(reinterpret_cast<PluginEntryTable*>(&table)));
        EXPECT_EQ(size, table.cbSize);
        for (auto& s : table.slots) EXPECT_EQ(kPoison, s) << "slots untouched";
    }
    struct {
        PluginEntryTable table;
        void* after;
    } t;
    // The caller sets the size before the call: 4 bytes for cbSize itself and four 4-byte
    // callbacks make 20.
    t.table.cbSize = 20;
    t.table.pfnGetVersion = reinterpret_cast<PluginGetVersionFunc>(kPoison);
    t.table.pfnGetClassTable = reinterpret_cast<PluginGetClassTableFunc>(kPoison);
    t.table.pfnCanUnloadNow = reinterpret_cast<PluginCanUnloadNowFunc>(kPoison);
    t.table.pfnCreateInstance = reinterpret_cast<PluginCreateInstanceFunc>(kPoison);
    t.after = kPoison;
    ASSERT_EQ(S_OK, module.nivoDll(&t.table));
    EXPECT_EQ(20u, t.table.cbSize);
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(t.table.pfnGetVersion)));
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(t.table.pfnGetClassTable)));
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(t.table.pfnCanUnloadNow)));
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(t.table.pfnCreateInstance)));
    EXPECT_EQ(kPoison, t.after) << "nothing written past the table";
    EXPECT_EQ(reinterpret_cast<void*>(module.table.pfnCreateInstance),
              reinterpret_cast<void*>(t.table.pfnCreateInstance)) << "repeatable, same callbacks";
}

TEST_F(Module, GetVersionWritesOnlyTheGivenPointers) {
    const DWORD poison = 0xdeadbeef;
    DWORD a = poison, b = poison, c = poison;
    EXPECT_EQ(S_OK, module.table.pfnGetVersion(&a, &b, &c));
    EXPECT_EQ(0x01000001u, a);
    EXPECT_EQ(1u, b);
    EXPECT_EQ(0u, c);
    EXPECT_EQ(S_OK, module.table.pfnGetVersion(nullptr, nullptr, nullptr));
    c = poison;
    EXPECT_EQ(S_OK, module.table.pfnGetVersion(nullptr, nullptr, &c));
    EXPECT_EQ(0u, c);
}

TEST_F(Module, GetClassTableRows) {
    const FrameClassEntry* table = reinterpret_cast<const FrameClassEntry*>(kPoison);
    LONG count = -7;
    ASSERT_EQ(S_OK, module.table.pfnGetClassTable(&table, &count));
    ASSERT_EQ(2, count);
    ASSERT_TRUE(InModule(const_cast<FrameClassEntry*>(table)));
    auto* rows = reinterpret_cast<const ClassRow*>(table);
    EXPECT_STREQ(L"DocCon", rows[0].name);
    EXPECT_STREQ(L"PPtControl", rows[1].name);
    EXPECT_TRUE(IsEqualCLSID(kDocCon, *rows[0].clsid));
    EXPECT_TRUE(IsEqualCLSID(kPPtControl, *rows[1].clsid));
    EXPECT_EQ(0u, rows[0].reserved);
    EXPECT_EQ(0u, rows[1].reserved);

    EXPECT_EQ(S_OK, module.table.pfnGetClassTable(nullptr, nullptr));
    LONG only = -7;
    EXPECT_EQ(S_OK, module.table.pfnGetClassTable(nullptr, &only));
    EXPECT_EQ(2, only);
    const FrameClassEntry* again = nullptr;
    EXPECT_EQ(S_OK, module.table.pfnGetClassTable(&again, nullptr));
    EXPECT_EQ(table, again) << "the same static table";
}

// An outer object that is never called: a refused creation touches nothing.
class UntouchedOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        ++calls;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++calls; }
    ULONG STDMETHODCALLTYPE Release() override { return ++calls; }
    LONG calls = 0;
};

TEST_F(Module, CreationFailuresStillBindTheLog) {
    TestHost host;
    UntouchedOuter outer;
    struct Case {
        const char* name;
        CLSID clsid;
        bool nullOut;
        bool aggregated;  // with an outer object, asking for an interface other than IUnknown
        HRESULT expected;
    } cases[] = {
        {"unknown class id", kIID_Nobody, false, false, E_FAIL},
        {"DocCon one byte off", kDocCon, false, false, E_FAIL},
        {"PPtControl one byte off", kPPtControl, false, false, E_FAIL},
        {"NULL out pointer", kDocCon, true, false, E_POINTER},
        // The class lookup comes first: no aggregation refusal for a class
        // the table does not hold.
        {"unknown class id, aggregated", kIID_Nobody, false, true, E_FAIL},
        {"DocCon one byte off, aggregated", kDocCon, false, true, E_FAIL},
        {"NULL out pointer, aggregated", kDocCon, true, true, E_POINTER},
    };
    cases[1].clsid.Data4[7] ^= 1;
    cases[2].clsid.Data1 ^= 0x100;
    cases[5].clsid.Data2 ^= 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = kPoison;
        EXPECT_EQ(c.expected, module.Create(c.clsid, c.aggregated ? kIID_Nobody : IID_IUnknown, &host,
                                            c.nullOut ? nullptr : &out, c.aggregated ? &outer : nullptr));
        EXPECT_EQ(kPoison, out) << "out pointer untouched";
    }
    EXPECT_EQ(0, outer.calls);
    // The first call bound the log; the later ones found it bound.
    ASSERT_EQ(1u, host.getLogCalls.size());
    EXPECT_EQ(L"DocConvert", host.getLogCalls[0].module);
    EXPECT_EQ(3, host.getLogCalls[0].a);
    EXPECT_EQ(2, host.getLogCalls[0].b);
    EXPECT_TRUE(InModule(host.getLogCalls[0].out)) << "into the module's own log pointer";
    EXPECT_EQ(1, host.refs) << "the host pointer is neither kept nor released";
    EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow());
    // The module releases the bound log when it goes: before the host does.
    module.Unload();
}

TEST_F(Module, NullOutPointerAloneBindsTheLog) {
    TestHost host;
    EXPECT_EQ(E_POINTER, module.Create(kDocCon, IID_IUnknown, &host, nullptr));
    EXPECT_EQ(1u, host.getLogCalls.size());
    module.Unload();  // releases the host's log while the host lives
}

TEST_F(Module, NullHostLeavesTheLogUnboundUntilAHostComes) {
    void* out = kPoison;
    module.Create(kIID_Nobody, IID_IUnknown, nullptr, &out);
    EXPECT_EQ(kPoison, out);
    TestHost refusing;
    // A refused GetLog leaves the module unbound, just as a null host does, so the next creation
    // call tries again with its own host.
    refusing.getLogResult = E_ACCESSDENIED;
    module.Create(kIID_Nobody, IID_IUnknown, &refusing, &out);
    EXPECT_EQ(1u, refusing.getLogCalls.size());
    EXPECT_EQ(1, refusing.refs) << "service released after the refusal";
    TestHost host;
    module.Create(kIID_Nobody, IID_IUnknown, &host, &out);
    EXPECT_EQ(1u, host.getLogCalls.size()) << "tried again and bound";
    TestHost later;
    module.Create(kIID_Nobody, IID_IUnknown, &later, &out);
    EXPECT_TRUE(later.getLogCalls.empty()) << "no rebinding";
    // Unloading by hand, while the hosts are still in scope, makes the release happen in time to
    // be counted.
    module.Unload();
    EXPECT_EQ(1, host.log.releases);
    EXPECT_EQ(0, refusing.log.releases);
}

// Each row of the class table answers creation through its class id. A row
// whose creator has not been built answers E_FAIL, the lookup rule for a row
// without a creator; once a creator is in, asking for an interface the object
// lacks gives E_NOINTERFACE and leaves no object alive.
TEST_F(Module, CreationByEachRowsClassId) {
    const FrameClassEntry* table = nullptr;
    LONG count = 0;
    module.table.pfnGetClassTable(&table, &count);
    auto* rows = reinterpret_cast<const ClassRow*>(table);
    TestHost host;
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(testhost::Narrow(rows[i].name));
        void* out = kPoison;
        HRESULT hr = module.Create(*rows[i].clsid, kIID_Nobody, &host, &out);
        if (!rows[i].creator) {
            EXPECT_EQ(E_FAIL, hr);
            EXPECT_EQ(kPoison, out);
        } else {
            EXPECT_EQ(E_NOINTERFACE, hr);
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow()) << "no object left alive";
    }
    module.Unload();  // releases the host's log while the host lives
}

// --- unload and reload --------------------------------------------------------

TEST(ModuleLifetime, UnloadReleasesTheLogOnceAndReloadStartsAfresh) {
    TestHost first;
    {
        LoadedModule module;
        ASSERT_TRUE(module.Load());
        void* out = kPoison;
        module.Create(kIID_Nobody, IID_IUnknown, &first, &out);
        ASSERT_EQ(1u, first.getLogCalls.size());
        EXPECT_EQ(2, first.log.refs);
        EXPECT_EQ(0, first.log.releases);
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow());
        module.Unload();
        // The module must really leave the process: loading it again while still mapped would only
        // raise its load count and keep its old statics, the log pointer included.
        EXPECT_EQ(nullptr, GetModuleHandleW((testhost::ProgramDir() + L"DocConvert.dll").c_str()));
    }
    EXPECT_EQ(1, first.log.releases);
    EXPECT_EQ(1, first.log.refs);

    // A window class of the module's name left registered would outlive the
    // module's window procedure: detach removes it.
    WNDCLASSW wc = {};
    // DefWindowProcW belongs to the system, so this class stays valid whether or not the module is
    // loaded. It is registered before the second load and has to be gone after that load ends.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"PPtWaitWnd";
    ASSERT_NE(0, RegisterClassW(&wc));

    TestHost second;
    LoadedModule module;
    ASSERT_TRUE(module.Load()) << "loads again";
    DWORD version = 0;
    EXPECT_EQ(S_OK, module.table.pfnGetVersion(&version, nullptr, nullptr));
    EXPECT_EQ(0x01000001u, version);
    void* out = kPoison;
    module.Create(kIID_Nobody, IID_IUnknown, &second, &out);
    EXPECT_EQ(1u, second.getLogCalls.size()) << "the new load binds its own log";
    module.Unload();
    EXPECT_EQ(1, second.log.releases);
    EXPECT_EQ(1, first.log.releases);
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), L"PPtWaitWnd", &wc)) << "the class went with the module";
}

}  // namespace

// --- aggregation ----------------------------------------------------------------

// An outer object that only counts: the module must keep the inner object alive
// through the non-delegating part it hands out, and refuse any other interface.
class CountingOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    LONG refs = 1;
};

TEST_F(Module, AggregatedCreationHandsOutOnlyTheInnerUnknown) {
    const FrameClassEntry* entries = nullptr;
    LONG count = 0;
    module.table.pfnGetClassTable(&entries, &count);
    auto* table = reinterpret_cast<const ClassRow*>(entries);
    ASSERT_EQ(2, count);
    const IID* own[2] = {&IID_IDocCon, &IID_IPPtControl};
    TestHost host;
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(testhost::Narrow(table[i].name));
        CountingOuter outer;
        void* out = kPoison;
        EXPECT_EQ(CLASS_E_NOAGGREGATION, module.Create(*table[i].clsid, *own[i], &host, &out, &outer));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow()) << "nothing left alive";

        IUnknown* inner = nullptr;
        ASSERT_EQ(S_OK, module.Create(*table[i].clsid, IID_IUnknown, &host, reinterpret_cast<void**>(&inner), &outer));
        ASSERT_NE(nullptr, inner);
        EXPECT_EQ(1, outer.refs) << "the inner unknown counts itself, not the outer object";
        EXPECT_EQ(S_FALSE, module.table.pfnCanUnloadNow()) << "the inner object lives";
        void* again = nullptr;
        ASSERT_EQ(S_OK, inner->QueryInterface(*own[i], &again));
        EXPECT_EQ(2, outer.refs) << "the public interface counts through the outer object";
        static_cast<IUnknown*>(again)->Release();
        EXPECT_EQ(0u, inner->Release());
        EXPECT_EQ(S_OK, module.table.pfnCanUnloadNow());
    }
    module.Unload();  // releases the host's log while the host lives
}

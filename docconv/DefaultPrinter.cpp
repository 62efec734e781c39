// The default printer, read and set by the platform generation's own method:
// the default attribute of the printer record (9x), the "device" entry of
// WIN.INI (NT before 5), or the spooler's own pair (NT 5 and later).
#include "docconv/DefaultPrinter.h"

#include <winspool.h>

#include <cwchar>

#include "classlib/Owners.h"
#include "docconv/ProbeThenFetch.h"

// Reads or sets the default printer by first asking for the Windows version and then taking one of
// three routes. The two public functions share the same frame: query the family, reject null
// arguments, run the family's helper and report through Finish. The helpers for the older families
// use printer records and the profile, while the newest family calls the spooler's functions,
// looked up at run time. The version query goes through this replaceable pointer on every call, so
// a changed pointer takes effect at once.
DPGetVersionExFunc g_pfnDPGetVersionEx = GetVersionExW;

namespace {

// Chosen anew by QueryFamily on each public call; nothing is cached.
enum Family { Family9x, FamilyNT4, FamilyNT5 };

// Anything that is neither 9x nor NT below version 5 counts as FamilyNT5. As info starts zeroed, a
// query that fills nothing in ends there too.
Family QueryFamily() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);  // the basic record, 276 bytes
    g_pfnDPGetVersionEx(&info);
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return Family9x;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion < 5) return FamilyNT4;
    return FamilyNT5;
}

// These two types must match the spooler's functions exactly, calling convention included, because
// the addresses are fetched by ordinal and the compiler cannot check them.
typedef BOOL(WINAPI* GetDefaultPrinterFunc)(LPWSTR buffer, LPDWORD size);
typedef BOOL(WINAPI* SetDefaultPrinterFunc)(LPCWSTR name);

// The spooler exports its default-printer pair at ordinals 203 and 204.
FARPROC SpoolerOrdinal(WORD ordinal) {
    // A copy that is already loaded is used first. One loaded here is not freed again, because the
    // caller uses the returned address after this function ends.
    HMODULE spooler = GetModuleHandleW(L"winspool.drv");
    if (!spooler) spooler = LoadLibraryW(L"winspool.drv");
    // Null stands for a missing library as well as a missing ordinal; both callers test for it
    // before the call.
    return spooler ? GetProcAddress(spooler, MAKEINTRESOURCEA(ordinal)) : nullptr;
}

// Gives the same result twice, as return value and through ok, which may be null.
BOOL Finish(BOOL result, BOOL* ok) {
    if (ok) *ok = result;
    return result;
}

// Copies `name` when it is shorter than the capacity; *size gets length + 1.
bool CopyName(LPCWSTR name, LPWSTR buffer, LPDWORD size) {
    size_t length = std::wcslen(name);
    // Equality fails as well, because the NUL needs a place: a five-letter name with capacity 5 is
    // refused and *size becomes 6, while capacity 6 takes it.
    if (length >= *size) {
        *size = static_cast<DWORD>(length + 1);
        return false;
    }
    wmemcpy(buffer, name, length + 1);
    *size = static_cast<DWORD>(length + 1);
    return true;
}

// A zeroed fixed block (GPTR: the handle is the address) held by *block.
BYTE* AllocateZeroed(owners::unique_hglobal* block, DWORD bytes) {
    block->reset(GlobalAlloc(GPTR, bytes));
    return static_cast<BYTE*>(block->get());
}

// The level-2 record of an open printer, in a zeroed block; empty on failure.
owners::unique_hglobal GetPrinterRecord(HANDLE printer) {
    owners::unique_hglobal record;
    FetchResult result = ProbeThenFetch([&](DWORD bytes) { return AllocateZeroed(&record, bytes); },
                                        [&](BYTE* buffer, DWORD bytes, DWORD* needed) {
                                            return GetPrinterW(printer, 2, buffer, bytes, needed);
                                        });
    if (result != FetchResult::Fetched) record.reset();
    return record;
}

PRINTER_INFO_2W* AsPrinterRecord(const owners::unique_hglobal& block) {
    return static_cast<PRINTER_INFO_2W*>(block.get());
}

// Tells the top-level windows that WIN.INI settings have changed. The timeout of 1000 milliseconds
// keeps a hung window from blocking the caller for ever, and the outcome is not looked at.
void BroadcastIniChange(LPCWSTR section) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(section), SMTO_NORMAL, 1000,
                        &result);
}

bool Get9x(LPWSTR buffer, LPDWORD size) {
    owners::unique_hglobal records;
    DWORD returned = 0;
    FetchResult result = ProbeThenFetch([&](DWORD bytes) { return AllocateZeroed(&records, bytes); },
                                        [&](BYTE* buffer, DWORD bytes, DWORD* needed) {
                                            return EnumPrintersW(PRINTER_ENUM_DEFAULT, nullptr, 2, buffer, bytes,
                                                                 needed, &returned);
                                        });
    if (result != FetchResult::Fetched || returned == 0) return false;
    LPCWSTR name = AsPrinterRecord(records)->pPrinterName;
    return CopyName(name ? name : L"", buffer, size);
}

// Cuts "name,driver,port" after the first name, as a comma tokenizer does;
// the text keeps its own first character, so leading commas stay.
void CutFirstName(wchar_t* text) {
    wchar_t* p = text;
    while (*p == L',') ++p;
    if (!*p) return;
    while (*p && *p != L',') ++p;
    *p = L'\0';
}

// Reads the device entry and keeps its first field: Laser,drv,LPT1: gives Laser.
bool GetNT4(LPWSTR buffer, LPDWORD size) {
    wchar_t device[260] = {};
    if (GetProfileStringW(L"windows", L"device", L",,,", device, 260) == 0) return false;
    CutFirstName(device);
    return CopyName(device, buffer, size);
}

// The printer of that name, or an empty owner.
owners::unique_hprinter OpenNamedPrinter(LPCWSTR name) {
    HANDLE opened = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &opened, nullptr)) return owners::unique_hprinter();
    return owners::unique_hprinter(opened);
}

bool Set9x(LPCWSTR name) {
    bool ok = false;
    {
        owners::unique_hprinter printer = OpenNamedPrinter(name);
        if (!printer) return false;
        owners::unique_hglobal block = GetPrinterRecord(printer.get());
        if (PRINTER_INFO_2W* record = AsPrinterRecord(block)) {
            record->Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
            ok = SetPrinterW(printer.get(), 2, reinterpret_cast<BYTE*>(record), 0) != FALSE;
        }
    }  // the printer is closed before the change is announced
    if (ok) BroadcastIniChange(L"windows");
    return ok;
}

bool SetNT4(LPCWSTR name) {
    bool ok = false;
    {
        owners::unique_hprinter printer = OpenNamedPrinter(name);
        if (!printer) return false;
        owners::unique_hglobal block = GetPrinterRecord(printer.get());
        PRINTER_INFO_2W* record = AsPrinterRecord(block);
        if (record && record->pDriverName && *record->pDriverName && record->pPortName && *record->pPortName) {
            size_t chars = std::wcslen(name) + std::wcslen(record->pDriverName) + std::wcslen(record->pPortName) + 3;
            owners::unique_hglobal text;
            BYTE* bytes = AllocateZeroed(&text, static_cast<DWORD>(chars * sizeof(wchar_t)));
            if (auto* device = reinterpret_cast<wchar_t*>(bytes)) {
                swprintf(device, chars, L"%ls,%ls,%ls", name, record->pDriverName, record->pPortName);
                ok = WriteProfileStringW(L"windows", L"device", device) != FALSE;
            }
        }
    }  // the printer is closed before the change is announced
    if (ok) BroadcastIniChange(nullptr);
    return ok;
}

}  // namespace

// Null buffer or size fails before any helper runs, as CopyName reads *size without a test. ok may
// be null.
BOOL DPGetDefaultPrinter(LPWSTR buffer, LPDWORD size, BOOL* ok) {
    Family family = QueryFamily();
    if (!buffer || !size) return Finish(FALSE, ok);
    bool result = false;
    switch (family) {
    case Family9x:
        result = Get9x(buffer, size);
        break;
    case FamilyNT4:
        result = GetNT4(buffer, size);
        break;
    case FamilyNT5: {
        // The spooler's function gets the caller's buffer and size directly, so on this route
        // *size is whatever the spooler leaves there.
        auto query = reinterpret_cast<GetDefaultPrinterFunc>(reinterpret_cast<void*>(SpoolerOrdinal(203)));
        result = query && query(buffer, size);
        break;
    }
    }
    return Finish(result ? TRUE : FALSE, ok);
}

// A null name is refused here and never reaches the spooler.
BOOL DPSetDefaultPrinter(LPCWSTR name, BOOL* ok) {
    Family family = QueryFamily();
    if (!name) return Finish(FALSE, ok);
    bool result = false;
    switch (family) {
    case Family9x:
        result = Set9x(name);
        break;
    case FamilyNT4:
        result = SetNT4(name);
        break;
    case FamilyNT5: {
        auto setter = reinterpret_cast<SetDefaultPrinterFunc>(reinterpret_cast<void*>(SpoolerOrdinal(204)));
        result = setter && setter(name);
        // The other two families broadcast inside their own helpers; this route has none, so it is
        // done here.
        if (result) BroadcastIniChange(nullptr);
        break;
    }
    }
    return Finish(result ? TRUE : FALSE, ok);
}

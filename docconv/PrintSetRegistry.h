// The PrintSet key through which the module hands a job to the virtual
// printer's driver and reads back its report.
#pragma once
#include <windows.h>

#include "classlib/Owners.h"

extern const wchar_t kNivoPrinterName[];  // L"NivoPrinter"

class CPrintSetRegistry {
public:
    CPrintSetRegistry();
    virtual ~CPrintSetRegistry();
    CPrintSetRegistry(const CPrintSetRegistry&) = delete;
    CPrintSetRegistry& operator=(const CPrintSetRegistry&) = delete;

    // Writer's side: creates the key where the placement rule puts it and
    // writes the check text.
    bool Create();
    // Clears the texts of a key opened by Create, then closes it.
    void Close();
    bool IsOpen() const { return hKey.is_valid(); }
    // True when the printer's own key holds a "Version" that fits the buffer.
    bool ReadPrinterVersion(wchar_t* buffer, DWORD capacity);
    // Reader's side: opens an existing key holding the right check text.
    bool Open();
    bool OpenUserKey();
    bool OpenMachineKey();

    bool SetStatus(LONG value) { return WriteDword(L"Status", value); }
    bool SetTotalPages(LONG value) { return WriteDword(L"TotalPages", value); }
    bool SetCurPage(LONG value) { return WriteDword(L"CurPage", value); }
    bool SetPID(LONG value) { return WriteDword(L"PID", value); }
    bool SetFileNameStartIndex(LONG value) { return WriteDword(L"FileNameStartIndex", value); }
    LONG GetStatus() { return ReadDword(L"Status"); }
    // A page count below 0 is no pages: the host sizes its list by it.
    LONG GetTotalPages() {
        LONG pages = ReadDword(L"TotalPages");
        return pages < 0 ? 0 : pages;
    }
    LONG GetCurPage() { return ReadDword(L"CurPage"); }
    LONG GetPID() { return ReadDword(L"PID"); }
    LONG GetFileNameStartIndex() { return ReadDword(L"FileNameStartIndex"); }

    bool SetFilePath(LPCWSTR text) { return WriteString(L"FilePath", text); }
    bool SetFileName(LPCWSTR text) { return WriteString(L"FileName", text); }
    bool SetFileExName(LPCWSTR text) { return WriteString(L"FileExName", text); }
    LPCWSTR GetFilePath();
    LPCWSTR GetFileName();
    LPCWSTR GetFileExName();

    bool WriteDword(LPCWSTR name, LONG value);
    // The value of a REG_DWORD of 4 bytes; 0 for any other type or size and
    // on any failure, so a stored 0 and a failure look the same.
    LONG ReadDword(LPCWSTR name);
    bool WriteString(LPCWSTR name, LPCWSTR text);
    // Copies the raw data; no terminator is added; too large data fails.
    bool ReadString(LPCWSTR name, void* buffer, DWORD bytes);

    // Paths of the two placements for a printer name.
    static void UserKeyPath(wchar_t* out, size_t chars);
    static void MachineKeyPath(wchar_t* out, size_t chars);
    static void PrinterKeyPath(wchar_t* out, size_t chars);

    owners::unique_hkey hKey;
    BOOL bCreated;
    wchar_t szFilePath[256];
    wchar_t szFileName[256];
    wchar_t szFileExName[32];
};

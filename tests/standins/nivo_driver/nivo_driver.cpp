// Stand-in for the driver of the virtual printer "NivoPrinter", joined with a
// program that prints a document on the default printer.
//
//   nivo_driver.exe --print DOCUMENT
//
// It plays one print job from end to end: it notes the default printer,
// spools a small raw job onto it, then acts as the printer's driver: finds the
// PrintSet key by the reader's rule (HKCU "Software\NivoPrinter\PrintSet" when
// the printer's key has a "Version" value, else the key under the printer's
// own HKLM key), checks the check text, writes the page pictures named
// FilePath + FileName + n + "." + FileExName (n from FileNameStartIndex; real
// small JPEG or EMF files, page n a little larger than page n-1), and reports
// TotalPages and Status.
//
// Any stand-in that prints a document (the shell print verb, the Word, Excel,
// PDF reader and WordPad stand-ins) prints "through the driver" by starting
// `nivo_driver.exe --print DOCUMENT` (it lies beside the other stand-ins in
// the build's bin folder) and need not wait for it.
//
// The test scripts it through environment variables, which the programs it
// is started from pass on:
//   NIVO_DRIVER_PAGES     pages to write (default 1)
//   NIVO_DRIVER_STATUS    "2" (default), "-1", or "none" to never write Status
//   NIVO_DRIVER_DELAY_MS  wait before writing pages and Status (default 0)
//   NIVO_DRIVER_JOURNAL   file to which one line per step is appended:
//     "print DOCUMENT", "default PRINTER", "spooled 0|1", "key user|machine|none",
//     "check ok|bad", "page PATH", "report PAGES STATUS"
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "docconv/CheckCode.h"
#include "tests/standins/common/Pictures.h"

namespace {

std::wstring Env(const wchar_t* name, const wchar_t* fallback) {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return (n > 0 && n < 1024) ? std::wstring(value) : std::wstring(fallback);
}

void Journal(const std::wstring& line) {
    std::wstring file = Env(L"NIVO_DRIVER_JOURNAL", L"");
    if (file.empty()) return;
    // UTF-8 without a byte-order mark, one line per step.
    std::wstring text = line + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    FILE* f = _wfopen(file.c_str(), L"ab");
    if (!f) return;
    fwrite(utf8.data(), 1, static_cast<size_t>(bytes - 1), f);
    fclose(f);
}

bool Spool(const std::wstring& printerName, const std::wstring& document) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, nullptr)) return false;
    DOC_INFO_1W doc = {};
    doc.pDocName = const_cast<LPWSTR>(document.c_str());
    doc.pDatatype = const_cast<LPWSTR>(L"RAW");
    bool ok = false;
    if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc))) {
        const char data[] = "%!PS\nshowpage\n";
        DWORD written = 0;
        ok = WritePrinter(printer, const_cast<char*>(data), sizeof(data) - 1, &written) != FALSE;
        ok = EndDocPrinter(printer) && ok;
    }
    ClosePrinter(printer);
    return ok;
}

const wchar_t kPrinterKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NivoPrinter";
const wchar_t kUserKey[] = L"Software\\NivoPrinter\\PrintSet";
const wchar_t kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NivoPrinter\\PrintSet";

bool PrinterHasVersion() {
    HKEY key = nullptr;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kPrinterKey, &key) != ERROR_SUCCESS) return false;
    BYTE data[520];
    DWORD size = sizeof(data);
    LONG rc = RegQueryValueExW(key, L"Version", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Opens the key and keeps it when its check text is ours.
HKEY OpenChecked(HKEY root, const wchar_t* path, bool* checkBad) {
    HKEY key = nullptr;
    if (RegOpenKeyW(root, path, &key) != ERROR_SUCCESS) return nullptr;
    wchar_t text[256] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    wchar_t check[64];
    MultiByteToWideChar(CP_THREAD_ACP, 0, NIVO_PRINTSET_CHECK_CODE, -1, check, 64);
    if (RegQueryValueExW(key, L"CheckCode", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        wcscmp(text, check) == 0)
        return key;
    *checkBad = true;
    RegCloseKey(key);
    return nullptr;
}

std::wstring ReadText(HKEY key, const wchar_t* name) {
    wchar_t text[512] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return std::wstring();
    return text;
}

DWORD ReadNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0, size = sizeof(value);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return value;
}

void WriteNumber(HKEY key, const wchar_t* name, LONG value) {
    DWORD data = static_cast<DWORD>(value);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&data), sizeof(data));
}

// Page n's JPEG carries a comment that grows with n so that page sizes differ;
// its EMF holds n rectangles.
bool WriteJpeg(const std::wstring& path, int page) {
    return pictures::WriteJpeg(path, "page " + std::to_string(page) + std::string(static_cast<size_t>(page) * 7, '.'));
}

bool WriteEmf(const std::wstring& path, int page) { return pictures::WriteEmf(path, page, L"NivoPrinter\0page\0"); }

int RunJob(const std::wstring& document) {
    Journal(L"print " + document);
    wchar_t name[260] = {};
    DWORD size = 260;
    std::wstring defaultPrinter = GetDefaultPrinterW(name, &size) ? name : L"";
    Journal(L"default " + defaultPrinter);
    Journal(std::wstring(L"spooled ") + (!defaultPrinter.empty() && Spool(defaultPrinter, document) ? L"1" : L"0"));

    bool checkBad = false;
    HKEY key = nullptr;
    const wchar_t* where = L"none";
    if (PrinterHasVersion()) {
        key = OpenChecked(HKEY_CURRENT_USER, kUserKey, &checkBad);
        if (key) where = L"user";
    }
    if (!key) {
        key = OpenChecked(HKEY_LOCAL_MACHINE, kMachineKey, &checkBad);
        if (key) where = L"machine";
    }
    Journal(std::wstring(L"key ") + where);
    Journal(std::wstring(L"check ") + (key ? L"ok" : L"bad"));
    if (!key) return 3;

    std::wstring folder = ReadText(key, L"FilePath");
    std::wstring stem = ReadText(key, L"FileName");
    std::wstring ext = ReadText(key, L"FileExName");
    int first = static_cast<int>(ReadNumber(key, L"FileNameStartIndex"));
    if (folder.empty() || stem.empty() || ext.empty()) {
        // The job was closed before the driver came to it.
        Journal(L"key empty");
        RegCloseKey(key);
        return 4;
    }
    int pages = _wtoi(Env(L"NIVO_DRIVER_PAGES", L"1").c_str());
    std::wstring status = Env(L"NIVO_DRIVER_STATUS", L"2");
    Sleep(static_cast<DWORD>(_wtoi(Env(L"NIVO_DRIVER_DELAY_MS", L"0").c_str())));

    for (int i = 0; i < pages; ++i) {
        std::wstring page = folder + stem + std::to_wstring(first + i) + L"." + ext;
        bool ok = ext == L"jpg" ? WriteJpeg(page, i + 1) : WriteEmf(page, i + 1);
        WriteNumber(key, L"CurPage", first + i);
        Journal(L"page " + page + (ok ? L"" : L" failed"));
    }
    WriteNumber(key, L"TotalPages", pages);
    if (status != L"none") WriteNumber(key, L"Status", _wtoi(status.c_str()));
    Journal(L"report " + std::to_wstring(pages) + L" " + status);
    RegCloseKey(key);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"--print") == 0) return RunJob(argv[2]);
    fwprintf(stderr, L"usage: nivo_driver.exe --print DOCUMENT\n");
    return 2;
}

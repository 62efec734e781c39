// The bed's virtual printer "NivoPrinter": its driver, and the bed's program
// that prints a document on the default printer.
//
//   nivo_driver.exe --print DOCUMENT
// The print-verb handler of the bed's document type: it lays the document's
// text out with GDI on the default printer, a new page when one is full. The
// stand-ins that print a document of their own kind (Word, Excel, the PDF
// readers) and the host stand-in's HTML print handler start it for the
// document and need not wait for it.
//
// NivoPrinter's port is a pipe to nivo_port.sh: Wine's spooler runs it with
// the job's PostScript on its standard input. The script and this program's
// two driver steps are the printer's driver:
//   nivo_driver.exe --take
// finds the PrintSet key by the reader's rule (HKCU
// "Software\NivoPrinter\PrintSet" when the printer's key has a "Version"
// value, else the key under the printer's own HKLM key) and checks the check
// text. Unless the test's script says otherwise, it writes the job's picture
// extension ("jpg" or "emf") on its standard output and ends with 0: the
// script then renders the PostScript, one picture per page, with Ghostscript.
//   nivo_driver.exe --deliver UNIX_FOLDER RENDERED DPI
// writes the rendered pages of UNIX_FOLDER (page001.jpg ... or page001.bmp
// ..., at DPI) by the naming rule: FilePath + FileName + n + "." + FileExName,
// n from FileNameStartIndex; a JPEG job gets the JPEG pictures, an EMF job an
// enhanced metafile per page that holds the page's bitmap. Then TotalPages,
// then Status 2; RENDERED 0 (Ghostscript could not render the job), no page
// or a page that cannot be written ends with TotalPages 0 and Status -1.
//
// The test scripts the driver through environment variables, which the
// programs that print hand on to the driver through HKCU
// "Software\NivoStandins\Driver" (textprint::HandScriptToDriver):
//   NIVO_DRIVER_PAGES     write this many small made-up pages instead of
//                         rendering the job (page n a little larger than
//                         page n-1)
//   NIVO_DRIVER_STATUS    the final Status instead of 2 (or -1 for a job that
//                         could not be rendered): "-1", or "none" to never
//                         write Status
//   NIVO_DRIVER_DELAY_MS  wait before writing pages and Status (default 0)
//   NIVO_DRIVER_JOURNAL   file to which one line per step is appended:
//     "print DOCUMENT", "default PRINTER", "spooled 0|1" (the printing
//     program), "key user|machine|none", "check ok|bad", "key empty",
//     "page PATH", "report PAGES STATUS" (the driver)
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "docconv/CheckCode.h"
#include "tests/standins/common/Pictures.h"
#include "tests/standins/common/TextPrint.h"

namespace {

// The test's script, as the program that printed handed it on.
std::wstring Script(const wchar_t* name, const wchar_t* fallback) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\NivoStandins\\Driver", name, RRF_RT_REG_SZ, nullptr, value,
                     &bytes) != ERROR_SUCCESS ||
        !value[0])
        return fallback;
    return value;
}

void Journal(const std::wstring& line) {
    std::wstring file = Script(L"Journal", L"");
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

bool Scripted() { return !Script(L"Pages", L"").empty(); }

// The final Status the script asks for: 2 unless told otherwise; "none"
// writes none.
void Report(HKEY key, int pages, bool failed) {
    std::wstring status = Script(L"Status", L"");
    if (status.empty()) status = failed ? L"-1" : L"2";
    WriteNumber(key, L"TotalPages", pages);
    if (status != L"none") WriteNumber(key, L"Status", _wtoi(status.c_str()));
    Journal(L"report " + std::to_wstring(pages) + L" " + status);
}

// The printer's key with the check text, by the reader's rule; journals
// where it was found when `journal`.
HKEY FindJobKey(bool journal) {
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
    if (journal) {
        Journal(std::wstring(L"key ") + where);
        Journal(std::wstring(L"check ") + (key ? L"ok" : L"bad"));
    }
    return key;
}

struct JobValues {
    std::wstring folder, stem, ext;
    int first = 0;
    bool Read(HKEY key) {
        folder = ReadText(key, L"FilePath");
        stem = ReadText(key, L"FileName");
        ext = ReadText(key, L"FileExName");
        first = static_cast<int>(ReadNumber(key, L"FileNameStartIndex"));
        return !folder.empty() && !stem.empty() && !ext.empty();
    }
    std::wstring Page(int index) const { return folder + stem + std::to_wstring(first + index) + L"." + ext; }
};

void Delay() { Sleep(static_cast<DWORD>(_wtoi(Script(L"DelayMs", L"0").c_str()))); }

void WriteOut(const std::wstring& text) {
    std::string utf8;
    for (wchar_t c : text) utf8 += static_cast<char>(c < 0x80 ? c : '?');
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// The driver's first step: 0 with the picture extension on the standard
// output when the job is to be rendered; otherwise the job is over.
int TakeJob() {
    HKEY key = FindJobKey(true);
    if (!key) return 3;
    JobValues job;
    if (!job.Read(key)) {
        // The job was closed before the driver came to it.
        Journal(L"key empty");
        RegCloseKey(key);
        return 4;
    }
    if (!Scripted()) {
        RegCloseKey(key);
        WriteOut(job.ext == L"jpg" ? L"jpg\n" : L"emf\n");
        return 0;
    }
    int pages = _wtoi(Script(L"Pages", L"1").c_str());
    Delay();
    for (int i = 0; i < pages; ++i) {
        std::wstring page = job.Page(i);
        bool ok = job.ext == L"jpg" ? WriteJpeg(page, i + 1) : WriteEmf(page, i + 1);
        WriteNumber(key, L"CurPage", job.first + i);
        Journal(L"page " + page + (ok ? L"" : L" failed"));
    }
    Report(key, pages, false);
    RegCloseKey(key);
    return 5;
}

std::wstring DosName(const std::wstring& unixPath) {
    typedef WCHAR*(CDECL * DosName)(LPCSTR);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    int bytes = WideCharToMultiByte(CP_UTF8, 0, unixPath.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (!dosName || bytes <= 1) return std::wstring();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, unixPath.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    WCHAR* dos = dosName(utf8.c_str());
    if (!dos) return std::wstring();
    std::wstring result = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The driver's last step: the rendered pages into the job's folder, then
// TotalPages and Status.
int DeliverJob(const std::wstring& unixFolder, bool rendered, int dpi) {
    Delay();
    HKEY key = FindJobKey(false);
    if (!key) return 3;
    JobValues job;
    if (!job.Read(key)) {
        Journal(L"key empty");
        RegCloseKey(key);
        return 4;
    }
    std::wstring from = DosName(unixFolder);
    bool failed = !rendered || from.empty();
    int pages = 0;
    for (int i = 0; !failed; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"\\page%03d.%ls", i + 1, job.ext == L"jpg" ? L"jpg" : L"bmp");
        std::wstring source = from + name;
        if (!Exists(source)) break;
        std::wstring page = job.Page(i);
        bool ok = job.ext == L"jpg" ? CopyFileW(source.c_str(), page.c_str(), FALSE) != FALSE
                                    : pictures::WriteBitmapEmf(page, source, dpi, L"NivoPrinter\0page\0");
        WriteNumber(key, L"CurPage", job.first + i);
        Journal(L"page " + page + (ok ? L"" : L" failed"));
        if (!ok) failed = true;
        ++pages;
    }
    if (pages == 0) failed = true;
    Report(key, failed ? 0 : pages, failed);
    RegCloseKey(key);
    return failed ? 6 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"--print") == 0) return textprint::PrintOnDefaultPrinter(argv[2]) ? 0 : 3;
    if (argc == 2 && wcscmp(argv[1], L"--take") == 0) return TakeJob();
    if (argc == 5 && wcscmp(argv[1], L"--deliver") == 0)
        return DeliverJob(argv[2], wcscmp(argv[3], L"1") == 0, _wtoi(argv[4]));
    fwprintf(stderr, L"usage: nivo_driver.exe --print DOCUMENT | --take | --deliver UNIX_FOLDER RENDERED DPI\n");
    return 2;
}

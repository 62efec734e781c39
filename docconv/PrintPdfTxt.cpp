// The PDF and text routes: a registered PDF reader, or WordPad, started with
// a command line that prints the file on the default printer.
#include <cwchar>
#include <vector>

#include "classlib/Owners.h"
#include "docconv/DocToPic.h"
#include "docconv/FormatDrivers.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

namespace {
const size_t kWordPadEntryChars = 260;
const size_t kCommandChars = 520;
}  // namespace

bool GetAssocExecutable(LPCWSTR progId, std::wstring* path) {
    wchar_t exe[MAX_PATH];
    if (!FindAssocExecutable(progId, exe)) return false;
    if (path) *path = exe;
    return true;
}

BOOL PrintPdfFile(LPCWSTR inputPath) {
    // The path goes between quotes: one of its own would end them and let
    // the rest of the path through as arguments of the reader.
    if (!inputPath || std::wcsstr(inputPath, L"\"")) return FALSE;
    std::wstring exe;
    std::wstring command;
    if (GetAssocExecutable(L"FoxitReader.Document", &exe)) {
        command = L"\"" + exe + L"\" /p \"" + inputPath + L"\"";
    } else if (GetAssocExecutable(L"AcroExch.Document", &exe)) {
        command = L"\"" + exe + L"\" /p  /h \"" + inputPath + L"\"";
    }
    if (command.empty()) return FALSE;
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    if (started) {
        // Not waited for: the reader prints on its own.
        owners::unique_handle thread(process.hThread), reader(process.hProcess);
    }
    return started;
}

bool BuildWordPadCommandLine(const wchar_t* expandedEntry, const wchar_t* inputPath, wchar_t* buffer,
                             size_t bufferChars) {
    const std::wstring command = std::wstring(expandedEntry) + L" /p \"" + inputPath + L"\"";
    // Refused, never cut: a shortened line would print another file.
    if (command.size() + 1 > bufferChars) return false;
    wmemcpy(buffer, command.c_str(), command.size() + 1);
    return true;
}

namespace {
// True when bytes (terminated) read in codePage give text exactly. flags 0
// suits every page; MB_ERR_INVALID_CHARS is refused by UTF-7 and a few others.
bool ReadsBackAs(UINT codePage, DWORD flags, const std::vector<char>& bytes, const wchar_t* text) {
    const int size = static_cast<int>(bytes.size());
    int chars = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (chars <= 0) return false;
    std::vector<wchar_t> back(static_cast<size_t>(chars));
    if (MultiByteToWideChar(codePage, flags, bytes.data(), size, back.data(), chars) != chars) return false;
    return back.back() == L'\0' && std::wcscmp(back.data(), text) == 0;
}
}  // namespace

bool ConvertToExactAnsi(UINT codePage, const wchar_t* text, std::vector<char>* out) {
    // Best fit would turn characters the page lacks into look-alikes (a
    // fullwidth quotation mark into '"'), the default character into '?':
    // either way the program would get another line than the one built.
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &usedDefault);
    if (bytes > 0) {
        if (usedDefault) return false;
        std::vector<char> narrow(static_cast<size_t>(bytes));
        if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, -1, narrow.data(), bytes, nullptr,
                                &usedDefault) <= 0 ||
            usedDefault)
            return false;
        out->swap(narrow);
        return true;
    }
    // UTF-7, UTF-8 and a few other pages take neither the flag nor the
    // used-default pointer (ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER):
    // there the line is converted plainly and kept only when it converts
    // back to itself.
    DWORD error = GetLastError();
    if (error != ERROR_INVALID_FLAGS && error != ERROR_INVALID_PARAMETER) return false;
    bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::vector<char> narrow(static_cast<size_t>(bytes));
    if (WideCharToMultiByte(codePage, 0, text, -1, narrow.data(), bytes, nullptr, nullptr) <= 0) return false;
    if (!ReadsBackAs(codePage, 0, narrow, text)) return false;
    out->swap(narrow);
    return true;
}

BOOL CDocToPic::PrintTxtDoc() {
    FRAME_LOG(L"Start CDocToPic::PrintTxtDoc \n");
    // The path goes between quotes: one of its own would end them.
    if (currentJob.strInputPath.find(L'"') != std::wstring::npos) return 0;
    owners::unique_hkey appPaths;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                    appPaths.put()) != ERROR_SUCCESS)
        return 0;
    wchar_t entry[kWordPadEntryChars] = {};
    LONG entryBytes = sizeof(entry);
    LONG rc = RegQueryValueW(appPaths.get(), L"WORDPAD.EXE", entry, &entryBytes);
    if (rc != ERROR_SUCCESS) return 0;
    entry[kWordPadEntryChars - 1] = L'\0';

    wchar_t expanded[kCommandChars] = {};
    DWORD needed = ExpandEnvironmentStringsW(entry, expanded, kCommandChars);
    if (needed == 0 || needed > kCommandChars) return 0;
    wchar_t command[kCommandChars] = {};
    if (!BuildWordPadCommandLine(expanded, currentJob.strInputPath.c_str(), command, kCommandChars)) return 0;

    // Measured and converted in the thread's page alike: a double-byte page
    // needs more room than the process's page would say. WinExec's program
    // reads the bytes in the process's page, though: where that page reads
    // them as other text (a Japanese thread in a Western process), WordPad
    // would open another name, perhaps another file, so the line is used
    // only when both pages read it alike.
    std::vector<char> narrow;
    if (!ConvertToExactAnsi(CP_THREAD_ACP, command, &narrow)) return 0;
    if (!ReadsBackAs(CP_ACP, MB_ERR_INVALID_CHARS, narrow, command)) return 0;
    if (WinExec(narrow.data(), SW_HIDE) < 32) return 0;
    FRAME_LOG(L"Start CDocToPic::PrintTxtDoc WinExec Overt!\n");
    return 1;
}

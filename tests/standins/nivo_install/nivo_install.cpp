// Stand-in for the virtual printer's installer: installs "NivoPrinter" on
// Wine's PostScript driver with a minimal PPD of our own. Its port is a pipe
// to the bed's driver: Wine's spooler runs the command after "|" on the Unix
// side with the job's PostScript on its standard input; the command is
// nivo_port.sh beside this program. Other printers get a port that writes to
// a file. The test bed runs it once per prefix; registered as HKCU
// "SOFTWARE\Tavorin\NivoPrinter" "Path" it is also the installer the module
// runs when the printer is missing.
//   nivo_install.exe [--fail] [--journal FILE] [--printer NAME] [--default] [--sleep MS]
// --fail ends with exit code 1 without installing anything; --printer installs
// a printer of another name on the same driver (the bed's ordinary default
// printer); --default makes the installed printer the default printer;
// --sleep waits that long first, as a slow installer does. Every run appends
// "install <exit code>" to the journal file when one is given (or named by the
// environment variable NIVO_INSTALL_JOURNAL).
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

const wchar_t kDriver[] = L"Wine PostScript Driver";

const char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PCFileName: \"NIVO.PPD\"\n"
    "*Manufacturer: \"Tavorin\"\n"
    "*Product: \"(NivoPrinter)\"\n"
    "*PSVersion: \"(3010.000) 0\"\n"
    "*ModelName: \"NivoPrinter\"\n"
    "*ShortNickName: \"NivoPrinter\"\n"
    "*NickName: \"NivoPrinter\"\n"
    "*ColorDevice: True\n"
    "*DefaultColorSpace: RGB\n"
    "*LanguageLevel: \"3\"\n"
    "*TTRasterizer: Type42\n"
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n"
    "*DefaultPageRegion: A4\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
    "*PageRegion Letter/Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: A4\n"
    "*ImageableArea A4/A4: \"18 18 577 824\"\n"
    "*ImageableArea Letter/Letter: \"18 18 594 774\"\n"
    "*DefaultPaperDimension: A4\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*PaperDimension Letter/Letter: \"612 792\"\n";

void Journal(const std::wstring& file, int code) {
    if (file.empty()) return;
    FILE* f = _wfopen(file.c_str(), L"a");
    if (!f) return;
    fprintf(f, "install %d\n", code);
    fclose(f);
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetWindowsDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\" + name;
}

// "|/bin/sh '<unix folder of this program>/nivo_port.sh'", or empty when the
// folder has no Unix name (not under Wine).
std::wstring DriverPipePort() {
    typedef char*(CDECL * UnixName)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::wstring();
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring script(exe, n);
    script = script.substr(0, script.find_last_of(L"\\/") + 1) + L"nivo_port.sh";
    char* unix = unixName(script.c_str());
    if (!unix) return std::wstring();
    std::string quoted = "'";
    for (const char* p = unix; *p; ++p) quoted += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    quoted += "'";
    HeapFree(GetProcessHeap(), 0, unix);
    int chars = MultiByteToWideChar(CP_UTF8, 0, quoted.c_str(), -1, nullptr, 0);
    if (chars <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, quoted.c_str(), -1, &wide[0], chars);
    wide.resize(static_cast<size_t>(chars - 1));
    return L"|/bin/sh " + wide;
}

bool WritePpd(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(kPpd, 1, sizeof(kPpd) - 1, f) == sizeof(kPpd) - 1;
    return fclose(f) == 0 && ok;
}

int Install(const std::wstring& name, bool makeDefault) {
    std::wstring ppd = TempFile(L"nivo.ppd");
    if (!WritePpd(ppd)) return 2;
    const wchar_t* environments[] = {L"Windows NT x86", L"Windows x64"};
    for (const wchar_t* env : environments) {
        DRIVER_INFO_3W info = {};
        info.cVersion = 3;
        info.pName = const_cast<LPWSTR>(kDriver);
        info.pEnvironment = const_cast<LPWSTR>(env);
        info.pDriverPath = const_cast<LPWSTR>(L"wineps.drv");
        info.pDataFile = &ppd[0];
        info.pConfigFile = const_cast<LPWSTR>(L"wineps.drv");
        info.pDefaultDataType = const_cast<LPWSTR>(L"RAW");
        if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info),
                                 APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY)) {
            fwprintf(stderr, L"AddPrinterDriverEx %ls failed: %lu\n", env, GetLastError());
            return 3;
        }
    }
    std::wstring port = name == L"NivoPrinter" ? DriverPipePort() : std::wstring();
    if (port.empty()) port = TempFile((name + L"-port.prn").c_str());
    PRINTER_INFO_2W printer = {};
    printer.pPrinterName = const_cast<LPWSTR>(name.c_str());
    printer.pPortName = &port[0];
    printer.pDriverName = const_cast<LPWSTR>(kDriver);
    printer.pPrintProcessor = const_cast<LPWSTR>(L"WinPrint");
    printer.pDatatype = const_cast<LPWSTR>(L"RAW");
    printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (!h) {
        DWORD err = GetLastError();
        if (err != ERROR_PRINTER_ALREADY_EXISTS) {
            fwprintf(stderr, L"AddPrinter failed: %lu\n", err);
            return 4;
        }
    } else {
        ClosePrinter(h);
    }
    if (makeDefault && !SetDefaultPrinterW(name.c_str())) return 5;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring journal;
    wchar_t env[MAX_PATH];
    if (GetEnvironmentVariableW(L"NIVO_INSTALL_JOURNAL", env, MAX_PATH)) journal = env;
    bool fail = false, makeDefault = false;
    std::wstring name = L"NivoPrinter";
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--fail") == 0) fail = true;
        if (wcscmp(argv[i], L"--default") == 0) makeDefault = true;
        if (wcscmp(argv[i], L"--sleep") == 0 && i + 1 < argc) Sleep(static_cast<DWORD>(_wtoi(argv[++i])));
        if (wcscmp(argv[i], L"--printer") == 0 && i + 1 < argc) name = argv[++i];
        if (wcscmp(argv[i], L"--journal") == 0 && i + 1 < argc) journal = argv[++i];
    }
    int code = fail ? 1 : Install(name, makeDefault);
    Journal(journal, code);
    return code;
}

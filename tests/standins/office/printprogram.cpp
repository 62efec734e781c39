// The PDF reader stand-ins (FoxitReader.exe, AcroRd32.exe) and the WordPad
// stand-in (wordpad.exe): each journals its whole command line as "run
// COMMANDLINE" and, given "/p" and a document, prints it on the default
// printer. WordPad lays the document's text out on the printer itself; the
// readers hand the document to the bed's print program, which prints its
// text. STANDIN_APP names the program's control key.
#include <windows.h>
#include <shellapi.h>

#include "StandinCommon.h"
#include "tests/standins/common/TextPrint.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    standin::SetAppName(STANDIN_APP);
    standin::Journal(std::wstring(L"run ") + GetCommandLineW());
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 1;
    bool print = false;
    std::wstring document;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/p") == 0) {
            print = true;
        } else if (argv[i][0] != L'/') {
            document = argv[i];
        }
    }
    LocalFree(argv);
    if (!print || document.empty()) return 2;
    if (standin::AppName() == L"WordPad") {
        standin::Journal(L"print " + document + L" on " + standin::DefaultPrinterName());
        return textprint::PrintOnDefaultPrinter(document) ? 0 : 3;
    }
    return standin::PrintDocument(document, std::wstring()) ? 0 : 3;
}

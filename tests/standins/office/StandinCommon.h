// What every Office, reader and WordPad stand-in shares: its control key, the
// journal, and printing through the printer driver stand-in.
//
// Control: HKCU "Software\NivoStandins\<App>" (App is PowerPoint, Word, Excel,
// FoxitReader, AcroRd32 or WordPad), written by the test before it starts the
// program and read afresh at every call. Values every program knows:
//   Journal          REG_SZ  file the program appends one UTF-8 line per event to
//   RaiseOn          REG_SZ  "Object.Member": that call raises DISP_E_EXCEPTION
//   RaiseDescription REG_SZ  the exception's description text
//   FailOn           REG_SZ  "Object.Member": that call fails with FailHresult
//   FailHresult      DWORD   the HRESULT for FailOn (default E_FAIL)
//   SignalOn         REG_SZ  "Object.Member" (or "create"): set the named event
//   SignalEvent      REG_SZ  ... of this name while that call runs
//   DelayOn          REG_SZ  "Object.Member": that call takes DelayMs longer
//   DelayMs          DWORD   ... this many milliseconds
//   CreateResult     DWORD   a failing HRESULT makes the class factory refuse
//   StayWithoutQuitMs DWORD  an Office server never told to Quit stays this
//                            long after its last release; with it set, the
//                            server journals "server ends" as it leaves
// Each program documents its own further values.
#pragma once
#include <windows.h>

#include <string>

namespace standin {

// The program's control key name ("PowerPoint", ...), set once at start.
void SetAppName(const wchar_t* app);
const std::wstring& AppName();

std::wstring ControlString(const wchar_t* name, const wchar_t* fallback = L"");
DWORD ControlDword(const wchar_t* name, DWORD fallback);
bool HasControl(const wchar_t* name);

// Appends one line to the journal named by the control key (nothing without).
void Journal(const std::wstring& line);

// Sets the event named by SignalEvent when SignalOn equals what.
void SignalIfAsked(const std::wstring& what);

// The folder of the running program, with a trailing backslash.
std::wstring ProgramDir();

// Prints document on printer (empty: the default printer). Only the virtual
// printer "NivoPrinter" produces pages: then the driver stand-in
// (nivo_driver.exe beside this program) is started for the document.
// Journals "print DOCUMENT on PRINTER" and "driver started|missing|skipped".
bool PrintDocument(const std::wstring& document, const std::wstring& printer);

std::wstring DefaultPrinterName();

}  // namespace standin

namespace standin {
// A small valid picture: a baseline JPEG of one 8x8 grey block (with a
// comment that grows with n) or an EMF of n rectangles.
bool WriteJpeg(const std::wstring& path, int n);
bool WriteEmf(const std::wstring& path, int n);
bool WriteTextFile(const std::wstring& path, const std::string& text);
bool FileExists(const std::wstring& path);
}  // namespace standin

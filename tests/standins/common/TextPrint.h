// Printing a text document for real, as the bed's programs that print text do
// it: the text laid out with GDI on a printer, a new page when one is full.
#pragma once
#include <string>

namespace textprint {

// The document's bytes as text: UTF-16 with its byte-order mark, UTF-8 (with
// or without its mark) when the bytes are valid UTF-8, else the ANSI code
// page. Line ends are "\n"; tabs become four blanks and the other control
// characters blanks, so that any file prints as lines of text.
std::wstring ReadText(const std::wstring& document);

// Prints the document's text on `printer` (empty: the default printer) as a
// job named after the document: Tahoma at 11 points, margins of one inch,
// long lines wrapped at a blank where there is one, a new page when the next
// line would run into the bottom margin. At least one page, also for an empty
// document. Returns the number of pages printed, or -1 when the printer could
// not be opened or the job did not go through.
int PrintTextFile(const std::wstring& document, const std::wstring& printer);

// The driver of the bed's virtual printer runs on the Unix side of Wine's
// spooler, whose child sees the Unix environment the bed was started with,
// not the Windows environment of the program that printed. A program that
// prints therefore hands the test's script for the driver on: the driver
// reads HKCU "Software\NivoStandins\Driver", whose REG_SZ values "Pages",
// "Status", "DelayMs" and "Journal" this copies from the environment
// variables NIVO_DRIVER_PAGES, NIVO_DRIVER_STATUS, NIVO_DRIVER_DELAY_MS and
// NIVO_DRIVER_JOURNAL, removing a value whose variable is not set.
void HandScriptToDriver();

// What the bed's programs that print text do with a document: hand the
// script to the driver, print the document on the default printer, and
// journal "print DOCUMENT", "default PRINTER" and "spooled 0|1" to the
// driver's journal (the file named by NIVO_DRIVER_JOURNAL, when set). True
// when the job went through.
bool PrintOnDefaultPrinter(const std::wstring& document);

}  // namespace textprint

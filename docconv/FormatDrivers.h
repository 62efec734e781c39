// The pure parts of the format drivers (the CDocToPic members themselves are
// declared with the engine): the picture-name prefix of the PowerPoint road,
// Excel's paper choice and cell names, the PDF reader look-up and the WordPad
// command line.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Length of the prefix that the first exported picture's name gives: its
// stem less trailing digits, at least one character (a name without a dot
// counts as all stem).
size_t PictureNamePrefixLength(const std::wstring& firstName);

struct ExcelPaper {
    LONG paperCode;
    double widthMm;   // portrait
    double heightMm;
};
const int kExcelPaperCount = 11;
extern const ExcelPaper kExcelPapers[kExcelPaperCount];

// The paper row and orientation (1 portrait, 2 landscape) for content of
// widthMm by heightMm.
void ChooseExcelPaper(double widthMm, double heightMm, LONG* paperCode, LONG* orientation);
// Points to millimetres as the driver converts them.
double ExcelPointsToMm(double points);

// "A1" style name of a cell; empty for a column outside 1 to 702.
std::wstring GetExcelCellName(int column, int row);

// The existing executable associated with progId's default verb; stored in
// *path only on success.
bool GetAssocExecutable(LPCWSTR progId, std::wstring* path);

// The text (with its terminator) in the 8-bit code page, only when every
// character converts exactly: no best fit, no default character. False, and
// *out untouched, otherwise.
bool ConvertToExactAnsi(UINT codePage, const wchar_t* text, std::vector<char>* out);

// The WordPad command line: the expanded entry, " /p ", the quoted input
// path. False (nothing built) when it would not fit 520 characters.
bool BuildWordPadCommandLine(const wchar_t* expandedEntry, const wchar_t* inputPath, wchar_t* buffer,
                             size_t bufferChars);

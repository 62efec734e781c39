// Placeholders for the Office, PDF and text drivers until they are built:
// each declines, so the printer road hands the document to the shell's
// "print" verb, and a presentation takes the printer road.
#include "docconv/DocToPic.h"

bool CDocToPic::TryConvertPPT(LPCWSTR) { return false; }
bool CDocToPic::ConvertPPTFile() { return false; }
BOOL CDocToPic::ConvertWordFile() { return FALSE; }
BOOL CDocToPic::ConvertExcelFile() { return FALSE; }
BOOL CDocToPic::PrintTxtDoc() { return FALSE; }
BOOL PrintPdfFile(LPCWSTR) { return FALSE; }

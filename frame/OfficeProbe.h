// Whether Word, Excel or PowerPoint is installed, and which program opens a
// file type; answered from the registry alone, never cached.
#pragma once
#include <windows.h>

bool IsOfficeAppInstalled(LPCWSTR progId, LPCWSTR exeName);
bool IsPowerPointInstalled();
bool IsWordInstalled();
bool IsExcelInstalled();
bool IsExtensionOpenedBy(LPCWSTR pathOrExtension, LPCWSTR exeName);
// The shell's executable for assoc's default verb (a ProgID, or an extension
// with its dot), when the query succeeds and the file exists.
bool FindAssocExecutable(LPCWSTR assoc, wchar_t (&exe)[MAX_PATH]);

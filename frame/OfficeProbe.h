// Whether Word, Excel or PowerPoint is installed, and which program opens a
// file type; answered from the registry alone, never cached.
#pragma once
#include <windows.h>

bool IsOfficeAppInstalled(LPCWSTR progId, LPCWSTR exeName);
bool IsPowerPointInstalled();
bool IsWordInstalled();
bool IsExcelInstalled();
bool IsExtensionOpenedBy(LPCWSTR pathOrExtension, LPCWSTR exeName);

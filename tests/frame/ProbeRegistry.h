// Registry and file helpers for the installation-probe tests: registrations
// written into the class keys of either registry view, and stand-in files.
#pragma once
#include <windows.h>

#include <string>

namespace probetest {

enum class View { None, Native64, Wow6432Node, Both };

std::wstring GuidText(const GUID& g);
// HKCR\<progId>\CLSID = the class id (skipped when progId is empty).
void RegisterProgId(const std::wstring& progId, const GUID& clsid);
// HKCR\CLSID\{id}\LocalServer32 in the 64-bit view, or under Wow6432Node.
void RegisterLocalServer(const GUID& clsid, View view, const std::wstring& value, DWORD type = REG_SZ);
void RemoveProgId(const std::wstring& progId);
void RemoveClass(const GUID& clsid);
// Reads HKCR\<progId>\CLSID's default value; false when absent.
bool ReadProgIdClsid(const std::wstring& progId, std::wstring* value);
void WriteProgIdClsid(const std::wstring& progId, const std::wstring& value);
// Creates an empty file (and its folders).
void TouchFile(const std::wstring& path);

}  // namespace probetest

// The bounded path join that the web converter forms every path with; its
// file and search handles are owned by classlib/Owners.h.
#pragma once
#include <windows.h>

#include "classlib/Owners.h"

#include <cwchar>
#include <initializer_list>

// Joins the parts into out; false (out empty) when the whole, with its
// terminator, does not fit: a path is never cut short.
inline bool WebJoinPath(wchar_t (&out)[MAX_PATH], std::initializer_list<LPCWSTR> parts) {
    size_t used = 0;
    for (LPCWSTR part : parts) {
        size_t n = wcslen(part);
        if (n >= MAX_PATH - used) {
            out[0] = L'\0';
            return false;
        }
        wmemcpy(out + used, part, n);
        used += n;
    }
    out[used] = L'\0';
    return true;
}

// The host's HTML print handler: a plain object called as virtual member
// functions (the host's own calling convention), never reference-counted.
#pragma once
#include <windows.h>

struct IHtmlPrintHandler {
    virtual void OnWindowCreate() = 0;
    virtual void OnWindowClose() = 0;
    virtual void PrintHtml(LPCWSTR path) = 0;
};

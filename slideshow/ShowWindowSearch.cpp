// The show-window search: pure window enumeration, no automation here (the
// caption itself is set by the controller).
#include "slideshow/ShowWindowSearch.h"

#include <shlwapi.h>

#include <cwchar>

// Finds windows by walking the system's enumerations with a search record passed through lParam: a
// callback stores its match in the record and returns FALSE to stop, so an untouched hFound means
// nothing matched. One search looks over all top-level windows for a marker in the title; the
// other stays on a single thread's windows and checks class, title and, for older versions, the
// child windows.
const wchar_t kCaptionMarker[] = L"{412622B5-1EA8-46d1-8ED5-D5C7C5E0F939}";

namespace {
const int kTextChars = 260;
const wchar_t kShowClass[] = L"screenClass";
const wchar_t kFrameClass[] = L"PPTFrameClass";
const wchar_t kPresenterText[] = L"Presenter";
}  // namespace

BOOL CALLBACK EnumCaptionMarkerProc(HWND hWnd, LPARAM lParam) {
    auto* search = reinterpret_cast<CaptionMarkerSearch*>(lParam);
    if (!hWnd || !search || !search->pszMarker) return TRUE;
    wchar_t title[kTextChars] = {};
    if (GetWindowTextW(hWnd, title, kTextChars) <= 0 || !title[0]) return TRUE;
    if (!wcsstr(title, search->pszMarker)) return TRUE;
    search->hFound = hWnd;
    return FALSE;
}

BOOL CALLBACK EnumPresenterChildProc(HWND hWnd, LPARAM lParam) {
    if (!hWnd) return TRUE;
    wchar_t title[kTextChars] = {};
    GetWindowTextW(hWnd, title, kTextChars);
    if (wcsstr(title, kPresenterText)) {
        if (BYTE* flag = reinterpret_cast<BYTE*>(lParam)) *flag = 1;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK EnumShowWindowProc(HWND hWnd, LPARAM lParam) {
    auto* search = reinterpret_cast<ShowWindowSearch*>(lParam);
    if (!hWnd || !search || !search->pszBaseName) return TRUE;
    wchar_t title[kTextChars] = {};
    if (GetWindowTextW(hWnd, title, kTextChars) <= 0 || !title[0]) return TRUE;
    wchar_t className[kTextChars] = {};
    if (GetClassNameW(hWnd, className, kTextChars) <= 0) return TRUE;
    // The class must match exactly, while the title need only contain the base name, since
    // PowerPoint adds its own words around it.
    if (wcscmp(className, kShowClass) != 0 && wcscmp(className, kFrameClass) != 0) return TRUE;
    if (!wcsstr(title, search->pszBaseName)) return TRUE;
    if (!search->bNewVersion) {
        // Before version 14 the presenter view is a window of the same kind;
        // it is hidden so that the host sees only the show.
        BYTE presenter = 0;
        EnumChildWindows(hWnd, EnumPresenterChildProc, reinterpret_cast<LPARAM>(&presenter));
        if (presenter) {
            ShowWindow(hWnd, SW_HIDE);
            // The search goes on after hiding, because the show itself is another window of the
            // same thread.
            return TRUE;
        }
    }
    search->hFound = hWnd;
    return FALSE;
}

HWND FindCaptionMarkerWindow(LPCWSTR marker) {
    CaptionMarkerSearch search = {marker, nullptr};
    EnumWindows(EnumCaptionMarkerProc, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

HWND FindShowWindow(HWND appWnd, LPCWSTR path, bool bNewVersion) {
    if (!appWnd || !path) return nullptr;
    wchar_t baseName[kTextChars] = {};
    // The name is copied because the extension is cut off in place and the caller's path must stay
    // intact: C:\a\Report.pptx gives Report.pptx, then Report. A longer name is cut to 259
    // characters and a terminator.
    lstrcpynW(baseName, PathFindFileNameW(path), kTextChars);
    PathRemoveExtensionW(baseName);
    DWORD threadId = GetWindowThreadProcessId(appWnd, nullptr);
    if (!threadId) return nullptr;
    ShowWindowSearch search = {baseName, nullptr, static_cast<BYTE>(bNewVersion ? 1 : 0)};
    EnumThreadWindows(threadId, EnumShowWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

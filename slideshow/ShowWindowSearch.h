// Finding PowerPoint's application window by a caption marker, and the show
// window among the top-level windows of that window's thread.
#pragma once
#include <windows.h>

// PowerPoint's caption is set to this text for the time of one enumeration.
extern const wchar_t kCaptionMarker[];

struct CaptionMarkerSearch {
    LPCWSTR pszMarker;
    HWND hFound;
};

struct ShowWindowSearch {
    LPCWSTR pszBaseName;  // a 260-character buffer: file name without extension
    HWND hFound;
    BYTE bNewVersion;     // PowerPoint 14 or later: no presenter window to skip
};

// Enumeration callbacks: TRUE goes on, FALSE stops.
BOOL CALLBACK EnumCaptionMarkerProc(HWND hWnd, LPARAM lParam);   // CaptionMarkerSearch*
BOOL CALLBACK EnumShowWindowProc(HWND hWnd, LPARAM lParam);      // ShowWindowSearch*
BOOL CALLBACK EnumPresenterChildProc(HWND hWnd, LPARAM lParam);  // BYTE* presenter flag

// The first top-level window whose title holds the marker, or NULL.
HWND FindCaptionMarkerWindow(LPCWSTR marker);

// The show window among the top-level windows of appWnd's thread, or NULL.
// Raises nothing.
HWND FindShowWindow(HWND appWnd, LPCWSTR path, bool bNewVersion);

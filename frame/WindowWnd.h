// A minimal zero-size tool window with a modal message loop.
#pragma once
#include <windows.h>

class CWindowWnd {
public:
    CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    virtual LPCWSTR GetWindowClassName() const;
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    HWND Create(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle);
    HWND CreateInRect(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle, const RECT& rc, HMENU menu);
    HWND CreateEx(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HMENU menu);
    bool RegisterWindowClass();
    // Runs on the creating thread until the window is gone or a quit arrives;
    // returns the wParam of the last posted WM_CLOSE, else 0.
    UINT_PTR ShowModal();
    void Close(UINT_PTR result);
    LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL PostMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void UnregisterWindowClass();
    static const wchar_t kClassName[];

protected:
    HWND m_hWnd;
    WNDPROC m_OldWndProc;

private:
    // Set while ShowModal's loop runs on the window's thread.
    bool m_bInModal;
};

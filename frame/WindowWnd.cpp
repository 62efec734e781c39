// The "PPtWaitWnd" tool window: registration, the object-bound window procedure
// and the modal loop that keeps the owner disabled.
#include "frame/WindowWnd.h"

// Ties a window to a C++ object. CreateEx passes the object as the creation parameter, WndProc
// stores it in the window's user data at WM_NCCREATE and routes later messages to the virtual
// HandleMessage, and WM_NCDESTROY cuts the link and clears m_hWnd. ShowModal's loop ends on that
// cleared handle. The user data is a raw pointer, so the object must outlive its window.
const wchar_t CWindowWnd::kClassName[] = L"PPtWaitWnd";

CWindowWnd::CWindowWnd() : m_hWnd(nullptr), m_OldWndProc(DefWindowProcW), m_bInModal(false) {}

LPCWSTR CWindowWnd::GetWindowClassName() const { return kClassName; }

// Overrides pass on what they do not finish themselves. The default procedure destroys the window
// on WM_CLOSE, which is what lets ShowModal end.
LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(m_OldWndProc, m_hWnd, msg, wParam, lParam);
}

HWND CWindowWnd::Create(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle) {
    return CreateEx(owner, name, style, exStyle, 0, 0, 0, 0, nullptr);
}

HWND CWindowWnd::CreateInRect(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle, const RECT& rc, HMENU menu) {
    return CreateEx(owner, name, style, exStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, menu);
}

HWND CWindowWnd::CreateEx(HWND owner, LPCWSTR name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                          HMENU menu) {
    if (!RegisterWindowClass()) return nullptr;
    HWND hWnd = CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, cx, cy, owner, menu, nullptr, this);
    // WndProc has already set m_hWnd, so handlers running during creation can use it; this
    // assignment leaves it null if creation fails.
    m_hWnd = hWnd;
    return hWnd;
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW wc = {};
    wc.style = 0;
    wc.lpfnWndProc = WndProc;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = GetWindowClassName();
    if (RegisterClassW(&wc)) return true;
    // Every window of the class registers again, so an existing class counts as success.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void CWindowWnd::UnregisterWindowClass() { UnregisterClassW(kClassName, nullptr); }

LRESULT CALLBACK CWindowWnd::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self;
    if (msg == WM_NCCREATE) {
        // The class is registered for the whole process: other code may
        // create a window of it without an object, which then stays the
        // default window procedure's.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = cs ? static_cast<CWindowWnd*>(cs->lpCreateParams) : nullptr;
        if (self) {
            self->m_hWnd = hWnd;
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (msg == WM_NCDESTROY && self) {
            LRESULT result = CallWindowProcW(self->m_OldWndProc, hWnd, msg, wParam, lParam);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            self->m_hWnd = nullptr;
            // A window destroyed by a sent message (a WM_CLOSE sent, not
            // posted) leaves the modal loop waiting in GetMessageW with
            // nothing posted: wake it so it sees the window is gone.
            if (self->m_bInModal) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            return result;
        }
    }
    if (!self) return DefWindowProcW(hWnd, msg, wParam, lParam);
    // No exception may leave a window procedure.
    try {
        return self->HandleMessage(msg, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

UINT_PTR CWindowWnd::ShowModal() {
    UINT_PTR result = 0;
    // Read now, because the window is normally gone when the owner is enabled again.
    HWND owner = m_hWnd ? GetWindow(m_hWnd, GW_OWNER) : nullptr;
    bool quit = false;
    WPARAM quitCode = 0;
    if (m_hWnd) {
        ShowWindow(m_hWnd, SW_SHOWNORMAL);
        if (owner) EnableWindow(owner, FALSE);
        m_bInModal = true;
        MSG msg;
        while (m_hWnd && IsWindow(m_hWnd)) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                quit = true;
                quitCode = msg.wParam;
                break;
            }
            if (got == -1) break;
            // Only a posted WM_CLOSE passes through here, so Close(7) makes ShowModal return 7.
            // The owner is enabled before the dispatch destroys the window; otherwise Windows
            // could activate another program's window instead.
            if (msg.message == WM_CLOSE && msg.hwnd == m_hWnd) {
                result = msg.wParam;
                if (owner) EnableWindow(owner, TRUE);
                SetFocus(owner);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        m_bInModal = false;
        // Take back the wake-up posted at the window's end, if any; hwnd -1
        // matches thread messages only.
        if (!m_hWnd) PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL, PM_REMOVE);
    }
    if (owner) EnableWindow(owner, TRUE);
    SetFocus(owner);
    // This loop consumed the WM_QUIT, so it is posted again for the outer message loop.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

void CWindowWnd::Close(UINT_PTR result) {
    HWND hWnd = m_hWnd;
    // Posting puts the result in the queue where ShowModal reads it, and also works from another
    // thread.
    if (hWnd && IsWindow(hWnd)) ::PostMessageW(hWnd, WM_CLOSE, result, 0);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
}

BOOL CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, msg, wParam, lParam);
}

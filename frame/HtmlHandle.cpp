// The HTML print window: reports create and close to the host's handler and
// hands it every posted path on the window's thread.
#include "frame/HtmlHandle.h"

#include <cwchar>

// A path crosses to the window's thread as a heap block whose address travels in wParam.
// m_outstanding holds the blocks not yet claimed, under m_lock because posting and handling may
// run on different threads. Whoever removes an address from the set owns that block and frees it.
HtmlHandle::HtmlHandle() : m_pHandler(nullptr) { InitializeCriticalSection(&m_lock); }

HtmlHandle::~HtmlHandle() {
    FreeOutstanding();
    DeleteCriticalSection(&m_lock);
}

bool HtmlHandle::TakeBlock(void* block) {
    EnterCriticalSection(&m_lock);
    // The erase decides ownership: for one address only the first caller gets true, so a block is
    // not freed twice, and an unknown address is never dereferenced.
    bool known = m_outstanding.erase(block) != 0;
    LeaveCriticalSection(&m_lock);
    return known;
}

void HtmlHandle::FreeOutstanding() {
    EnterCriticalSection(&m_lock);
    for (void* block : m_outstanding) HeapFree(GetProcessHeap(), 0, block);
    m_outstanding.clear();
    LeaveCriticalSection(&m_lock);
}

LRESULT HtmlHandle::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    IHtmlPrintHandler* handler = m_pHandler;
    switch (msg) {
    case WM_CREATE:
        if (handler) handler->OnWindowCreate();
        break;
    case WM_CLOSE:
        if (handler) handler->OnWindowClose();
        break;
    case kPrintMessage: {
        void* block = reinterpret_cast<void*>(wParam);
        if (block && TakeBlock(block)) {
            // The block has left the outstanding set: free it whatever the
            // host's handler does, then let its exception go on to the
            // window procedure's edge.
            try {
                if (handler) handler->PrintHtml(static_cast<LPCWSTR>(block));
            } catch (...) {
                HeapFree(GetProcessHeap(), 0, block);
                throw;
            }
            HeapFree(GetProcessHeap(), 0, block);
        }
        break;
    }
    case WM_DESTROY:
        // Paths still queued for this window will never be delivered.
        FreeOutstanding();
        break;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

bool HtmlHandle::PostPrintHtml(LPCWSTR path) {
    HWND hWnd = m_hWnd;
    if (!hWnd || !path) return false;
    size_t len = wcsnlen(path, kPathChars);
    // At most 259 characters fit; a count of 260 means no terminator was found in range.
    if (len >= kPathChars) return false;
    auto* block = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPathChars * sizeof(wchar_t)));
    if (!block) return false;
    wmemcpy(block, path, len + 1);
    bool kept = true;
    // Record the block before posting: the window's thread may handle the message before
    // PostMessageW returns, and would ignore an unrecorded address.
    EnterCriticalSection(&m_lock);
    try {
        m_outstanding.insert(block);
    } catch (...) {
        kept = false;
    }
    LeaveCriticalSection(&m_lock);
    if (!kept) {
        HeapFree(GetProcessHeap(), 0, block);
        return false;
    }
    if (::PostMessageW(hWnd, kPrintMessage, reinterpret_cast<WPARAM>(block), 0)) return true;
    if (TakeBlock(block)) HeapFree(GetProcessHeap(), 0, block);
    return false;
}

// The tool window through which the host's HTML print handler runs on the
// window's own thread.
#pragma once
#include <set>

#include "frame/HtmlPrintHandler.h"
#include "frame/WindowWnd.h"

class HtmlHandle : public CWindowWnd {
public:
    static const UINT kPrintMessage = WM_USER + 1;
    static const size_t kPathChars = 260;

    HtmlHandle();
    ~HtmlHandle();

    void SetHandler(IHtmlPrintHandler* handler) { m_pHandler = handler; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Posts a copy of the path to the window. False when there is no window,
    // the path does not fit the 260-character block, or the post fails.
    bool PostPrintHtml(LPCWSTR path);

private:
    bool TakeBlock(void* block);
    void FreeOutstanding();

    IHtmlPrintHandler* volatile m_pHandler;
    // The window is a top-level window any program can post to, so only blocks
    // this object allocated and has not yet freed are accepted.
    CRITICAL_SECTION m_lock;
    std::set<void*> m_outstanding;
};

// Owning wrappers for the file and search handles of the web converter, and the
// bounded path join it forms every path with.
#pragma once
#include <windows.h>

#include <cwchar>
#include <initializer_list>

// A file handle (INVALID_HANDLE_VALUE when empty), closed once.
class WebFileHandle {
public:
    explicit WebFileHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~WebFileHandle() { Reset(); }
    WebFileHandle(const WebFileHandle&) = delete;
    WebFileHandle& operator=(const WebFileHandle&) = delete;
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    void Reset() {
        if (Valid()) CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};

// A directory search handle (INVALID_HANDLE_VALUE when empty), closed once.
class WebFindHandle {
public:
    explicit WebFindHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~WebFindHandle() {
        if (Valid()) FindClose(m_h);
    }
    WebFindHandle(const WebFindHandle&) = delete;
    WebFindHandle& operator=(const WebFindHandle&) = delete;
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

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

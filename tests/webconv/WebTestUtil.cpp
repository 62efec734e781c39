// Helpers of the web converter's tests.
#include "WebTestUtil.h"

#include <cwchar>

#include "TestHost.h"

namespace webtest {

// Fills just the two path fields. Unlike StartConvert it checks no lengths, sets no notification
// and leaves the state alone until Convert runs.
void WebConverter::Prepare(const std::wstring& input, const std::wstring& folder) {
    // wcsncpy pads the remainder with NULs, so a shorter input leaves nothing of an earlier,
    // longer one.
    wcsncpy(m_szInputPath, input.c_str(), MAX_PATH - 1);
    std::wstring dir = folder;
    // Convert joins folder and page name directly, so "D:\out" must become "D:\out\" first.
    if (dir.empty() || dir.back() != L'\\') dir += L'\\';
    wcsncpy(m_szOutputDir, dir.c_str(), MAX_PATH - 1);
}

// False means either that the wait did not succeed in time or that there is no thread, because
// none was started or Stop has deleted it.
bool WebConverter::WaitThread(DWORD ms) const {
    HANDLE h = ThreadHandle();
    return h && WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
}

// A file that cannot be opened and an empty file both give an empty string. Pass ok to tell them
// apart.
std::string ReadBytes(const std::wstring& path, bool* ok) {
    std::string out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (ok) *ok = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return out;
    char buf[8192];
    // At the end of the file ReadFile succeeds with 0 bytes, so the loop has to test both its
    // result and the count.
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

// An existing file is cut to nothing first, but a missing folder is not created. A short write
// counts as failure.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder must end in a backslash, as the "*" is appended directly. A missing folder gives the
// same empty list as an empty one. Subfolders are named but not entered.
std::vector<std::wstring> ListNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

std::string SourceTemplate(const std::wstring& name) {
    // The sources are reached through the drive Wine maps to the Unix root.
    std::wstring dir = L"Z:" + testhost::Widen(WEBCONV_TEMPLATE_DIR);
    for (wchar_t& c : dir) {
        if (c == L'/') c = L'\\';
    }
    return ReadBytes(dir + L"\\" + name);
}

// One pass from left to right, so inserted text is not scanned again: "100%% %s" with "a%sb" gives
// "100% a%sb". A "%" before any other character, or at the end, is copied as it is.
std::string ExpectedPage(const std::string& tpl, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == 's') {
            out += text;
            ++i;
        } else if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += tpl[i];
        }
    }
    return out;
}

const std::vector<std::wstring>& TemplateNames() {
    static const std::vector<std::wstring> names = {L"FLASH.HTM", L"MP.HTM",  L"MPOLD.HTM", L"PICTURE.HTM",
                                                    L"QT.HTM",    L"RM.HTM",  L"RMOLD.HTM", L"TEXT.HTM"};
    return names;
}

}  // namespace webtest

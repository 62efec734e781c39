// The class library's exception objects and their messages.
#include "classlib/AfxException.h"

#include <cwchar>

// Implements exceptions that live on the heap and are thrown by pointer: the AfxThrow functions
// create them, and whoever catches one for good ends it with Delete. Each GetErrorMessage sets the
// help context, builds its text and lets CopyMessage fit it into the caller's buffer; the base
// class has no text and reports FALSE.
void CException::Delete() { delete this; }

BOOL CException::CopyMessage(const std::wstring& text, LPWSTR buffer, UINT maxChars) {
    if (!buffer || maxChars == 0) return FALSE;
    // maxChars includes the terminator, so a longer text is cut: with 8, "Out of memory." becomes
    // "Out of " plus the null. The test above keeps maxChars - 1 from wrapping at zero.
    size_t n = text.size() < maxChars - 1 ? text.size() : maxChars - 1;
    wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return TRUE;
}

BOOL CException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    // Emptied even though there is no message, so a caller that ignores the FALSE still reads a
    // terminated string.
    if (buffer && maxChars) buffer[0] = L'\0';
    return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    return CopyMessage(L"Out of memory.", buffer, maxChars);
}

CFileException::CFileException(int cause, LONG osError, LPCWSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : L"") {}

BOOL CFileException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    // Holds the longest result, 49 characters with two 11-character numbers; the file name, of any
    // length, is added to the wstring instead.
    wchar_t text[64];
    swprintf(text, 64, L"File error %d (system error %ld)", m_cause, static_cast<long>(m_lOsError));
    std::wstring message = text;
    if (!m_strFileName.empty()) message += L": " + m_strFileName;
    return CopyMessage(message, buffer, maxChars);
}

BOOL COleException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    LPWSTR system = nullptr;
    // The system allocates the text and stores its address in system, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are supplied for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(m_sc), 0, reinterpret_cast<LPWSTR>(&system), 0, nullptr);
    std::wstring message;
    if (n && system) {
        message.assign(system, n);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    }
    if (system) LocalFree(system);
    // Codes without a system text still give a message, with the code as eight hex digits, such as
    // "OLE error 0x80020009".
    if (message.empty()) {
        wchar_t text[32];
        swprintf(text, 32, L"OLE error 0x%08X", static_cast<unsigned>(m_sc));
        message = text;
    }
    return CopyMessage(message, buffer, maxChars);
}

COleDispatchException::COleDispatchException(LPCWSTR description, UINT helpContext, WORD code)
    : m_wCode(code), m_dwHelpContext(helpContext), m_strDescription(description ? description : L"") {}

BOOL COleDispatchException::GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext) const {
    // The one override here that passes on a real help context; the others report 0.
    if (helpContext) *helpContext = m_dwHelpContext;
    return CopyMessage(m_strDescription, buffer, maxChars);
}

void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowOleException(HRESULT sc) { throw new COleException(sc); }

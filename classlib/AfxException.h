// The class library's exceptions. They are thrown as pointers
// (`throw new COleException(hr)`) and the code that catches one frees it with
// Delete(), after reading what it needs.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <string>

class CException {
public:
    CException() = default;
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees a heap-allocated exception; the only way a catcher ends one.
    void Delete();
    // Copies the message (always NUL-terminated, cut to maxChars) and stores
    // the help context when asked; FALSE when there is no message.
    virtual BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const;

protected:
    static BOOL CopyMessage(const std::wstring& text, LPWSTR buffer, UINT maxChars);
};

class CMemoryException : public CException {
public:
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
};

class CFileException : public CException {
public:
    enum Cause { none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied };
    explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr);
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
    int m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;
};

// A failed OLE call that carried no exception information.
class COleException : public CException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    // The system's text for the HRESULT, else "OLE error 0x%08X".
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
    HRESULT m_sc;
};

// An automation server reported DISP_E_EXCEPTION with exception information.
class COleDispatchException : public CException {
public:
    COleDispatchException(LPCWSTR description, UINT helpContext, WORD code);
    // The description text, with the server's help context.
    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;
    WORD m_wCode;
    SCODE m_scError = S_OK;
    DWORD m_dwHelpContext;
    std::wstring m_strDescription;
    std::wstring m_strSource;
    std::wstring m_strHelpFile;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowOleException(HRESULT sc);

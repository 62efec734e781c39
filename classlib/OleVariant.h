// Small owning wrappers for the automation value types: a BSTR freed once and
// a VARIANT cleared once. Allocation failures raise CMemoryException.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

class CBstr {
public:
    CBstr() = default;
    explicit CBstr(LPCWSTR text);
    ~CBstr() { Free(); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    CBstr(CBstr&& other) noexcept : m_str(other.Detach()) {}
    CBstr& operator=(CBstr&& other) noexcept;

    BSTR Get() const { return m_str; }
    // Frees the old string and gives the address for an out-parameter.
    BSTR* Put() { Free(); return &m_str; }
    BSTR Detach() { BSTR s = m_str; m_str = nullptr; return s; }
    void Free() { if (m_str) { SysFreeString(m_str); m_str = nullptr; } }
    std::wstring Str() const { return m_str ? std::wstring(m_str, SysStringLen(m_str)) : std::wstring(); }

private:
    BSTR m_str = nullptr;
};

// An owned VARIANT. The typed constructors give the forms automation calls
// take: a text (VT_BSTR), a 16- or 32-bit integer, a boolean, an error code.
class COleVariant : public tagVARIANT {
public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& src);
    COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}
    explicit COleVariant(LPCWSTR text);
    // vtSrc: VT_I4 (default), VT_I2, VT_INT, VT_BOOL or VT_ERROR.
    COleVariant(long value, VARTYPE vtSrc);
    explicit COleVariant(double value);
    ~COleVariant() { VariantClear(this); }
    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const COleVariant& src) { return *this = static_cast<const VARIANT&>(src); }

    void Clear() { VariantClear(this); }
    // Clears the old value and gives the address for an out-parameter.
    VARIANT* Put() { VariantClear(this); return this; }
    // Hands the value away, leaving VT_EMPTY.
    VARIANT Detach();
};

// DISP_E_PARAMNOTFOUND as VT_ERROR: the value of an omitted optional argument.
COleVariant OmittedVariant();

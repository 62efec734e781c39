// The owning BSTR and VARIANT wrappers.
#include "classlib/OleVariant.h"

#include "classlib/AfxException.h"

// Gives BSTRs and VARIANTs a single owner each, whose destructor frees the value. Copying a
// COleVariant duplicates its content through VariantCopy, while CBstr can only be moved, and
// Detach on either passes the duty to free to the caller.
CBstr::CBstr(LPCWSTR text) {
    if (text) {
        m_str = SysAllocString(text);
        if (!m_str) AfxThrowMemoryException();
    }
}

CBstr& CBstr::operator=(CBstr&& other) noexcept {
    if (this != &other) {
        Free();
        m_str = other.Detach();
    }
    return *this;
}

COleVariant::COleVariant(const VARIANT& src) {
    // VariantCopy clears its destination first, so the destination must already be a valid
    // VARIANT.
    VariantInit(this);
    HRESULT hr = VariantCopy(this, const_cast<VARIANT*>(&src));
    if (FAILED(hr)) AfxThrowOleException(hr);
}

COleVariant::COleVariant(LPCWSTR text) {
    VariantInit(this);
    // SysAllocString returns NULL for null text too; substituting a text makes NULL mean only a
    // failed allocation.
    bstrVal = SysAllocString(text ? text : L"");
    if (!bstrVal) AfxThrowMemoryException();
    vt = VT_BSTR;
}

COleVariant::COleVariant(long value, VARTYPE vtSrc) {
    VariantInit(this);
    switch (vtSrc) {
    case VT_I2: iVal = static_cast<SHORT>(value); break;
    case VT_INT: intVal = static_cast<INT>(value); break;
    case VT_BOOL: boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_ERROR: scode = static_cast<SCODE>(value); break;
    // An unlisted type also rewrites vtSrc, so the tag matches the field: 5 with VT_R8 becomes a
    // VT_I4 of 5.
    default: vtSrc = VT_I4; lVal = value; break;
    }
    vt = vtSrc;
}

COleVariant::COleVariant(double value) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    if (&src != this) {
        HRESULT hr = VariantCopy(this, const_cast<VARIANT*>(&src));
        if (FAILED(hr)) AfxThrowOleException(hr);
    }
    return *this;
}

VARIANT COleVariant::Detach() {
    VARIANT v = *static_cast<VARIANT*>(this);
    VariantInit(this);
    return v;
}

COleVariant OmittedVariant() { return COleVariant(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

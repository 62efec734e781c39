// Our dispatch driver: an owned IDispatch of an automation server, created by
// ProgID or attached, and invoked by DISPID with typed arguments and a typed
// result. A failed call raises COleDispatchException (the server gave
// exception information) or COleException (any other failure).
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>

#include "classlib/AfxException.h"
#include "classlib/OleVariant.h"

// One argument of an automation call, with its VARIANT type fixed by the
// factory that made it. By-value arguments own their value; by-reference
// arguments point at the caller's storage, which must outlive the call.
class DispArg {
public:
    static DispArg I2(short value);
    static DispArg I4(long value);
    static DispArg Int(int value);           // VT_INT
    static DispArg Bool(bool value);         // VT_BOOL
    static DispArg R4(float value);
    static DispArg R8(double value);
    static DispArg Str(LPCWSTR text);        // VT_BSTR, a copy of the text
    static DispArg Missing();                // VT_ERROR, DISP_E_PARAMNOTFOUND
    static DispArg Var(const VARIANT& value);  // the VARIANT's own type, by value
    static DispArg Ref(VARIANT* value);      // VT_BYREF|VT_VARIANT
    // VT_BYREF|vt, pointing at storage of that type (long* for VT_I4, ...).
    static DispArg ByRef(VARTYPE vt, void* storage);

    DispArg(const DispArg& other) : m_value(other.m_value) {}
    DispArg& operator=(const DispArg& other) { m_value = other.m_value; return *this; }
    const VARIANT& Value() const { return m_value; }

private:
    DispArg() = default;
    COleVariant m_value;
};

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    // Takes ownership of one reference when autoRelease is TRUE.
    explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
    ~COleDispatchDriver() { ReleaseDispatch(); }
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;
    COleDispatchDriver(COleDispatchDriver&& other) noexcept;
    COleDispatchDriver& operator=(COleDispatchDriver&& other) noexcept;

    // ProgID to class id, then the local server, then its IDispatch. A failed
    // creation answers FALSE (the HRESULT in *error when given), never throws.
    BOOL CreateDispatch(LPCWSTR progId, COleException* error = nullptr);
    BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
    // Releases what is held, then holds dispatch.
    void AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease = TRUE);
    // Hands the reference to the caller; the driver is empty afterwards.
    LPDISPATCH DetachDispatch();
    void ReleaseDispatch();

    // Calls member dispid with flags (DISPATCH_METHOD, DISPATCH_PROPERTYGET,
    // DISPATCH_PROPERTYPUT). args are in the member's own order; for a put the
    // last one is the value. vtRet VT_EMPTY wants no result; otherwise pvRet
    // receives it coerced to vtRet: short* (VT_I2), long* (VT_I4), int*
    // (VT_INT), float* (VT_R4), double* (VT_R8), BOOL* (VT_BOOL), SCODE*
    // (VT_ERROR), std::wstring* (VT_BSTR), LPDISPATCH* (VT_DISPATCH, one
    // reference for the caller, NULL when the server returns no object),
    // LPUNKNOWN* (VT_UNKNOWN), VARIANT* (VT_VARIANT: cleared, then the raw
    // result moved in).
    void InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                      std::initializer_list<DispArg> args = {}) const;
    void GetProperty(DISPID dispid, VARTYPE vtProp, void* pvProp) const;
    void SetProperty(DISPID dispid, const DispArg& value) const;

    LPDISPATCH m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;
};

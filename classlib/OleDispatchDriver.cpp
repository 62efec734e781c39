// The dispatch driver: creation by ProgID, IDispatch::Invoke with the
// arguments reversed into rgvarg, results coerced to the asked type, and the
// mapping of failures to the class library's exceptions.
#include "classlib/OleDispatchDriver.h"

#include <wrl/client.h>

#include <new>
#include <vector>

// Drives an automation server from typed C++ calls. A DispArg factory fixes the VARIANT type of
// each argument, CreateDispatch or AttachDispatch gives the driver its IDispatch, and InvokeHelper
// packs the arguments, calls the server and hands the answer to StoreResult. GetProperty and
// SetProperty are thin forms of InvokeHelper. Creation failures come back as FALSE with an
// HRESULT, while failures of a call are thrown as exception pointers, so callers need both kinds
// of handling. The driver must hold a dispatch before a member is invoked.
DispArg DispArg::I2(short value) { DispArg a; a.m_value.vt = VT_I2; a.m_value.iVal = value; return a; }
DispArg DispArg::I4(long value) { DispArg a; a.m_value.vt = VT_I4; a.m_value.lVal = value; return a; }
DispArg DispArg::Int(int value) { DispArg a; a.m_value.vt = VT_INT; a.m_value.intVal = value; return a; }
DispArg DispArg::Bool(bool value) {
    DispArg a;
    a.m_value.vt = VT_BOOL;
    // Automation's true is VARIANT_TRUE, which is -1 and not 1, so a C++ bool must not be stored
    // directly.
    a.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
}
DispArg DispArg::R4(float value) { DispArg a; a.m_value.vt = VT_R4; a.m_value.fltVal = value; return a; }
DispArg DispArg::R8(double value) { DispArg a; a.m_value.vt = VT_R8; a.m_value.dblVal = value; return a; }
DispArg DispArg::Str(LPCWSTR text) { DispArg a; a.m_value = COleVariant(text); return a; }
DispArg DispArg::Missing() {
    DispArg a;
    a.m_value.vt = VT_ERROR;
    a.m_value.scode = DISP_E_PARAMNOTFOUND;
    return a;
}
DispArg DispArg::Var(const VARIANT& value) { DispArg a; a.m_value = value; return a; }
DispArg DispArg::Ref(VARIANT* value) { return ByRef(VT_VARIANT, value); }
// Only the pointer is stored. Clearing or copying a VT_BYREF VARIANT leaves the storage it points
// at alone, so the caller still owns and frees whatever the server writes there. For VT_I4 the tag
// becomes 0x4000 | 3 = 0x4003.
DispArg DispArg::ByRef(VARTYPE vt, void* storage) {
    DispArg a;
    a.m_value.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    a.m_value.byref = storage;
    return a;
}

COleDispatchDriver::COleDispatchDriver(LPDISPATCH dispatch, BOOL autoRelease)
    : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease) {}

COleDispatchDriver::COleDispatchDriver(COleDispatchDriver&& other) noexcept
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(other.m_bAutoRelease) {
    // Emptying the source keeps its destructor from releasing the same reference a second time.
    other.m_lpDispatch = nullptr;
}

COleDispatchDriver& COleDispatchDriver::operator=(COleDispatchDriver&& other) noexcept {
    if (this != &other) {
        ReleaseDispatch();
        m_lpDispatch = other.m_lpDispatch;
        m_bAutoRelease = other.m_bAutoRelease;
        other.m_lpDispatch = nullptr;
    }
    return *this;
}

BOOL COleDispatchDriver::CreateDispatch(LPCWSTR progId, COleException* error) {
    CLSID clsid;
    HRESULT hr = progId ? CLSIDFromProgID(progId, &clsid) : E_POINTER;
    // A ProgID that cannot be resolved returns before anything is released, so a dispatch already
    // held stays held. The class id overload releases it first, so a failure there leaves the
    // driver empty.
    if (FAILED(hr)) {
        if (error) error->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, error);
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
    ReleaseDispatch();
    Microsoft::WRL::ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(unknown.GetAddressOf()));
    if (SUCCEEDED(hr)) {
        LPDISPATCH dispatch = nullptr;
        hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        unknown.Reset();
        if (SUCCEEDED(hr) && !dispatch) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            m_lpDispatch = dispatch;
            m_bAutoRelease = TRUE;
            return TRUE;
        }
    }
    if (error) error->m_sc = hr;
    return FALSE;
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH dispatch = m_lpDispatch;
    m_lpDispatch = nullptr;
    return dispatch;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch) {
        LPDISPATCH dispatch = m_lpDispatch;
        // The member is emptied before Release, so code that re-enters the driver during the
        // release finds no dispatch and cannot release it twice.
        m_lpDispatch = nullptr;
        if (m_bAutoRelease) dispatch->Release();
    }
}

namespace {
// Frees the EXCEPINFO strings on every path.
struct ExcepInfoGuard {
    EXCEPINFO info = {};
    // SysFreeString accepts NULL, so fields the server never filled need no test.
    ~ExcepInfoGuard() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

[[noreturn]] void ThrowDispatchException(EXCEPINFO& info) {
    // A server may postpone filling in the texts and supply this callback instead; it has to run
    // before any field is read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    COleDispatchException* e =
        new COleDispatchException(info.bstrDescription, info.dwHelpContext, info.wCode);
    e->m_scError = info.scode;
    // The BSTRs belong to the guard in InvokeHelper and are freed as the throw unwinds, so the
    // exception keeps copies. The test is needed because a std::wstring cannot be assigned from
    // NULL.
    if (info.bstrSource) e->m_strSource = info.bstrSource;
    if (info.bstrHelpFile) e->m_strHelpFile = info.bstrHelpFile;
    throw e;
}

// Moves the raw result into *pvRet as vtRet asks.
void StoreResult(VARIANT& result, VARTYPE vtRet, void* pvRet) {
    if (vtRet == VT_VARIANT) {
        VARIANT* out = static_cast<VARIANT*>(pvRet);
        // The caller's VARIANT must already be initialised, because its old content is freed here.
        VariantClear(out);
        *out = result;
        // The assignment copied the bits, so both VARIANTs name the same string or object.
        // Resetting the source without clearing it leaves one owner.
        VariantInit(&result);
        return;
    }
    // A server that answers "no object" gives VT_EMPTY, VT_NULL or a NULL
    // dispatch: the caller sees NULL.
    if ((vtRet == VT_DISPATCH || vtRet == VT_UNKNOWN) && (result.vt == VT_EMPTY || result.vt == VT_NULL)) {
        *static_cast<void**>(pvRet) = nullptr;
        return;
    }
    if (result.vt != vtRet) {
        // Converts in place, so a VT_I4 of 7 asked for as VT_BSTR becomes the text "7". On failure
        // *pvRet is not written, and the caller's COleVariant clears the result during unwinding.
        HRESULT hr = VariantChangeType(&result, &result, 0, vtRet);
        if (FAILED(hr)) AfxThrowOleException(hr);
    }
    switch (vtRet) {
    case VT_I2: *static_cast<short*>(pvRet) = result.iVal; break;
    case VT_I4: *static_cast<long*>(pvRet) = result.lVal; break;
    case VT_INT: *static_cast<int*>(pvRet) = result.intVal; break;
    case VT_R4: *static_cast<float*>(pvRet) = result.fltVal; break;
    case VT_R8: *static_cast<double*>(pvRet) = result.dblVal; break;
    // The target is a four-byte BOOL, and the comparison turns -1 into 1.
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal != VARIANT_FALSE; break;
    case VT_ERROR: *static_cast<SCODE*>(pvRet) = result.scode; break;
    // The length comes from the BSTR's own prefix, so embedded NUL characters survive. A NULL BSTR
    // gives an empty string.
    case VT_BSTR:
        *static_cast<std::wstring*>(pvRet) =
            result.bstrVal ? std::wstring(result.bstrVal, SysStringLen(result.bstrVal)) : std::wstring();
        break;
    case VT_DISPATCH:
        *static_cast<LPDISPATCH*>(pvRet) = result.pdispVal;
        VariantInit(&result);  // the reference passes to the caller
        break;
    case VT_UNKNOWN:
        *static_cast<LPUNKNOWN*>(pvRet) = result.punkVal;
        VariantInit(&result);
        break;
    // An unsupported vtRet is noticed only after the server has carried out the call.
    default: AfxThrowOleException(DISP_E_BADVARTYPE);
    }
}
}  // namespace

void COleDispatchDriver::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet,
                                      std::initializer_list<DispArg> args) const {
    if (!m_lpDispatch) AfxThrowOleException(E_POINTER);
    if (vtRet != VT_EMPTY && !pvRet) AfxThrowOleException(E_POINTER);

    // rgvarg holds the arguments last first. The VARIANTs are shallow copies:
    // the DispArg objects own them and live until the call returns.
    std::vector<VARIANT> rgvarg;
    try {
        rgvarg.resize(args.size());
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    size_t i = args.size();
    // For three arguments i starts at 3, so the first goes to slot 2 and the last to slot 0.
    for (const DispArg& arg : args) rgvarg[--i] = arg.Value();

    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {};
    params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
    params.cArgs = static_cast<UINT>(rgvarg.size());
    // A property put must name its new value with DISPID_PROPERTYPUT. The single named argument
    // matches rgvarg[0], which after the reversal is the last one in args.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }

    COleVariant result;
    ExcepInfoGuard excep;
    UINT argErr = 0;
    HRESULT hr = m_lpDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      vtRet == VT_EMPTY ? nullptr : result.Put(), &excep.info, &argErr);
    // DISP_E_EXCEPTION is itself a failure code, so it is tested before the general check, which
    // would lose the server's description.
    if (hr == DISP_E_EXCEPTION) ThrowDispatchException(excep.info);
    if (FAILED(hr)) AfxThrowOleException(hr);
    if (vtRet != VT_EMPTY) StoreResult(result, vtRet, pvRet);
}

void COleDispatchDriver::GetProperty(DISPID dispid, VARTYPE vtProp, void* pvProp) const {
    InvokeHelper(dispid, DISPATCH_PROPERTYGET, vtProp, pvProp);
}

void COleDispatchDriver::SetProperty(DISPID dispid, const DispArg& value) const {
    InvokeHelper(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {value});
}

// The base of the typed Office wrappers: a dispatch driver with one-line
// helpers for the call shapes the wrappers use. Every object that a call
// returns comes back already wrapped, so no reference can leak on a throw.
#pragma once
#include "classlib/OleDispatchDriver.h"

class DispatchObject : public COleDispatchDriver {
public:
    DispatchObject() = default;
    // Takes ownership of one reference (NULL gives an empty object).
    explicit DispatchObject(LPDISPATCH dispatch) : COleDispatchDriver(dispatch, TRUE) {}
    bool IsNull() const { return m_lpDispatch == nullptr; }

protected:
    // The object a property or a method returns, as its wrapper Child (an
    // empty one when the server returns no object).
    template <class Child>
    Child GetChild(DISPID id, std::initializer_list<DispArg> args = {}) const {
        return FetchChild<Child>(id, DISPATCH_PROPERTYGET, args);
    }
    template <class Child>
    Child CallChild(DISPID id, std::initializer_list<DispArg> args = {}) const {
        return FetchChild<Child>(id, DISPATCH_METHOD, args);
    }
    void Call(DISPID id, std::initializer_list<DispArg> args = {}) const {
        InvokeHelper(id, DISPATCH_METHOD, VT_EMPTY, nullptr, args);
    }
    long GetLong(DISPID id) const { long v = 0; GetProperty(id, VT_I4, &v); return v; }
    float GetFloat(DISPID id) const { float v = 0; GetProperty(id, VT_R4, &v); return v; }
    double GetDouble(DISPID id) const { double v = 0; GetProperty(id, VT_R8, &v); return v; }
    std::wstring GetString(DISPID id) const { std::wstring v; GetProperty(id, VT_BSTR, &v); return v; }
    COleVariant GetVariant(DISPID id, std::initializer_list<DispArg> args = {}) const {
        COleVariant v;
        InvokeHelper(id, DISPATCH_PROPERTYGET, VT_VARIANT, static_cast<VARIANT*>(&v), args);
        return v;
    }
    void Put(DISPID id, const DispArg& value) const { SetProperty(id, value); }
    void PutIndexed(DISPID id, const DispArg& index, const DispArg& value) const {
        InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {index, value});
    }

private:
    template <class Child>
    Child FetchChild(DISPID id, WORD flags, std::initializer_list<DispArg> args) const {
        LPDISPATCH d = nullptr;
        InvokeHelper(id, flags, VT_DISPATCH, &d, args);
        return Child(d);  // the wrapper takes the reference at once
    }
};

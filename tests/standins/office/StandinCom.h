// A small framework for out-of-process automation server stand-ins. An
// automation object is a class name with a table of members by DISPID; each
// member declares its kind and the VARIANT types it takes, and the framework
// rejects another count (DISP_E_BADPARAMCOUNT) or type (DISP_E_TYPEMISMATCH)
// before the handler runs. Every call is journaled:
//   Class.Member 0xDISPID method|get|put (VT_BSTR:"text", VT_I4:1, ...)[ -> 0xHRESULT]
// and every object's birth and end: "new Class", "release Class".
//
// Members are added from any source file of a program through a static
// registration, so one program's members can live in several files:
//   static standin::Members reg(L"Presentation", {
//       {0x7F7, L"Close", standin::kMethod, {}, [](standin::Invocation& in) { return S_OK; }},
//   });
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StandinCommon.h"

namespace standin {

enum Kind : WORD { kMethod = DISPATCH_METHOD, kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT };

// An expected argument type: a VARTYPE, VT_VARIANT for any type, or
// RefTo(inner) for VT_BYREF|VT_VARIANT whose VARIANT holds inner (VT_VARIANT:
// anything).
typedef DWORD ArgType;
inline ArgType RefTo(VARTYPE inner) { return (VT_BYREF | VT_VARIANT) | (static_cast<DWORD>(inner) << 16); }

// State shared by all objects of one application instance.
struct AppState {
    std::map<std::wstring, std::wstring> values;
    long openDocuments = 0;
};

class DispObject;

struct Invocation {
    DispObject& self;
    std::vector<VARIANT*> args;  // in the member's own order; by-reference ones dereferenced
    VARIANT* result;
    EXCEPINFO* excep;

    // The i-th argument's value as text / integer / double (after any coercion).
    std::wstring Str(size_t i) const;
    long Long(size_t i) const;
    double Double(size_t i) const;
    bool Omitted(size_t i) const { return args[i]->vt == VT_ERROR && args[i]->scode == DISP_E_PARAMNOTFOUND; }
    AppState& App() const;
    std::wstring Value(const wchar_t* name) const;  // of the object

    HRESULT ReturnObject(DispObject* object);  // takes the new object's reference
    HRESULT ReturnLong(long value);
    HRESULT ReturnBool(bool value);
    HRESULT ReturnDouble(double value);
    HRESULT ReturnFloat(float value);
    HRESULT ReturnString(const std::wstring& value);
    HRESULT ReturnVariant(const VARIANT& value);
    HRESULT Raise(const std::wstring& description);
};

typedef std::function<HRESULT(Invocation&)> Handler;

struct Member {
    DISPID id;
    std::wstring name;
    Kind kind;
    std::vector<ArgType> types;  // for a put, the value's type comes last
    Handler handler;             // none: S_OK and nothing returned
};

// Registers members of a class (from a static object).
struct Members {
    Members(const wchar_t* className, std::initializer_list<Member> members);
};

// Optional extra interfaces of a class (a connection point container, ...):
// answers QueryInterface for other ids than IUnknown and IDispatch.
typedef std::function<HRESULT(DispObject& self, REFIID riid, void** ppv)> InterfaceHook;
struct ExtraInterfaces {
    ExtraInterfaces(const wchar_t* className, InterfaceHook hook);
};

class DispObject : public IDispatch {
public:
    // A new object with one reference, journaled as "new className".
    static DispObject* Create(const std::wstring& className, std::shared_ptr<AppState> app);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override;

    const std::wstring& ClassName() const { return m_class; }
    AppState& App() const { return *m_app; }
    std::shared_ptr<AppState> AppPtr() const { return m_app; }
    std::map<std::wstring, std::wstring> values;  // per-object state (a path, an index ...)

private:
    DispObject(const std::wstring& className, std::shared_ptr<AppState> app);
    virtual ~DispObject();
    LONG m_refs = 1;
    std::wstring m_class;
    std::shared_ptr<AppState> m_app;
};

// Text of one argument as journaled: VT_I4:1, VT_BSTR:"x", VT_BYREF|VT_VARIANT>VT_I2:0.
std::wstring DescribeArg(const VARIANT& v);

// Runs a local server for clsid until its last object is released (or no
// object was asked for within 60 seconds), and longer where StayWithoutQuitMs
// asks it to. The factory makes a new rootClass object for each creation
// ("create" is journaled and signalled).
int RunLocalServer(const CLSID& clsid, const wchar_t* rootClass);

}  // namespace standin

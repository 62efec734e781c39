// The stand-in automation framework: member tables, type checks, journal,
// object lifetime and the local server's class factory.
#include "StandinCom.h"

#include <cstdio>

namespace standin {
namespace {

// What one automation class offers, keyed by class name in Classes(). The Members and
// ExtraInterfaces constructors fill it; Invoke reads the member lists and QueryInterface the
// hooks.
struct ClassInfo {
    std::map<DISPID, std::vector<Member>> members;  // one DISPID may be a get and a put
    std::vector<InterfaceHook> hooks;
};

// The map is built on first use, so a registration made during static initialisation of another
// source file finds it ready whatever the order. Lookups use operator[], so an unregistered name
// yields an empty entry rather than an error.
std::map<std::wstring, ClassInfo>& Classes() {
    static std::map<std::wstring, ClassInfo> classes;
    return classes;
}

LONG g_liveObjects = 0;
LONG g_locks = 0;
DWORD g_mainThread = 0;
// Set once Application.Quit has gone through (on the main thread, as every
// call is).
bool g_quitAsked = false;

// Runs from the DispObject destructor. A remaining lock holds the quit back, and LockServer then
// posts it when that lock goes.
void ObjectGone() {
    if (InterlockedDecrement(&g_liveObjects) == 0 && g_locks == 0) PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
}

std::wstring Hex(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%X", static_cast<unsigned>(value));
    return text;
}

// Names the base type and marks by-reference, so VT_BYREF|VT_BSTR (0x4008) gives
// "VT_BYREF|VT_BSTR". A type that is not in the table shows as its hex number.
std::wstring TypeName(VARTYPE vt) {
    static const std::map<VARTYPE, const wchar_t*> names = {
        {VT_EMPTY, L"VT_EMPTY"}, {VT_NULL, L"VT_NULL"},     {VT_I2, L"VT_I2"},     {VT_I4, L"VT_I4"},
        {VT_R4, L"VT_R4"},       {VT_R8, L"VT_R8"},         {VT_BSTR, L"VT_BSTR"}, {VT_DISPATCH, L"VT_DISPATCH"},
        {VT_ERROR, L"VT_ERROR"}, {VT_BOOL, L"VT_BOOL"},     {VT_VARIANT, L"VT_VARIANT"},
        {VT_UNKNOWN, L"VT_UNKNOWN"}, {VT_I1, L"VT_I1"},     {VT_UI1, L"VT_UI1"},   {VT_UI2, L"VT_UI2"},
        {VT_UI4, L"VT_UI4"},     {VT_INT, L"VT_INT"},       {VT_UINT, L"VT_UINT"}, {VT_CY, L"VT_CY"},
        {VT_DATE, L"VT_DATE"}};
    std::wstring prefix;
    if (vt & VT_BYREF) prefix = L"VT_BYREF|";
    auto it = names.find(static_cast<VARTYPE>(vt & VT_TYPEMASK));
    // The temporary string from Hex lives until the whole return expression is done, so its
    // c_str() is still valid while it is appended.
    return prefix + (it != names.end() ? it->second : Hex(vt & VT_TYPEMASK).c_str());
}

std::wstring ValueText(const VARIANT& v) {
    wchar_t text[64];
    switch (v.vt) {
    case VT_I2: swprintf(text, 64, L"%d", v.iVal); return text;
    case VT_I4: swprintf(text, 64, L"%ld", static_cast<long>(v.lVal)); return text;
    case VT_INT: swprintf(text, 64, L"%d", v.intVal); return text;
    case VT_BOOL: swprintf(text, 64, L"%d", v.boolVal); return text;
    case VT_ERROR: return Hex(static_cast<DWORD>(v.scode));
    case VT_R4: swprintf(text, 64, L"%.9g", v.fltVal); return text;
    case VT_R8: swprintf(text, 64, L"%.17g", v.dblVal); return text;
    case VT_BSTR: return L"\"" + std::wstring(v.bstrVal ? v.bstrVal : L"") + L"\"";
    case VT_DISPATCH: return v.pdispVal ? L"object" : L"null";
    default: return L"?";
    }
}

// What a member's expected type accepts.
bool TypeMatches(ArgType want, const VARIANT& got) {
    // The low 16 bits of an ArgType are the VARTYPE of the argument itself, and the high 16 bits
    // the type expected inside a by-reference VARIANT. For example 0x0008400C wants
    // VT_BYREF|VT_VARIANT (0x400C) pointing at a VT_BSTR (8). There is no coercion: a VT_I2 does
    // not pass for a VT_I4.
    VARTYPE outer = static_cast<VARTYPE>(want & 0xFFFF);
    if (outer == VT_VARIANT) return true;
    if (got.vt != outer) return false;
    if (outer == (VT_BYREF | VT_VARIANT)) {
        VARTYPE inner = static_cast<VARTYPE>(want >> 16);
        // A zero high half (VT_EMPTY) means the inner type was left open, so even a null pvarVal
        // passes. With a specific inner type, a null pointer is refused.
        if (inner == VT_VARIANT || inner == VT_EMPTY) return true;
        return got.pvarVal && got.pvarVal->vt == inner;
    }
    return true;
}

// The class object handed to COM. It is a function-local static in RunLocalServer, so AddRef and
// Release return fixed numbers and never delete it.
class Factory : public IClassFactory {
public:
    explicit Factory(const wchar_t* rootClass) : m_root(rootClass) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            HRESULT refuse = static_cast<HRESULT>(ControlDword(L"CreateResult", S_OK));
            Journal(L"create " + m_root + (FAILED(refuse) ? L" -> " + Hex(static_cast<DWORD>(refuse)) : L""));
            if (FAILED(refuse)) {
                // A single-use class object was spent on the refusal: leave.
                if (g_liveObjects == 0) PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
                return refuse;
            }
            // Each root object gets an AppState of its own. QueryInterface takes the caller's
            // reference and the Release drops the creation one, so if the interface is refused the
            // object is destroyed here, which may also post the quit.
            DispObject* object = DispObject::Create(m_root, std::make_shared<AppState>());
            HRESULT hr = object->QueryInterface(riid, ppv);
            object->Release();
            SignalIfAsked(L"create");
            return hr;
        } catch (...) {
            // A C++ exception must not cross the COM boundary, so it becomes an HRESULT.
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            // Mirrors ObjectGone: the last unlock ends the server only when no object is left,
            // otherwise the last object's destructor does.
            InterlockedIncrement(&g_locks);
        } else if (InterlockedDecrement(&g_locks) == 0 && g_liveObjects == 0) {
            PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
        }
        return S_OK;
    }

private:
    std::wstring m_root;
};

}  // namespace

Members::Members(const wchar_t* className, std::initializer_list<Member> members) {
    ClassInfo& info = Classes()[className];
    // Entries are appended, so a get and a put registered under one DISPID sit side by side, and
    // Invoke chooses between them by the call's flags.
    for (const Member& m : members) info.members[m.id].push_back(m);
}

ExtraInterfaces::ExtraInterfaces(const wchar_t* className, InterfaceHook hook) {
    Classes()[className].hooks.push_back(std::move(hook));
}

// A by-reference VARIANT is followed to its content, so one holding the long 5 reads
// "VT_BYREF|VT_VARIANT>VT_I4:5". Other by-reference arguments show the type only, as the union
// then holds a pointer and not the value.
std::wstring DescribeArg(const VARIANT& v) {
    if (v.vt == (VT_BYREF | VT_VARIANT))
        return TypeName(v.vt) + L">" + (v.pvarVal ? DescribeArg(*v.pvarVal) : std::wstring(L"null"));
    if (v.vt & VT_BYREF) return TypeName(v.vt);
    std::wstring text = TypeName(v.vt);
    if (v.vt != VT_EMPTY && v.vt != VT_NULL) text += L":" + ValueText(v);
    return text;
}

// --- Invocation helpers ---
std::wstring Invocation::Str(size_t i) const {
    // Converting into a local copy leaves the caller's argument untouched. The copy owns its BSTR
    // and must be cleared; the numeric variants in Long and Double own nothing. The index is not
    // checked, so a handler must stay within the argument count that Invoke has matched against
    // its types.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantChangeType(&copy, args[i], 0, VT_BSTR))) return std::wstring();
    std::wstring s = copy.bstrVal ? copy.bstrVal : L"";
    VariantClear(&copy);
    return s;
}
long Invocation::Long(size_t i) const {
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantChangeType(&copy, args[i], 0, VT_I4))) return 0;
    return copy.lVal;
}
double Invocation::Double(size_t i) const {
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantChangeType(&copy, args[i], 0, VT_R8))) return 0;
    return copy.dblVal;
}
AppState& Invocation::App() const { return self.App(); }
std::wstring Invocation::Value(const wchar_t* name) const {
    // Uses find so that reading an unset name does not insert an empty value.
    auto it = self.values.find(name);
    return it == self.values.end() ? std::wstring() : it->second;
}
// Takes over the caller's reference: it moves into the result, or is released when the caller
// wants no result. The handler must not release the object afterwards.
HRESULT Invocation::ReturnObject(DispObject* object) {
    if (!result) {
        object->Release();
        return S_OK;
    }
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    return S_OK;
}
HRESULT Invocation::ReturnLong(long value) {
    if (result) { result->vt = VT_I4; result->lVal = value; }
    return S_OK;
}
HRESULT Invocation::ReturnBool(bool value) {
    if (result) { result->vt = VT_BOOL; result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    return S_OK;
}
HRESULT Invocation::ReturnDouble(double value) {
    if (result) { result->vt = VT_R8; result->dblVal = value; }
    return S_OK;
}
HRESULT Invocation::ReturnFloat(float value) {
    if (result) { result->vt = VT_R4; result->fltVal = value; }
    return S_OK;
}
HRESULT Invocation::ReturnString(const std::wstring& value) {
    if (result) { result->vt = VT_BSTR; result->bstrVal = SysAllocString(value.c_str()); }
    return S_OK;
}
HRESULT Invocation::ReturnVariant(const VARIANT& value) {
    // VariantCopy clears its destination first, so result must already be a valid VARIANT. Invoke
    // initialises it before calling the handler.
    if (result) return VariantCopy(result, const_cast<VARIANT*>(&value));
    return S_OK;
}
// Reports an automation error: the details travel in EXCEPINFO, whose strings the caller frees,
// and the returned DISP_E_EXCEPTION tells it to look there.
HRESULT Invocation::Raise(const std::wstring& description) {
    if (excep) {
        *excep = EXCEPINFO();
        excep->scode = E_FAIL;
        excep->bstrSource = SysAllocString(AppName().c_str());
        excep->bstrDescription = SysAllocString(description.c_str());
    }
    return DISP_E_EXCEPTION;
}

// --- DispObject ---
DispObject* DispObject::Create(const std::wstring& className, std::shared_ptr<AppState> app) {
    return new DispObject(className, std::move(app));
}

DispObject::DispObject(const std::wstring& className, std::shared_ptr<AppState> app)
    : m_class(className), m_app(std::move(app)) {
    InterlockedIncrement(&g_liveObjects);
    Journal(L"new " + m_class);
}

DispObject::~DispObject() {
    // The line is written before the count drops, since ObjectGone may set the process on its way
    // out.
    Journal(L"release " + m_class);
    ObjectGone();
}

HRESULT DispObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    try {
        // Hooks are tried in the order of registration and the first success wins. A hook that
        // throws counts as an unsupported interface.
        for (const InterfaceHook& hook : Classes()[m_class].hooks) {
            HRESULT hr = hook(*this, riid, ppv);
            if (SUCCEEDED(hr)) return hr;
        }
    } catch (...) {
    }
    return E_NOINTERFACE;
}

ULONG DispObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG DispObject::Release() {
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    // The count is returned from the local n because the object may already be deleted.
    return static_cast<ULONG>(n);
}

HRESULT DispObject::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}
HRESULT DispObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
// Names are not resolved, so clients must call Invoke with DISPIDs they already know.
HRESULT DispObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT DispObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT* argErr) {
    try {
        if (!params) return E_INVALIDARG;
        const wchar_t* kindName = (flags & DISPATCH_PROPERTYPUT) ? L"put"
                                  : (flags & DISPATCH_METHOD)    ? L"method"
                                                                 : L"get";
        const Member* member = nullptr;
        auto& table = Classes()[m_class].members;
        auto found = table.find(id);
        if (found != table.end()) {
            for (const Member& m : found->second)
                if (flags & m.kind) member = &m;
        }
        std::wstring line = m_class + L"." + (member ? member->name : L"?") + L" " + Hex(static_cast<DWORD>(id)) +
                            L" " + kindName + L" (";
        for (UINT i = params->cArgs; i-- > 0;) {
            line += DescribeArg(params->rgvarg[i]);
            if (i) line += L", ";
        }
        line += L")";

        HRESULT hr = S_OK;
        UINT badArg = 0;
        if (!member) {
            hr = DISP_E_MEMBERNOTFOUND;
        } else if (member->kind == kPut &&
                   (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
            hr = DISP_E_PARAMNOTFOUND;
        } else if (member->kind != kPut && params->cNamedArgs != 0) {
            hr = DISP_E_NONAMEDARGS;
        } else if (params->cArgs != member->types.size()) {
            hr = DISP_E_BADPARAMCOUNT;
        } else {
            for (UINT k = 0; k < params->cArgs && SUCCEEDED(hr); ++k) {
                UINT index = params->cArgs - 1 - k;
                if (!TypeMatches(member->types[k], params->rgvarg[index])) {
                    hr = DISP_E_TYPEMISMATCH;
                    badArg = index;
                }
            }
        }
        std::wstring qualified = m_class + L"." + (member ? member->name : L"?");
        if (SUCCEEDED(hr) && ControlString(L"FailOn") == qualified)
            hr = static_cast<HRESULT>(ControlDword(L"FailHresult", static_cast<DWORD>(E_FAIL)));
        Invocation in{*this, {}, result, excep};
        if (SUCCEEDED(hr) && ControlString(L"RaiseOn") == qualified)
            hr = in.Raise(ControlString(L"RaiseDescription", L"The stand-in was asked to fail."));
        if (SUCCEEDED(hr)) {
            for (UINT i = params->cArgs; i-- > 0;) {
                VARIANT* v = &params->rgvarg[i];
                in.args.push_back(v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v);
            }
            if (result) VariantInit(result);
            SignalIfAsked(qualified);
            if (ControlString(L"DelayOn") == qualified) Sleep(ControlDword(L"DelayMs", 0));
            if (member->handler) hr = member->handler(in);
            if (SUCCEEDED(hr) && qualified == L"Application.Quit") g_quitAsked = true;
        }
        if (FAILED(hr)) line += L" -> " + Hex(static_cast<DWORD>(hr));
        Journal(line);
        if (hr == DISP_E_TYPEMISMATCH && argErr) *argErr = badArg;
        return hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

namespace {
// No test keeps a server this long; ctest gives a test 300 s.
const DWORD kLifetimeCapMs = 240000;

// A server that outlives its test (a client that died holding a reference, a
// shut-down that never returns) would hold the test's output pipe, and ctest
// would wait for it until the test's time-out: it leaves at the cap instead,
// and says so in its journal.
DWORD WINAPI EndAtTheCap(LPVOID) {
    Sleep(kLifetimeCapMs);
    try {
        Journal(L"lifetime cap reached: leaving");
    } catch (...) {
    }
    ExitProcess(3);
}

// With StayWithoutQuitMs set, a server never told to quit stays that long
// after its last release, as Office started for automation keeps running,
// invisible, until it is told to quit; then it journals its end. The line
// goes only to the journal of the test that was there at the release.
void StayUnlessToldToQuit() {
    if (!HasControl(L"StayWithoutQuitMs")) return;
    const std::wstring journal = ControlString(L"Journal");
    if (!g_quitAsked) Sleep(ControlDword(L"StayWithoutQuitMs", 0));
    if (ControlString(L"Journal") == journal) Journal(L"server ends");
}
}  // namespace

int RunLocalServer(const CLSID& clsid, const wchar_t* rootClass) {
    if (HANDLE cap = CreateThread(nullptr, 0, EndAtTheCap, nullptr, 0, nullptr)) CloseHandle(cap);
    g_mainThread = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before any post
    if (FAILED(CoInitialize(nullptr))) return 1;
    static Factory factory(rootClass);
    DWORD cookie = 0;
    // One creation per process, as each job starts its own application.
    HRESULT hr = CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
    if (FAILED(hr)) {
        CoUninitialize();
        return 2;
    }
    // Leave when nothing was created within a minute.
    UINT_PTR timer = SetTimer(nullptr, 0, 60000, nullptr);
    bool created = false;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            if (!created && g_liveObjects == 0) break;
            continue;
        }
        if (g_liveObjects > 0) created = true;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    StayUnlessToldToQuit();
    return 0;
}

}  // namespace standin

// The dispatch driver against an in-process recording IDispatch: what reaches
// Invoke (order, types, the put's named argument), the results' coercion, and
// how failures become the class library's exceptions.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "automation/Excel2000.h"
#include "automation/PowerPoint2000.h"
#include "automation/PowerPointCurrent.h"
#include "automation/Word2000.h"
#include "classlib/OleDispatchDriver.h"

namespace {

// Checks the dispatch driver by letting it call a recording server in the same process and then
// comparing what was recorded with what was asked. Each Invoke becomes one Call, after which an
// optional answer function fills the result or the exception information and picks the HRESULT.
// The tests then look at three things: the recorded arguments, the value or exception the driver
// hands back, and the server's reference count, which shows who owned the object.
struct Call {
    DISPID id;
    WORD flags;
    std::vector<VARTYPE> types;  // in the member's own order
    std::vector<long> ints;      // lVal of each argument (first four bytes)
    std::vector<DISPID> named;
    bool wantsResult;
};

// Lives on a test's stack, so Release only counts and never deletes. The count starts at 1 for the
// test itself; a final 1 therefore means that the driver and its wrappers gave back exactly what
// they were given.
class RecordingDispatch : public IDispatch {
public:
    LONG refs = 1;
    std::vector<Call> calls;
    // When left empty, Invoke returns S_OK and does not touch the result.
    std::function<HRESULT(DISPPARAMS*, VARIANT*, EXCEPINFO*)> answer;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT*) override {
        Call c{id, flags, {}, {}, {}, result != nullptr};
        // COM passes arguments last first, so the loop runs down from the highest index to restore
        // the member's order: with three arguments it reads 2, 1, 0.
        for (UINT i = params->cArgs; i-- > 0;) {
            c.types.push_back(params->rgvarg[i].vt);
            c.ints.push_back(params->rgvarg[i].lVal);
        }
        for (UINT i = 0; i < params->cNamedArgs; ++i) c.named.push_back(params->rgdispidNamedArgs[i]);
        calls.push_back(c);
        return answer ? answer(params, result, excep) : S_OK;
    }
};

TEST(DispatchDriver, ArgumentsReachInvokeInTheMembersOrderWithTheirTypes) {
    RecordingDispatch server;
    {
        COleDispatchDriver driver(&server, FALSE);
        long ref = 0;
        VARIANT byRef;
        VariantInit(&byRef);
        driver.InvokeHelper(0x7D4, DISPATCH_METHOD, VT_EMPTY, nullptr,
                            {DispArg::Str(L"C:\\a b.ppt"), DispArg::I4(1), DispArg::I2(0), DispArg::Bool(true),
                             DispArg::Int(7), DispArg::Missing(), DispArg::Ref(&byRef),
                             DispArg::ByRef(VT_I4, &ref)});
    }
    ASSERT_EQ(1u, server.calls.size());
    const Call& c = server.calls[0];
    EXPECT_EQ(0x7D4, c.id);
    EXPECT_EQ(DISPATCH_METHOD, c.flags);
    EXPECT_FALSE(c.wantsResult);
    EXPECT_TRUE(c.named.empty());
    std::vector<VARTYPE> want = {VT_BSTR, VT_I4, VT_I2, VT_BOOL, VT_INT, VT_ERROR, VT_BYREF | VT_VARIANT,
                                 VT_BYREF | VT_I4};
    EXPECT_EQ(want, c.types);
    EXPECT_EQ(1, c.ints[1]);
    // A VT_BOOL fills just two of the four bytes recorded, so the comparison narrows to a short;
    // VARIANT_TRUE is -1, not 1.
    EXPECT_EQ(VARIANT_TRUE, static_cast<short>(c.ints[3]));
    EXPECT_EQ(7, c.ints[4]);
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, c.ints[5]);
    EXPECT_EQ(1, server.refs);  // not auto-released: the driver held no reference of its own
}

TEST(DispatchDriver, PutPassesTheValueAsTheNamedPropertyPutArgument) {
    RecordingDispatch server;
    // The extra reference is the one the wrapper takes over: the count goes to 2 here and
    // ReleaseDispatch brings it back to 1.
    server.AddRef();
    Excel2000::PageSetup setup(&server);
    setup.SetPrintQuality(COleVariant(1L, VT_I4), COleVariant(200.0));
    setup.SetCenterHorizontally(true);
    ASSERT_EQ(2u, server.calls.size());
    EXPECT_EQ(DISPATCH_PROPERTYPUT, server.calls[0].flags);
    EXPECT_EQ(std::vector<DISPID>{DISPID_PROPERTYPUT}, server.calls[0].named);
    // Member order index, value: the value lands in rgvarg[0], which the named
    // argument designates.
    EXPECT_EQ((std::vector<VARTYPE>{VT_I4, VT_R8}), server.calls[0].types);
    EXPECT_EQ(0x3ED, server.calls[1].id);
    EXPECT_EQ(std::vector<VARTYPE>{VT_BOOL}, server.calls[1].types);
    setup.ReleaseDispatch();
    EXPECT_EQ(1, server.refs);
}

TEST(DispatchDriver, ResultsAreCoercedToTheAskedType) {
    RecordingDispatch server;
    server.answer = [](DISPPARAMS*, VARIANT* r, EXCEPINFO*) {
        r->vt = VT_BSTR;
        r->bstrVal = SysAllocString(L"12");
        return S_OK;
    };
    COleDispatchDriver driver(&server, FALSE);
    long n = 0;
    // The server answers with the text 12 whatever is asked, so the number 12 can come only from a
    // conversion in the driver, and the string read below shows the same answer passed on as text.
    driver.GetProperty(0xB, VT_I4, &n);
    EXPECT_EQ(12, n);
    std::wstring s;
    driver.GetProperty(0xB, VT_BSTR, &s);
    EXPECT_EQ(L"12", s);
    server.answer = [](DISPPARAMS*, VARIANT* r, EXCEPINFO*) {
        r->vt = VT_BSTR;
        r->bstrVal = SysAllocString(L"not a number");
        return S_OK;
    };
    try {
        driver.GetProperty(0xB, VT_I4, &n);
        ADD_FAILURE() << "no exception";
    } catch (COleException* e) {
        EXPECT_EQ(DISP_E_TYPEMISMATCH, e->m_sc);
        // The exception arrives as a pointer, so the handler that ends it must also free it,
        // through its own Delete.
        e->Delete();
    }
}

TEST(DispatchDriver, NoObjectIsANullDispatchNotAnError) {
    RecordingDispatch server;
    server.AddRef();
    PowerPointCurrent::Presentations presentations(&server);
    // No answer is set, so the call succeeds without an object in the result. The wrapper must
    // come back empty, and the call must still have asked for a result.
    PowerPointCurrent::Presentation p = presentations.Open(L"x.pptx", 1, 0, 0);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(0x7D5, server.calls[0].id);
    EXPECT_TRUE(server.calls[0].wantsResult);
}

TEST(DispatchDriver, ExceptionInformationBecomesADispatchExceptionWithItsText) {
    RecordingDispatch server;
    server.answer = [](DISPPARAMS*, VARIANT*, EXCEPINFO* e) {
        // An exception record carries its error in either wCode or scode; a zero wCode leaves
        // scode as the one that counts.
        e->wCode = 0;
        e->scode = E_FAIL;
        e->bstrDescription = SysAllocString(L"The document is damaged");
        e->bstrSource = SysAllocString(L"Stand-in");
        e->dwHelpContext = 42;
        return DISP_E_EXCEPTION;
    };
    COleDispatchDriver driver(&server, FALSE);
    try {
        driver.InvokeHelper(0xF, DISPATCH_METHOD, VT_EMPTY, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (COleDispatchException* e) {
        EXPECT_EQ(L"The document is damaged", e->m_strDescription);
        EXPECT_EQ(L"Stand-in", e->m_strSource);
        // Eight characters hold seven of the text and the terminator, which is why the expected
        // message stops after "The doc".
        wchar_t text[8];
        UINT help = 0;
        EXPECT_TRUE(e->GetErrorMessage(text, 8, &help));
        EXPECT_STREQ(L"The doc", text);  // cut to the buffer, terminated
        EXPECT_EQ(42u, help);
        e->Delete();
    }
}

// A server may leave the texts to a fill-in function that the caller runs
// only when it wants them.
HRESULT STDAPICALLTYPE FillInLater(EXCEPINFO* e) {
    e->bstrDescription = SysAllocString(L"Filled in on demand");
    e->bstrSource = SysAllocString(L"Deferred stand-in");
    e->scode = E_ACCESSDENIED;
    return S_OK;
}

TEST(DispatchDriver, DeferredExceptionInformationIsFilledInBeforeItIsRead) {
    RecordingDispatch server;
    server.answer = [](DISPPARAMS*, VARIANT*, EXCEPINFO* e) {
        e->wCode = 0;
        e->scode = 0;
        e->pfnDeferredFillIn = FillInLater;
        return DISP_E_EXCEPTION;
    };
    COleDispatchDriver driver(&server, FALSE);
    try {
        driver.InvokeHelper(0x7D4, DISPATCH_METHOD, VT_EMPTY, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (COleDispatchException* e) {
        EXPECT_EQ(L"Filled in on demand", e->m_strDescription);
        EXPECT_EQ(L"Deferred stand-in", e->m_strSource);
        EXPECT_EQ(E_ACCESSDENIED, e->m_scError);
        e->Delete();
    }
}

TEST(DispatchDriver, AnyOtherFailureIsAnOleExceptionWithItsHresult) {
    const HRESULT cases[] = {DISP_E_TYPEMISMATCH, DISP_E_BADPARAMCOUNT, DISP_E_MEMBERNOTFOUND, E_FAIL};
    // Each code gets a fresh server and driver, so no case depends on the one before it.
    for (HRESULT hr : cases) {
        RecordingDispatch server;
        server.answer = [hr](DISPPARAMS*, VARIANT*, EXCEPINFO*) { return hr; };
        COleDispatchDriver driver(&server, FALSE);
        try {
            driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr);
            ADD_FAILURE() << std::hex << hr;
        } catch (COleDispatchException* e) {
            ADD_FAILURE() << "dispatch exception for " << std::hex << hr;
            e->Delete();
        } catch (CException* e) {
            // The handler above has already taken dispatch exceptions, so this one sees the rest
            // and must still prove that it is the OLE kind before reading its HRESULT.
            COleException* ole = dynamic_cast<COleException*>(e);
            ASSERT_NE(nullptr, ole);
            EXPECT_EQ(hr, ole->m_sc);
            wchar_t text[260];
            EXPECT_TRUE(ole->GetErrorMessage(text, 260));
            EXPECT_NE(L'\0', text[0]);
            e->Delete();
        }
    }
}

TEST(DispatchDriver, EmptyDriverRaisesInsteadOfCrashing) {
    COleDispatchDriver driver;
    try {
        // The driver was never attached to an object; the call must end in an exception with
        // E_POINTER, not in a read through a null pointer.
        driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr);
        ADD_FAILURE();
    } catch (COleException* e) {
        EXPECT_EQ(E_POINTER, e->m_sc);
        e->Delete();
    }
}

TEST(DispatchDriver, ReturnedObjectsAreReleasedWithTheirWrapper) {
    RecordingDispatch server;
    server.answer = [&server](DISPPARAMS*, VARIANT* r, EXCEPINFO*) {
        r->vt = VT_DISPATCH;
        r->pdispVal = &server;
        // A returned interface pointer carries a reference that belongs to the receiver, so the
        // server adds one for every object it hands out.
        server.AddRef();
        return S_OK;
    };
    {
        server.AddRef();
        Excel2000::Application app(&server);
        Excel2000::Workbooks books = app.GetWorkbooks();
        EXPECT_FALSE(books.IsNull());
        EXPECT_EQ(3, server.refs);
        // Detaching moves ownership to the caller without changing the count. It runs 1, 2 for
        // app, 3 for books, still 3 after the detach, 2 after the manual Release, and 1 once app
        // leaves the block.
        LPDISPATCH detached = books.DetachDispatch();
        EXPECT_EQ(3, server.refs);
        detached->Release();
    }
    EXPECT_EQ(1, server.refs);
}

TEST(DispatchDriver, CreateByUnknownProgIdIsFalseNotAnException) {
    COleDispatchDriver driver;
    // Starts as success so that a failure code found in it afterwards must have been put there by
    // CreateDispatch.
    COleException error(S_OK);
    EXPECT_FALSE(driver.CreateDispatch(L"NoSuch.Application.Here", &error));
    EXPECT_TRUE(FAILED(error.m_sc));
    EXPECT_EQ(nullptr, driver.m_lpDispatch);
}

}  // namespace

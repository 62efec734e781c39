// The object base (counting, deletion, interfaces, aggregation) through a small
// object built the way the module's own objects are, and creation by class id.
#include <gtest/gtest.h>

#include "frame/FrameSdk.h"
#include "plugin/ClassTable.h"

using FRAMEWORKSDK::CFrameUnknown;
using FRAMEWORKSDK::FrameGetInterface;
using FRAMEWORKSDK::FrameGetObjectCount;
using FRAMEWORKSDK::INonDelegatingUnknown;

namespace {

// {0F6A77B1-8C2E-4D0B-9E61-3A1C5D7E9F01}
const IID IID_ITestThing = {0x0F6A77B1, 0x8C2E, 0x4D0B, {0x9E, 0x61, 0x3A, 0x1C, 0x5D, 0x7E, 0x9F, 0x01}};
// {0F6A77B2-8C2E-4D0B-9E61-3A1C5D7E9F02}: offered by nobody.
const IID IID_INobody = {0x0F6A77B2, 0x8C2E, 0x4D0B, {0x9E, 0x61, 0x3A, 0x1C, 0x5D, 0x7E, 0x9F, 0x02}};

// Value returns a fixed 42, so a call through a pointer from a query shows that the pointer really
// leads to this interface and not to another base of the object.
struct ITestThing : public IUnknown {
    virtual LONG STDMETHODCALLTYPE Value() = 0;
};

// A derived object by the module's pattern: public interface first, then the
// base; the public IUnknown forwards to the owner.
class CTestThing : public ITestThing, public CFrameUnknown {
public:
    // The counters are static because they are read after the object they describe has been
    // deleted.
    static LONG s_destroyed;
    static bool s_refPairInDestructor;
    static ULONG s_destructorAddRef, s_destructorRelease;

    // Writes through `phr` without a check, so it must not be null. Create makes sure of that
    // before it constructs anything.
    CTestThing(IUnknown* outer, IUnknown* host, HRESULT* phr) : CFrameUnknown(L"TestThing", outer, host) {
        *phr = S_OK;
    }
    ~CTestThing() override {
        ++s_destroyed;
        // Imitates clean-up code that takes and drops a reference while the object is being
        // destroyed. If the count fell back to 0 here, the release would delete the object a
        // second time.
        if (s_refPairInDestructor) {
            s_destructorAddRef = NonDelegatingAddRef();
            s_destructorRelease = NonDelegatingRelease();
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The public IUnknown methods go to the owner: the outer object when there is one,
        // otherwise this object's own non-delegating part. References taken through a public
        // interface therefore keep the right object alive.
        return GetOwner()->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
    LONG STDMETHODCALLTYPE Value() override { return 42; }

    // Answers its own interface and leaves IUnknown and unknown ids to the base. The null check
    // comes first, so that neither path writes through a null pointer.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // FrameGetInterface stores the pointer and calls AddRef on it. That AddRef is the public
        // one, so in an aggregate the reference lands on the outer object.
        if (IsEqualIID(riid, IID_ITestThing)) return FrameGetInterface(static_cast<ITestThing*>(this), ppv);
        return CFrameUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // Hands back an object whose count is still 0, so the caller must take the first reference. If
    // the constructor reports a failure, the object is deleted here and the caller gets only the
    // code.
    static INonDelegatingUnknown* STDMETHODCALLTYPE Create(IUnknown* outer, IUnknown* host, HRESULT* phr) {
        if (!phr) return nullptr;
        auto* thing = new CTestThing(outer, host, phr);
        if (FAILED(*phr)) {
            delete thing;
            return nullptr;
        }
        // The cast picks the non-delegating base. The object has several bases at different
        // addresses, so the pointer must not be passed on as the address of another one.
        return static_cast<INonDelegatingUnknown*>(thing);
    }
};
LONG CTestThing::s_destroyed = 0;
bool CTestThing::s_refPairInDestructor = false;
ULONG CTestThing::s_destructorAddRef = 0, CTestThing::s_destructorRelease = 0;

// A plain outer object that counts its own references.
class CountingOuter : public IUnknown {
public:
    // Starts at 1 for the test's own reference. Release never deletes, so the object can live on
    // the stack and be inspected at any count.
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        // Refuses every id. A query that ends in E_NOINTERFACE although the inner object offers
        // the interface must therefore have come here.
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Resets the static records and notes how many objects are alive, so that tests compare against
// that number rather than against 0.
class FrameObject : public ::testing::Test {
protected:
    void SetUp() override {
        CTestThing::s_destroyed = 0;
        CTestThing::s_refPairInDestructor = false;
        startCount = FrameGetObjectCount();
    }
    LONG startCount = 0;
};

// The returned object has a count of 0. A test has to add a reference before it releases one, and
// the release that brings the count back to 0 deletes the object.
CTestThing* NewThing(IUnknown* outer = nullptr, IUnknown* host = nullptr) {
    HRESULT hr = E_FAIL;
    auto* thing = static_cast<CTestThing*>(CTestThing::Create(outer, host, &hr));
    EXPECT_EQ(S_OK, hr);
    return thing;
}

TEST_F(FrameObject, CountsAndDeletesExactlyAtZero) {
    CTestThing* thing = NewThing();
    EXPECT_EQ(startCount + 1, FrameGetObjectCount()) << "counted from construction";
    // Unlike a usual COM object, which is handed out with a count of 1, this one begins at 0, so
    // the first AddRef returns 1.
    EXPECT_EQ(1u, thing->NonDelegatingAddRef()) << "fresh object starts at 0";
    EXPECT_EQ(2u, thing->NonDelegatingAddRef());
    EXPECT_EQ(1u, thing->NonDelegatingRelease());
    EXPECT_EQ(0, CTestThing::s_destroyed) << "still referenced";
    EXPECT_EQ(startCount + 1, FrameGetObjectCount());
    // From here on the pointer is dead, and the checks below read only static and global counts.
    EXPECT_EQ(0u, thing->NonDelegatingRelease()) << "the last release reports deletion";
    EXPECT_EQ(1, CTestThing::s_destroyed);
    EXPECT_EQ(startCount, FrameGetObjectCount());
}

TEST_F(FrameObject, RefPairDuringDestructionDeletesNothing) {
    CTestThing::s_refPairInDestructor = true;
    CTestThing* thing = NewThing();
    thing->NonDelegatingAddRef();
    EXPECT_EQ(0u, thing->NonDelegatingRelease());
    EXPECT_EQ(1, CTestThing::s_destroyed) << "destroyed once only";
    // The count had just dropped to 0, yet an AddRef in the destructor returns 2. The base must
    // therefore hold the count at 1 during destruction, and the matching release returns 1 and
    // cannot reach 0 again.
    EXPECT_EQ(2u, CTestThing::s_destructorAddRef);
    EXPECT_EQ(1u, CTestThing::s_destructorRelease);
    EXPECT_EQ(startCount, FrameGetObjectCount());
}

TEST_F(FrameObject, QueryInterfaceForUnknownAndOwnInterface) {
    CountingOuter host;
    CTestThing* thing = NewThing(nullptr, &host);
    EXPECT_EQ(&host, thing->GetHost()) << "host stored unchanged";
    EXPECT_EQ(1, host.refs) << "host not reference-counted";
    INonDelegatingUnknown* inner = thing;
    // The cast works because the non-delegating interface has its three methods in the same order
    // as IUnknown, so a caller can use it as an ordinary IUnknown.
    EXPECT_EQ(reinterpret_cast<IUnknown*>(inner), thing->GetOwner()) << "without outer the owner is the object";

    // The output starts as a recognisable bad address, so the checks show that the query itself
    // wrote the result.
    void* unk = reinterpret_cast<void*>(0xdeadbeef);
    ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(IID_IUnknown, &unk));
    EXPECT_EQ(static_cast<void*>(inner), unk) << "IUnknown is the non-delegating part";

    void* own = reinterpret_cast<void*>(0xdeadbeef);
    ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(IID_ITestThing, &own));
    auto* pub = static_cast<ITestThing*>(own);
    EXPECT_EQ(static_cast<ITestThing*>(thing), pub);
    EXPECT_EQ(42, pub->Value());

    // Through the public interface, IUnknown is still the non-delegating part,
    // and every path raises the same count.
    void* unk2 = nullptr;
    ASSERT_EQ(S_OK, pub->QueryInterface(IID_IUnknown, &unk2));
    // COM identifies an object by its IUnknown pointer, so a query through any of its interfaces
    // has to give the same one.
    EXPECT_EQ(unk, unk2);
    EXPECT_EQ(4u, pub->AddRef()) << "unk + own + unk2 + this one";

    void* none = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_EQ(E_NOINTERFACE, inner->NonDelegatingQueryInterface(IID_INobody, &none));
    EXPECT_EQ(nullptr, none) << "an unknown id writes NULL";

    EXPECT_EQ(E_POINTER, inner->NonDelegatingQueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(E_POINTER, inner->NonDelegatingQueryInterface(IID_ITestThing, nullptr));
    EXPECT_EQ(E_POINTER, thing->CFrameUnknown::NonDelegatingQueryInterface(IID_IUnknown, nullptr));
    // The four references from before plus this one make 5. A failed query that had added a
    // reference would show up as a higher number.
    EXPECT_EQ(5u, inner->NonDelegatingAddRef()) << "failed queries left the count alone";

    // Four releases bring the count from 5 to 1, and the object must still be alive. The last one
    // goes through the non-delegating part and deletes it.
    for (int i = 0; i < 4; ++i) pub->Release();
    EXPECT_EQ(0, CTestThing::s_destroyed);
    EXPECT_EQ(0u, inner->NonDelegatingRelease());
    EXPECT_EQ(1, CTestThing::s_destroyed);
    EXPECT_EQ(1, host.refs);
}

TEST_F(FrameObject, GetInterfaceWithNullOutCallsNoAddRef) {
    CountingOuter target;
    EXPECT_EQ(E_POINTER, FrameGetInterface(&target, nullptr));
    // With nowhere to store the pointer, a reference taken here could never be given back, so the
    // count must stay at 1.
    EXPECT_EQ(1, target.refs);
    void* out = nullptr;
    EXPECT_EQ(S_OK, FrameGetInterface(&target, &out));
    EXPECT_EQ(&target, out);
    EXPECT_EQ(2, target.refs);
}

// Follows two separate counts. The outer's goes from 1 to 2 with the query, to 3 with AddRef and
// back to 1 after two releases, while the inner's changes only through the non-delegating calls.
TEST_F(FrameObject, AggregatedPublicInterfaceCountsOnTheOuter) {
    CountingOuter outer;
    CTestThing* thing = NewThing(&outer);
    EXPECT_EQ(&outer, thing->GetOwner());
    INonDelegatingUnknown* inner = thing;
    EXPECT_EQ(1u, inner->NonDelegatingAddRef()) << "the outer's one reference on the inner";

    void* own = nullptr;
    ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(IID_ITestThing, &own));
    EXPECT_EQ(2, outer.refs) << "handing out the public interface references the outer";
    auto* pub = static_cast<ITestThing*>(own);
    pub->AddRef();
    EXPECT_EQ(3, outer.refs);
    EXPECT_EQ(2u, inner->NonDelegatingAddRef()) << "inner count untouched by the public AddRef";
    EXPECT_EQ(1u, inner->NonDelegatingRelease());
    pub->Release();
    pub->Release();
    EXPECT_EQ(1, outer.refs);

    void* unk = nullptr;
    // The inner object would answer IUnknown itself, so the refusal shows that the public query
    // was passed on to the outer.
    EXPECT_EQ(E_NOINTERFACE, pub->QueryInterface(IID_IUnknown, &unk)) << "public QI goes to the outer";
    EXPECT_EQ(0, CTestThing::s_destroyed);
    EXPECT_EQ(0u, inner->NonDelegatingRelease());
    EXPECT_EQ(1, CTestThing::s_destroyed);
    EXPECT_EQ(startCount, FrameGetObjectCount());
}

// --- creation by class id ---------------------------------------------------

const CLSID kOk = {0x5A5A0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kFailNoObject = {0x5A5A0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kFailWithObject = {0x5A5A0003, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kNullSilent = {0x5A5A0004, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kNullSuccess = {0x5A5A0005, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kNullPositive = {0x5A5A0006, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kOnlyNullCreator = {0x5A5A0007, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kOk only in its last byte, 9 instead of 8, so a comparison that stops short of all
// 16 bytes would wrongly find a row.
const CLSID kOkOneByteOff = {0x5A5A0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};

// Records what the factory passed to the creator. codeSeen starts at 0, so reading E_FAIL from it
// proves that the factory had preset the code.
struct CreatorLog {
    int calls = 0;
    HRESULT codeSeen = 0;
    IUnknown* outer = nullptr;
    IUnknown* host = nullptr;
} g_creator;

// Must be called before a creator writes to `phr`, or the preset code would be lost.
void Note(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    ++g_creator.calls;
    g_creator.codeSeen = *phr;
    g_creator.outer = outer;
    g_creator.host = host;
}

INonDelegatingUnknown* STDMETHODCALLTYPE CreateOk(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    Note(outer, host, phr);
    return CTestThing::Create(outer, host, phr);
}
INonDelegatingUnknown* STDMETHODCALLTYPE CreateFailNoObject(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    Note(outer, host, phr);
    *phr = E_ACCESSDENIED;
    return nullptr;
}
INonDelegatingUnknown* STDMETHODCALLTYPE CreateFailWithObject(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    Note(outer, host, phr);
    // The object is built successfully and the code is then turned into a failure. The factory has
    // to delete an object it receives this way, which the table checks as one destruction.
    INonDelegatingUnknown* object = CTestThing::Create(outer, host, phr);
    *phr = E_ABORT;
    return object;
}
INonDelegatingUnknown* STDMETHODCALLTYPE CreateNullSilent(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    // Leaves the code alone, so the caller should get the preset E_FAIL.
    Note(outer, host, phr);
    return nullptr;
}
INonDelegatingUnknown* STDMETHODCALLTYPE CreateNullSuccess(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    Note(outer, host, phr);
    *phr = S_OK;
    return nullptr;
}
INonDelegatingUnknown* STDMETHODCALLTYPE CreateNullPositive(IUnknown* outer, IUnknown* host, HRESULT* phr) {
    // S_FALSE is a success code too, so a null object with it must be treated like one with S_OK:
    // both are expected to become E_OUTOFMEMORY.
    Note(outer, host, phr);
    *phr = S_FALSE;
    return nullptr;
}

// Rows with no class id or no creator come first and must be skipped, not end
// the walk; kOk's NULL-creator row precedes its real one.
const FrameClassEntry kTable[] = {
    {L"NoClsid", nullptr, 0, CreateFailNoObject},
    {L"OkWithoutCreator", &kOk, 0, nullptr},
    {L"OnlyNullCreator", &kOnlyNullCreator, 0, nullptr},
    {L"Ok", &kOk, 0, CreateOk},
    {L"FailNoObject", &kFailNoObject, 0, CreateFailNoObject},
    {L"FailWithObject", &kFailWithObject, 0, CreateFailWithObject},
    {L"NullSilent", &kNullSilent, 0, CreateNullSilent},
    {L"NullSuccess", &kNullSuccess, 0, CreateNullSuccess},
    {L"NullPositive", &kNullPositive, 0, CreateNullPositive},
    {L"OkAgain", &kOk, 0, CreateFailNoObject},
};
// Ten rows. The last repeats kOk with a failing creator: if the walk did not stop at the first
// usable match, creating kOk would give E_ACCESSDENIED.
const LONG kRows = sizeof(kTable) / sizeof(kTable[0]);

TEST(FrameCreateFromTable, FailureTable) {
    // Two pointers, a DWORD and another pointer make 16 bytes only when pointers are 4 bytes long,
    // so this test compiles for 32-bit only.
    static_assert(sizeof(FrameClassEntry) == 16, "the host reads 16-byte rows");
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        // How many rows the factory may look at. kNullPositive stands at index 8, so with a count
        // of 8, which covers rows 0 to 7, it must not be found.
        LONG count;
        HRESULT expected;
        int creatorCalls;
        // Tells two kinds of failure apart. When no object is obtained, the output keeps its old
        // value; when the object exists but refuses the interface, the query writes NULL.
        bool outUntouched;  // else: NULL or an object
        bool gotObject;
        // Objects deleted during the call itself. An object that refuses the interface, or comes
        // with a failure code, must not be left behind.
        int destroyed;
    } cases[] = {
        {"own interface", &kOk, &IID_ITestThing, kRows, S_OK, 1, false, true, 0},
        {"IUnknown", &kOk, &IID_IUnknown, kRows, S_OK, 1, false, true, 0},
        {"interface not offered", &kOk, &IID_INobody, kRows, E_NOINTERFACE, 1, false, false, 1},
        {"one byte off", &kOkOneByteOff, &IID_IUnknown, kRows, E_FAIL, 0, true, false, 0},
        {"row without creator only", &kOnlyNullCreator, &IID_IUnknown, kRows, E_FAIL, 0, true, false, 0},
        {"creator fails, no object", &kFailNoObject, &IID_IUnknown, kRows, E_ACCESSDENIED, 1, true, false, 0},
        {"creator fails with object", &kFailWithObject, &IID_IUnknown, kRows, E_ABORT, 1, true, false, 1},
        {"NULL and nothing written", &kNullSilent, &IID_IUnknown, kRows, E_FAIL, 1, true, false, 0},
        {"NULL with S_OK", &kNullSuccess, &IID_IUnknown, kRows, E_OUTOFMEMORY, 1, true, false, 0},
        {"NULL with S_FALSE", &kNullPositive, &IID_IUnknown, kRows, E_OUTOFMEMORY, 1, true, false, 0},
        {"count 0", &kOk, &IID_IUnknown, 0, E_FAIL, 0, true, false, 0},
        {"negative count", &kOk, &IID_IUnknown, -1, E_FAIL, 0, true, false, 0},
        {"row beyond count", &kNullPositive, &IID_IUnknown, 8, E_FAIL, 0, true, false, 0},
    };
    CountingOuter host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the destruction count start afresh for each row, so the numbers in the table
        // are per call.
        g_creator = CreatorLog();
        CTestThing::s_destroyed = 0;
        LONG before = FrameGetObjectCount();
        void* const poison = reinterpret_cast<void*>(0xdeadbeef);
        void* out = poison;
        EXPECT_EQ(c.expected, FrameCreateFromTable(*c.clsid, *c.iid, nullptr, &host, &out, kTable, c.count));
        EXPECT_EQ(c.creatorCalls, g_creator.calls);
        // The recorded arguments mean something only if a creator ran. For rows without a call the
        // log still holds its initial values.
        if (c.creatorCalls) {
            EXPECT_EQ(E_FAIL, g_creator.codeSeen) << "the code is preset to E_FAIL";
            EXPECT_EQ(&host, g_creator.host);
            EXPECT_EQ(nullptr, g_creator.outer);
        }
        EXPECT_EQ(c.destroyed, CTestThing::s_destroyed);
        if (c.outUntouched) {
            EXPECT_EQ(poison, out);
        } else if (!c.gotObject) {
            EXPECT_EQ(nullptr, out);
        }
        if (c.gotObject) {
            ASSERT_NE(nullptr, out);
            ASSERT_NE(poison, out);
            EXPECT_EQ(before + 1, FrameGetObjectCount());
            // The caller holds the one reference.
            auto* unk = static_cast<IUnknown*>(out);
            // One release must be enough to delete the object, whichever interface was asked for.
            // A higher count would mean that the factory kept the reference it needed during
            // creation.
            EXPECT_EQ(0u, unk->Release());
            EXPECT_EQ(1, CTestThing::s_destroyed);
        }
        // Holds for failures and successes alike, since an object that was handed out has been
        // released above.
        EXPECT_EQ(before, FrameGetObjectCount()) << "live count unchanged";
    }
}

TEST(FrameCreateFromTable, NullOutPointerDoesNothing) {
    g_creator = CreatorLog();
    // The class id has a usable creator, so the 0 calls show that the output pointer is checked
    // before anything is created.
    EXPECT_EQ(E_POINTER, FrameCreateFromTable(kOk, IID_IUnknown, nullptr, nullptr, nullptr, kTable, kRows));
    EXPECT_EQ(0, g_creator.calls);
}

TEST(FrameCreateFromTable, AggregatedCreationHandsOutTheInnerUnknown) {
    CountingOuter outer;
    void* out = nullptr;
    ASSERT_EQ(S_OK, FrameCreateFromTable(kOk, IID_IUnknown, &outer, nullptr, &out, kTable, kRows));
    EXPECT_EQ(&outer, g_creator.outer);
    EXPECT_EQ(1, outer.refs) << "the inner part is counted on its own";
    // For IUnknown the inner object hands out its non-delegating part, so the untyped pointer can
    // be cast straight back to it. Its Release counts on the inner object and not on the outer.
    auto* inner = static_cast<INonDelegatingUnknown*>(out);
    CTestThing::s_destroyed = 0;
    EXPECT_EQ(0u, inner->NonDelegatingRelease());
    EXPECT_EQ(1, CTestThing::s_destroyed);
}

TEST(FrameClassTable, RowsAndUnloadAnswer) {
    // An ASSERT because the lines below index rows 0 and 1 directly.
    ASSERT_EQ(2, g_cFrameClasses);
    EXPECT_STREQ(L"DocCon", g_FrameClassTable[0].pszName);
    EXPECT_STREQ(L"PPtControl", g_FrameClassTable[1].pszName);
    // The ids are written out here and not taken from the module, so a changed id fails the test.
    // Callers create the objects by these values.
    const CLSID docCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};
    const CLSID pptControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
    EXPECT_TRUE(IsEqualCLSID(docCon, *g_FrameClassTable[0].pClsid));
    EXPECT_TRUE(IsEqualCLSID(pptControl, *g_FrameClassTable[1].pClsid));
    EXPECT_EQ(0u, g_FrameClassTable[0].dwReserved);
    EXPECT_EQ(0u, g_FrameClassTable[1].dwReserved);

    // The unload answer depends on the number of live objects, so an object left over by an
    // earlier test would spoil the checks below.
    ASSERT_EQ(0, FrameGetObjectCount());
    EXPECT_EQ(S_OK, FrameCanUnloadNow());
    // The object's reference count is still 0, yet it must already block unloading: its existence
    // counts, not its references. The AddRef and Release pair below then deletes it.
    CTestThing* thing = NewThing();
    EXPECT_EQ(S_FALSE, FrameCanUnloadNow());
    thing->NonDelegatingAddRef();
    thing->NonDelegatingRelease();
    EXPECT_EQ(S_OK, FrameCanUnloadNow());
}

}  // namespace

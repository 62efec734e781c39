// The owners: each value is closed once, whichever way it leaves its owner,
// and a COM pointer adopted with its reference gets no second one.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "classlib/Owners.h"

namespace {

// Records what the closer was handed, in order, so comparing the whole vector catches a missing
// close, a double one and a wrong order alike. The cases share it, so it is cleared before each.
std::vector<int> g_closed;

struct RecordClose {
    void operator()(int value) const noexcept { g_closed.push_back(value); }
};
// The empty value is -1, which leaves 0 free as a marker in the reset case.
int NoValue() { return -1; }
using unique_int = owners::unique_any<int, RecordClose, NoValue>;

TEST(Owners, EachValueIsClosedOnce) {
    struct Case {
        const char* name;
        std::function<void()> use;
        std::vector<int> closed;  // in order
    };
    const Case cases[] = {
        {"destroyed", [] { unique_int a(1); }, {1}},
        {"moved from closes nothing", [] { unique_int a(1); unique_int b(std::move(a)); }, {1}},
        {"move assignment closes the old target first",
         [] {
             unique_int a(1), b(2);
             // Closes 2 here, and 1 when b goes. A mere swap would record 1, 2, because b is
             // destroyed before a.
             b = std::move(a);
         },
         {2, 1}},
        {"put frees the old value before it is refilled",
         [] {
             unique_int a(1);
             int* slot = a.put();
             EXPECT_EQ(-1, *slot) << "the slot holds nothing";
             *slot = 2;
         },
         {1, 2}},
        {"reset closes at once",
         [] {
             unique_int a(1);
             a.reset();
             // Marks the moment after reset: a close left to the destructor would record 0, 1.
             g_closed.push_back(0);
         },
         {1, 0}},
        {"released is not closed", [] { unique_int a(1); EXPECT_EQ(1, a.release()); }, {}},
        {"empty closes nothing",
         [] {
             unique_int a;
             a.put();
             a.reset();
         },
         {}},
    };
    for (const Case& c : cases) {
        g_closed.clear();
        c.use();
        EXPECT_EQ(c.closed, g_closed) << c.name;
    }
}

// Release only counts and deletes nothing, so the object can live on the stack and refs can be
// read after the last release.
class CountedObject : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(Owners, AdoptedPointerIsReleasedOnceAndNotAddedTo) {
    CountedObject object;
    {
        Microsoft::WRL::ComPtr<IUnknown> owned = owners::AdoptRef<IUnknown>(&object);
        EXPECT_EQ(1u, object.refs) << "adopting adds no reference";
        Microsoft::WRL::ComPtr<IUnknown> moved(std::move(owned));
        EXPECT_EQ(1u, object.refs) << "moving adds none either";
    }
    // An extra Release would wrap the unsigned count past zero and fail here too.
    EXPECT_EQ(0u, object.refs) << "the one reference is released once";
}

}  // namespace

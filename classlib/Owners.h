// Owners for the module's Windows resources: a move-only holder of one raw
// value that closes it once, with one traits line per close function. An
// owner is exactly the size of the value it holds, so a class that fixes the
// order of its members keeps it when a raw member becomes an owner.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <winspool.h>
#include <wrl/client.h>

#include <utility>

namespace owners {

// Closer: a function object that frees one value; Invalid: the value that
// means "nothing held".
template <typename T, typename Closer, T Invalid()>
class unique_any {
public:
    unique_any() noexcept : m_value(Invalid()) {}
    explicit unique_any(T value) noexcept : m_value(value) {}
    ~unique_any() { reset(); }
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : m_value(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    T get() const noexcept { return m_value; }
    bool is_valid() const noexcept { return m_value != Invalid(); }
    explicit operator bool() const noexcept { return is_valid(); }
    // Frees what is held and gives the place for an out-parameter to fill.
    T* put() noexcept {
        reset();
        return &m_value;
    }
    // Frees what is held and holds value instead.
    void reset(T value = Invalid()) noexcept {
        T old = m_value;
        m_value = value;
        if (old != Invalid()) Closer()(old);
    }
    // Hands the value away; the owner holds nothing after.
    T release() noexcept {
        T value = m_value;
        m_value = Invalid();
        return value;
    }

private:
    T m_value;
};

template <typename T>
constexpr T NullValue() {
    return T();
}
inline HANDLE InvalidHandleValue() { return INVALID_HANDLE_VALUE; }

#define OWNERS_CLOSER(name, type, call) \
    struct name {                       \
        void operator()(type value) const noexcept { call; } \
    }

OWNERS_CLOSER(CloseHandleCall, HANDLE, ::CloseHandle(value));
OWNERS_CLOSER(FindCloseCall, HANDLE, ::FindClose(value));
OWNERS_CLOSER(RegCloseKeyCall, HKEY, ::RegCloseKey(value));
OWNERS_CLOSER(ClosePrinterCall, HANDLE, ::ClosePrinter(value));
OWNERS_CLOSER(CloseServiceHandleCall, SC_HANDLE, ::CloseServiceHandle(value));
OWNERS_CLOSER(GlobalFreeCall, HGLOBAL, ::GlobalFree(value));

#undef OWNERS_CLOSER

// Kernel objects that NULL marks as absent (events, threads, processes,
// semaphores, mutexes) and the ones INVALID_HANDLE_VALUE marks (files).
using unique_handle = unique_any<HANDLE, CloseHandleCall, NullValue<HANDLE>>;
using unique_hfile = unique_any<HANDLE, CloseHandleCall, InvalidHandleValue>;
using unique_hfind = unique_any<HANDLE, FindCloseCall, InvalidHandleValue>;
using unique_hkey = unique_any<HKEY, RegCloseKeyCall, NullValue<HKEY>>;
using unique_hprinter = unique_any<HANDLE, ClosePrinterCall, NullValue<HANDLE>>;
using unique_schandle = unique_any<SC_HANDLE, CloseServiceHandleCall, NullValue<SC_HANDLE>>;
using unique_hglobal = unique_any<HGLOBAL, GlobalFreeCall, NullValue<HGLOBAL>>;

// A VARIANT that is cleared once, when its owner goes.
class unique_variant : public VARIANT {
public:
    unique_variant() noexcept { VariantInit(this); }
    ~unique_variant() { VariantClear(this); }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    // Clears what is held and gives the place for an out-parameter to fill.
    VARIANT* put() noexcept {
        VariantClear(this);
        return this;
    }
    void reset() noexcept { VariantClear(this); }
};

// A handle of the caller's own to the object behind handle (the same
// access), so that a wait on it stays valid when the handle's owner closes
// its own. Empty when handle is NULL or cannot be duplicated.
inline unique_handle DuplicateOf(HANDLE handle) noexcept {
    HANDLE copy = nullptr;
    if (!handle ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return unique_handle();
    return unique_handle(copy);
}

// Takes over the one reference that raw carries, adding none. The ComPtr of
// this toolchain adds a reference in Attach, unlike the documented one, so
// a pointer that arrives with its reference is adopted here, never attached.
template <typename T>
Microsoft::WRL::ComPtr<T> AdoptRef(T* raw) noexcept {
    Microsoft::WRL::ComPtr<T> owned;
    *owned.GetAddressOf() = raw;
    return owned;
}

}  // namespace owners

static_assert(sizeof(owners::unique_handle) == sizeof(HANDLE), "an owner is the size of its handle");
static_assert(sizeof(owners::unique_hkey) == sizeof(HKEY), "an owner is the size of its key");
static_assert(sizeof(Microsoft::WRL::ComPtr<IUnknown>) == sizeof(IUnknown*), "a COM owner is the size of its pointer");

// The test program's operator new: malloc, with one allocation of one
// thread made to fail on request.
#include "AllocationFault.h"

#include <cstdlib>
#include <new>

namespace {
// Plain variables, not thread_local: one armed thread at a time, named by id.
volatile DWORD g_armedThread = 0;
volatile int g_failAt = 0;
volatile int g_count = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_armedThread && g_armedThread == GetCurrentThreadId() && ++g_count == g_failAt) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace enginetest {

FailNthAllocation::FailNthAllocation(int nth) {
    g_count = 0;
    g_failAt = nth;
    g_armedThread = GetCurrentThreadId();
}

FailNthAllocation::~FailNthAllocation() { g_armedThread = 0; }

int FailNthAllocation::Count() const { return g_count; }

}  // namespace enginetest

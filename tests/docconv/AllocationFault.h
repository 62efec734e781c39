// Makes one chosen allocation of the calling thread fail, through the test
// program's own operator new (the product's code linked into it uses it too).
#pragma once
#include <windows.h>

namespace enginetest {

// While it lives, the nth operator new (counted from 1) on this thread
// throws std::bad_alloc; the others succeed.
class FailNthAllocation {
public:
    explicit FailNthAllocation(int nth);
    ~FailNthAllocation();
    FailNthAllocation(const FailNthAllocation&) = delete;
    FailNthAllocation& operator=(const FailNthAllocation&) = delete;
    // How many allocations this thread asked for so far.
    int Count() const;
};

}  // namespace enginetest

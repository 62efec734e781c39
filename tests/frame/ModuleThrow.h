// Makes the built module throw and catch on the calling host thread through
// an ordinary host call: a job asked for with an output folder the module
// cannot copy, because every hole of the address space large enough for the
// copy is reserved for the call. The module's allocation fails and its edge
// answers E_OUTOFMEMORY; smaller allocations, the host's and the module's
// other threads', still find room in the holes left.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "docconv/IDocCon.h"

namespace testhost {

// Reserves every hole of the address space of the largest size left free or
// more while it lives; gives them back at the end.
class AddressSpaceHold {
public:
    AddressSpaceHold();
    ~AddressSpaceHold();
    AddressSpaceHold(const AddressSpaceHold&) = delete;
    AddressSpaceHold& operator=(const AddressSpaceHold&) = delete;

private:
    std::vector<void*> m_blocks;
};

// A folder name whose copy needs twice the largest hole a hold leaves.
std::wstring UncopyableFolder();

// One job asked for with folder (an UncopyableFolder) while a hold lives: the
// module throws and catches inside the call.
HRESULT StartUncopyable(IDocCon* docCon, const ConvertNotify* notify, const std::wstring& folder);

// The same with a hold of its own around the call.
HRESULT StartWithFailingAllocation(IDocCon* docCon, const ConvertNotify* notify);

}  // namespace testhost

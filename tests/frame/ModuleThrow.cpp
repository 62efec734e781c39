#include "ModuleThrow.h"

namespace testhost {

namespace {
const SIZE_T kLargestHoleLeft = 4u << 20;
}

AddressSpaceHold::AddressSpaceHold() {
    m_blocks.reserve(4096);
    for (SIZE_T size = 1u << 30; size >= kLargestHoleLeft; size /= 2)
        while (m_blocks.size() < m_blocks.capacity())
            if (void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
                m_blocks.push_back(block);
            else
                break;
}

AddressSpaceHold::~AddressSpaceHold() {
    for (void* block : m_blocks) VirtualFree(block, 0, MEM_RELEASE);
}

// Its copy takes twice the largest hole left.
std::wstring UncopyableFolder() { return std::wstring(kLargestHoleLeft, L'x'); }

HRESULT StartUncopyable(IDocCon* docCon, const ConvertNotify* notify, const std::wstring& folder) {
    LONG id = 0;
    return docCon->StartConvert(L"C:\\Unreachable.nvt", folder.c_str(), 0, notify, 0, &id);
}

HRESULT StartWithFailingAllocation(IDocCon* docCon, const ConvertNotify* notify) {
    std::wstring folder = UncopyableFolder();
    AddressSpaceHold hold;
    return StartUncopyable(docCon, notify, folder);
}

}  // namespace testhost

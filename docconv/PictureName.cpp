// The stems of the picture names: free in the output folder and not given
// before while the module is loaded.
#include "docconv/PictureName.h"

#include <cstdio>

#include "classlib/Owners.h"

std::wstring StemText(DWORD number) {
    wchar_t text[16];
    swprintf(text, 16, L"%d", static_cast<int>(number));
    return text;
}

namespace {

// Whether a name in folder (ending with a backslash) begins with stem. The
// search matches short names as well, so each name found is checked in full.
// A folder that does not exist or cannot be listed finds none.
bool FolderHasNameBeginningWith(const std::wstring& folder, const std::wstring& stem) {
    WIN32_FIND_DATAW found;
    owners::unique_hfind search(FindFirstFileW((folder + stem + L"*").c_str(), &found));
    if (!search) return false;
    do {
        if (wcsncmp(found.cFileName, stem.c_str(), stem.size()) == 0) return true;
    } while (FindNextFileW(search.get(), &found));
    return false;
}

}  // namespace

DWORD StemNumbers::Take(DWORD tickCount, const std::wstring& folder) {
    DWORD number = tickCount;
    unsigned lookups = 0;
    for (;;) {
        {
            CritSecLock lock(&m_cs);
            while (m_given.count(number)) ++number;
            if (lookups == kFolderLookups) {
                m_given.insert(number);
                return number;
            }
        }
        // The folder is read without the lock: a slow or stalled folder (a
        // share) keeps no other request from its stem.
        ++lookups;
        if (FolderHasNameBeginningWith(folder, StemText(number))) {
            ++number;
            continue;
        }
        CritSecLock lock(&m_cs);
        // Another request may have taken it meanwhile: then the search goes
        // on from it.
        if (m_given.insert(number).second) return number;
    }
}

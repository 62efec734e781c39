// The name of a job's pictures, made once when the job is queued and kept
// with its state. The printer's driver writes page n as folder + stem + n +
// "." + extension; the PowerPoint road gives the slides it exported the
// same names, and the result files are listed under them.
#pragma once
#include <windows.h>

#include <cwchar>
#include <set>
#include <string>

#include "docconv/ConvertTypes.h"
#include "docconv/CritSec.h"

struct PictureName {
    std::wstring folder;     // the output folder, ending with a backslash
    std::wstring stem;       // the request's stem number (its tick count), "%d"
    std::wstring extension;  // "jpg" or "emf", without its dot

    // folder + stem + "." + extension, the name the job is known by.
    std::wstring Path() const { return folder + stem + L"." + extension; }
    // Page `page`'s file name, without the folder: stem + page + "." + extension.
    std::wstring PageFile(unsigned page) const {
        wchar_t number[16];
        swprintf(number, 16, L"%u", page);
        return stem + number + L"." + extension;
    }
};

// The extension of an output type's pictures: "jpg" for JPEG, else "emf".
inline const wchar_t* PictureExtension(LONG outType) { return outType == OutTypeJpeg ? L"jpg" : L"emf"; }

// A stem number as its text: signed decimal, "%d" (0xFFFFFFFF is "-1").
std::wstring StemText(DWORD number);

// The numbers the stems are made of. A page is named stem + page number with
// nothing between, so stems of other lengths meet: stem 721252's page 1 and
// stem 72125's page 21 are both 7212521.jpg. A stem is therefore given only
// when no name in the output folder, of a file or a folder, begins with it,
// and never twice while the module is loaded: two requests in one tick (the
// clock moves in steps of 10 to 16 ms) would otherwise write and list the same
// page files. Every number given is kept, so that the clock coming back to it
// after its wrap finds it taken as well.
class StemNumbers {
public:
    // The tick count when it is free in both senses, else the next number
    // after it (wrapping past 0xFFFFFFFF) that is. A folder that does not
    // exist or cannot be listed holds no name that counts; one that still
    // finds names after kFolderLookups numbers is no longer asked, and the
    // next number not given is taken.
    DWORD Take(DWORD tickCount, const std::wstring& folder);

    static const unsigned kFolderLookups = 10000;

private:
    CritSec m_cs;
    std::set<DWORD> m_given;
};

// Small valid picture files for the stand-ins that play a printer driver or
// an application exporting pages.
#pragma once
#include <string>

namespace pictures {

// A baseline JPEG of one 8x8 grey block carrying `comment` in a comment
// segment (a longer comment gives a larger file).
bool WriteJpeg(const std::wstring& path, const std::string& comment);

// An EMF of `rectangles` nested rectangles; `description` is the metafile's
// description ("App\0title\0", double-null terminated).
bool WriteEmf(const std::wstring& path, int rectangles, const wchar_t* description);

// An EMF that holds one page's picture: the bitmap of `bmpFile` (a BMP file)
// drawn by one StretchDIBits record over the whole page. The page measures
// the bitmap's pixels at `dpi`: the header's bounds are the bitmap's pixels,
// its frame the page in hundredths of a millimetre, and its reference device
// the page itself.
bool WriteBitmapEmf(const std::wstring& path, const std::wstring& bmpFile, int dpi, const wchar_t* description);

}  // namespace pictures

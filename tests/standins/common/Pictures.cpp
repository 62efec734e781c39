// Small valid picture files for the stand-ins.
#include "tests/standins/common/Pictures.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace pictures {

bool WriteJpeg(const std::wstring& path, const std::string& comment) {
    size_t len = comment.size() + 2;
    std::vector<unsigned char> b = {0xFF, 0xD8, 0xFF, 0xFE, static_cast<unsigned char>(len >> 8),
                                    static_cast<unsigned char>(len & 0xFF)};
    b.insert(b.end(), comment.begin(), comment.end());
    b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    b.insert(b.end(), 64, 0x01);
    b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    // DC table: the standard luminance DC code lengths, symbols 0 to 11.
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    for (unsigned char s = 0; s < 12; ++s) b.push_back(s);
    // AC table: one code of length 1 for end-of-block.
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
    b.insert(b.end(), 16, 0x00);
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    // DC difference 0 ("00"), end of block ("0"), padded with ones.
    b.push_back(0x1F);
    b.insert(b.end(), {0xFF, 0xD9});
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

bool WriteEmf(const std::wstring& path, int rectangles, const wchar_t* description) {
    HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), nullptr, description);
    if (!dc) return false;
    for (int i = 0; i < rectangles; ++i) Rectangle(dc, 10 * i, 10 * i, 100 + 10 * i, 100 + 10 * i);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (!emf) return false;
    DeleteEnhMetaFile(emf);
    return true;
}

}  // namespace pictures

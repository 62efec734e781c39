// Small valid picture files for the stand-ins.
#include "tests/standins/common/Pictures.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace pictures {

// Writes picture files in three ways: a JPEG assembled from fixed segments, a metafile recorded by
// GDI, and a metafile whose records are laid out by hand around an existing bitmap. The hand-made
// files are built completely in memory before the target is opened, so bad input leaves no partial
// file. Each function reports failure by returning false, and a write counts as done only when
// closing the file succeeds too.
bool WriteJpeg(const std::wstring& path, const std::string& comment) {
    // The segment length includes its own two bytes and is stored high byte first: a comment of 13
    // characters gives 15, stored as 00 0F. Two bytes limit the comment to 65533 characters.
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
    // The file is closed even after a short write, and an error that shows up only when buffers
    // are flushed also counts.
    return fclose(f) == 0 && ok;
}

bool WriteEmf(const std::wstring& path, int rectangles, const wchar_t* description) {
    HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), nullptr, description);
    if (!dc) return false;
    // Equal squares, each shifted by 10 units: the third runs from 20,20 to 120,120.
    for (int i = 0; i < rectangles; ++i) Rectangle(dc, 10 * i, 10 * i, 100 + 10 * i, 100 + 10 * i);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (!emf) return false;
    // Frees the handle only; the metafile stays on disk.
    DeleteEnhMetaFile(emf);
    return true;
}

bool WriteBitmapEmf(const std::wstring& path, const std::wstring& bmpFile, int dpi, const wchar_t* description) {
    std::vector<unsigned char> bmp;
    FILE* in = _wfopen(bmpFile.c_str(), L"rb");
    if (!in) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) bmp.insert(bmp.end(), chunk, chunk + n);
    fclose(in);
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    // Checked before the headers are copied and before dpi serves as a divisor.
    if (dpi <= 0 || bmp.size() < sizeof(file) + sizeof(info)) return false;
    // Copied out because the info header starts at byte 14, which is not aligned for its 32-bit
    // fields.
    memcpy(&file, bmp.data(), sizeof(file));
    memcpy(&info, bmp.data() + sizeof(file), sizeof(info));
    if (file.bfType != 0x4D42 || file.bfOffBits <= sizeof(file) + sizeof(info) - 1 || file.bfOffBits >= bmp.size() ||
        info.biWidth <= 0 || info.biHeight == 0)
        return false;
    // A negative height marks a bitmap stored top row first. The page needs the absolute value,
    // while the info block is copied unchanged and keeps the sign.
    const LONG width = info.biWidth, height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    // Everything between file header and pixels, including a colour table: pixels at 1078 give
    // 1064 bytes, pixels at 54 give 40.
    const DWORD bmiSize = file.bfOffBits - sizeof(file);
    const DWORD bitsSize = static_cast<DWORD>(bmp.size() - file.bfOffBits);
    // Metafile records are multiples of four bytes: 41 becomes 44, 40 stays.
    auto padded = [](DWORD bytes) { return (bytes + 3) & ~3u; };

    // Stops at the first of two nulls in a row: "NivoPrinter\0page\0" gives 16, and 18 with both
    // terminators, thus 36 bytes.
    size_t descChars = 0;
    while (description[descChars] || description[descChars + 1]) ++descChars;
    descChars += 2;  // both terminators
    const DWORD descBytes = padded(static_cast<DWORD>(descChars * sizeof(wchar_t)));

    ENHMETAHEADER header = {};
    EMRSTRETCHDIBITS draw = {};
    EMREOF eof = {};
    header.iType = EMR_HEADER;
    header.nSize = sizeof(header) + descBytes;
    header.rclBounds = {0, 0, width - 1, height - 1};
    // Rectangles in the header include their last unit, hence the -1: 1500 pixels at 150 dpi are
    // 25400 hundredths of a millimetre, so the right edge is 25399.
    header.rclFrame = {0, 0, MulDiv(width, 2540, dpi) - 1, MulDiv(height, 2540, dpi) - 1};
    header.dSignature = ENHMETA_SIGNATURE;
    header.nVersion = 0x10000;
    header.nRecords = 3;
    header.nHandles = 1;  // handle 0 is the metafile's own
    header.nDescription = static_cast<DWORD>(descChars);
    header.offDescription = sizeof(header);
    header.szlDevice = {width, height};
    header.szlMillimeters = {MulDiv(width, 254, dpi * 10), MulDiv(height, 254, dpi * 10)};
    header.szlMicrometers = {MulDiv(width, 25400, dpi), MulDiv(height, 25400, dpi)};

    draw.emr.iType = EMR_STRETCHDIBITS;
    draw.emr.nSize = sizeof(draw) + padded(bmiSize) + padded(bitsSize);
    draw.rclBounds = {0, 0, width - 1, height - 1};
    draw.cxSrc = width;
    draw.cySrc = height;
    // Offsets count from the start of this record, not of the file.
    draw.offBmiSrc = sizeof(draw);
    draw.cbBmiSrc = bmiSize;
    draw.offBitsSrc = sizeof(draw) + padded(bmiSize);
    draw.cbBitsSrc = bitsSize;
    draw.iUsageSrc = DIB_RGB_COLORS;
    draw.dwRop = SRCCOPY;
    draw.cxDest = width;
    draw.cyDest = height;

    eof.emr.iType = EMR_EOF;
    eof.emr.nSize = sizeof(eof);
    eof.offPalEntries = sizeof(eof) - sizeof(DWORD);
    eof.nSizeLast = sizeof(eof);
    // Has to equal the bytes appended below, so both use the same padded sizes.
    header.nBytes = header.nSize + draw.emr.nSize + eof.emr.nSize;

    std::vector<unsigned char> out;
    out.reserve(header.nBytes);
    auto append = [&out](const void* data, size_t bytes, size_t paddedBytes) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        out.insert(out.end(), p, p + bytes);
        out.insert(out.end(), paddedBytes - bytes, 0);
    };
    // This order has to match the offsets set above: description behind the header, then the draw
    // record followed by its info block and pixels.
    append(&header, sizeof(header), sizeof(header));
    append(description, descChars * sizeof(wchar_t), descBytes);
    append(&draw, sizeof(draw), sizeof(draw));
    append(bmp.data() + sizeof(file), bmiSize, padded(bmiSize));
    append(bmp.data() + file.bfOffBits, bitsSize, padded(bitsSize));
    append(&eof, sizeof(eof), sizeof(eof));

    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok;
}

}  // namespace pictures

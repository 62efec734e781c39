// Documents converted through the built DLL onto the bed's virtual printer
// with nothing scripted: the bed's programs print the document's text, and
// the printer's driver renders each page of the job to a picture. The pages
// must show the document: page proportions, ink where the text was printed,
// none where the page was left blank.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "DocConFixture.h"
#include "tests/standins/common/TextPrint.h"

using namespace testhost;

namespace {

// A4, the bed's page, in points; the bed's text printers leave a margin of
// one inch and print 11-point text.
const double kPageWidth = 595, kPageHeight = 842;
// As fractions of the page's height, about 0.0855 to 0.0986, so the same band fits a picture of
// whatever resolution.
const double kFirstLineTop = 72 / kPageHeight, kFirstLineBottom = (72 + 11) / kPageHeight;

// A decoded page, 32 bits per pixel, top row first.
struct Page {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    static bool Dark(DWORD p) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Brightness with the weights 3, 6 and 1 for red, green and blue, scaled by 10 to stay in
        // integers. Pure red gives 765 and counts as dark; a grey of 128 gives exactly 1280 and
        // does not.
        return r * 3 + g * 6 + b < 10 * 128;
    }
    // Stricter than "not dark": a grey of 200 is neither dark nor white, so soft edges of letters
    // count on neither side.
    static bool White(DWORD p) { return (p & 0xFF) > 230 && ((p >> 8) & 0xFF) > 230 && ((p >> 16) & 0xFF) > 230; }
    // Dark pixels in the rows between the two fractions of the page's height.
    int DarkInBand(double top, double bottom) const {
        int count = 0;
        // The first row is included and the last is not: 0.5 to 1.0 of a page 1000 rows high
        // covers rows 500 to 999. The test against height keeps a fraction above 1 inside the
        // pixels.
        for (int y = static_cast<int>(top * height); y < static_cast<int>(bottom * height) && y < height; ++y)
            for (int x = 0; x < width; ++x) count += Dark(pixels[static_cast<size_t>(y) * width + x]);
        return count;
    }
    double WhiteShare() const {
        size_t white = 0;
        for (DWORD p : pixels) white += White(p);
        // A page without pixels gives 0 and not a division by zero, so it fails a check for a
        // mostly white page.
        return pixels.empty() ? 0 : static_cast<double>(white) / pixels.size();
    }
};

// Replaces whatever the vector held. An empty file succeeds with no bytes, so callers that need
// content check the size themselves.
bool ReadFileBytes(const std::wstring& path, std::vector<char>* bytes) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    bytes->clear();
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// Copies a bitmap of whatever depth into the page as 32-bit pixels. The bitmap must not be
// selected into a device context at the time of the call.
bool PixelsOf(HBITMAP bitmap, int width, int height, Page* page) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for the top row first. With a positive one the bottom row would come
    // first, and DarkInBand would measure the page upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    page->width = width;
    page->height = height;
    // Rows of 32-bit pixels need no padding, so width * height values hold the whole picture.
    page->pixels.assign(static_cast<size_t>(width) * height, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), page->pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // GetDIBits returns the number of rows it copied, so a partial copy counts as a failure.
    return rows == height;
}

// Decodes a JPEG file through OLE's picture loader.
bool DecodeJpeg(const std::wstring& path, Page* page) {
    std::vector<char> bytes;
    // The size check comes before the first two bytes are looked at.
    if (!ReadFileBytes(path, &bytes) || bytes.size() < 4) return false;
    // FF D8 is the marker that opens a JPEG. OleLoadPicture reads other formats too, so without
    // this check a BMP under a JPEG name would pass. The casts matter because a signed char
    // holding FF compares as -1.
    if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8) return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE hands the memory to the stream, which frees it on its last Release.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) return false;
    IPicture* picture = nullptr;
    HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture) return false;
    short type = 0;
    OLE_HANDLE handle = 0;
    // The handle is a bitmap's just for this picture type; a metafile or icon would give a handle
    // of another kind.
    bool ok = SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP && SUCCEEDED(picture->get_Handle(&handle));
    BITMAP bitmap = {};
    HBITMAP hbitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    ok = ok && GetObjectW(hbitmap, sizeof(bitmap), &bitmap) == sizeof(bitmap) &&
         PixelsOf(hbitmap, bitmap.bmWidth, bitmap.bmHeight, page);
    // The picture owns the bitmap, so it is released after PixelsOf has copied the pixels, and the
    // handle is not deleted here.
    picture->Release();
    return ok;
}

// What ReadEmf learns about one metafile. The header has to be filled before the records are
// counted, because CountBitmaps compares each destination with its bounds.
struct EmfPage {
    ENHMETAHEADER header = {};
    int bitmapRecords = 0;       // StretchDIBits records
    int fullPageBitmaps = 0;     // ... whose destination is the whole page
    Page played;                 // the metafile played onto a white page of its bounds' size
};

// Called by EnumEnhMetaFile for the metafile's records, with the EmfPage passed through data.
// Returning 0 would stop the enumeration early, so it returns 1 for other record types as well.
int CALLBACK CountBitmaps(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM data) {
    auto* page = reinterpret_cast<EmfPage*>(data);
    if (record->iType == EMR_STRETCHDIBITS) {
        const auto* draw = reinterpret_cast<const EMRSTRETCHDIBITS*>(record);
        ++page->bitmapRecords;
        // The bounds include their last column and row: a right edge of 793 means a page 794 wide,
        // hence the + 1. A record without source bits does not count as a picture.
        if (draw->xDest == 0 && draw->yDest == 0 && draw->cxDest == page->header.rclBounds.right + 1 &&
            draw->cyDest == page->header.rclBounds.bottom + 1 && draw->cbBitsSrc > 0)
            ++page->fullPageBitmaps;
    }
    return 1;
}

bool ReadEmf(const std::wstring& path, EmfPage* page) {
    HENHMETAFILE emf = GetEnhMetaFileW(path.c_str());
    if (!emf) return false;
    // The call returns the number of bytes copied. Reaching nPalEntries is enough, since the
    // bounds, frame and signature used here lie before it.
    bool ok = GetEnhMetaFileHeader(emf, sizeof(page->header), &page->header) >= offsetof(ENHMETAHEADER, nPalEntries);
    ok = ok && EnumEnhMetaFile(nullptr, emf, CountBitmaps, page, nullptr);
    // Taken from the right and bottom edges alone, which is the page's size as long as the bounds
    // start at 0, 0; the metafile test checks that they do.
    const int width = page->header.rclBounds.right + 1, height = page->header.rclBounds.bottom + 1;
    if (ok && width > 0 && height > 0) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, target);
        RECT all = {0, 0, width, height};
        // A new DIB section is all zeros, which is black. Without this fill, paper that the
        // metafile leaves undrawn would count as ink.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ok = PlayEnhMetaFile(dc, emf, &all) != FALSE;
        // The bitmap has to leave the device context before PixelsOf calls GetDIBits on it, and
        // before it is deleted.
        SelectObject(dc, old);
        ok = ok && PixelsOf(target, width, height, &page->played);
        DeleteObject(target);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
    DeleteEnhMetaFile(emf);
    return ok;
}

// Writes `lines` numbered lines of text, the first `blankLines` of them empty.
std::wstring WriteTextDocument(const std::wstring& path, const char* words, int lines, int blankLines) {
    // Binary mode, so that each \r\n is written as it stands and does not become \r\r\n.
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
        for (int i = 1; i <= lines; ++i) {
            if (i <= blankLines)
                fputs("\r\n", f);
            else
                fprintf(f, "%s, line %d of %d.\r\n", words, i, lines);
        }
        fclose(f);
    }
    return path;
}

// Seventy lines: a full first page and a second page whose lower half
// stays blank.
const int kTwoPageLines = 70;

// Prints something that is not PostScript on the default printer, as a host
// whose HTML printing is broken would.
class BrokenHtmlPrinter : public IHtmlPrintHandler {
public:
    void OnWindowCreate() override {}
    void OnWindowClose() override {}
    void PrintHtml(LPCWSTR) override {
        textprint::HandScriptToDriver();
        HANDLE printer = nullptr;
        wchar_t name[260] = {};
        DWORD size = 260;
        // On this early return printed keeps its value, so the test sees that no job was sent. The
        // size goes in as a count of characters.
        if (!GetDefaultPrinterW(name, &size) || !OpenPrinterW(name, &printer, nullptr)) return;
        DOC_INFO_1W doc = {};
        doc.pDocName = const_cast<LPWSTR>(L"broken");
        doc.pDatatype = const_cast<LPWSTR>(L"RAW");
        if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc))) {
            // The first line carries the PostScript signature, but the second is made of names the
            // language does not define, so an interpreter fails on the body.
            const char data[] = "%!PS\nthis is no PostScript program at all\nshowpage\n";
            DWORD written = 0;
            // The - 1 leaves the string's terminator out of the job.
            printed = WritePrinter(printer, const_cast<char*>(data), sizeof(data) - 1, &written) != FALSE;
            // EndDocPrinter stands first so that it runs even after a failed write. With the
            // operands swapped, && would skip it and leave the job open.
            printed = EndDocPrinter(printer) && printed;
        }
        ClosePrinter(printer);
    }
    bool printed = false;
};

class VirtualPrinter : public DocConFixture {
protected:
    // The true has TearDown install the virtual printer again if it is gone by then.
    VirtualPrinter() : DocConFixture(L"vprinter", true) {}
    void SetUp() override {
        // Nothing scripted: the driver renders what was printed.
        for (const wchar_t* name :
             {L"NIVO_DRIVER_PAGES", L"NIVO_DRIVER_STATUS", L"NIVO_DRIVER_DELAY_MS", L"NIVO_DRIVER_JOURNAL"})
            SetEnvironmentVariableW(name, nullptr);
        // Runs after the variables are removed, because programs started from here on inherit this
        // process's environment.
        DocConFixture::SetUp();
    }
    // Converts the document and waits for its end: the final status; pages
    // and the result files' paths when it ended done.
    LONG Convert(const std::wstring& doc, LONG outType, std::vector<std::wstring>* files) {
        LONG id = 0;
        // Only expected and not asserted, so a refused start goes on to the loop below and shows
        // up in the returned status too.
        EXPECT_EQ(docCon->StartConvert(doc.c_str(), dir.c_str(), outType, &done.notify, 0, &id), 1);
        LONG status = 0;
        DWORD start = GetTickCount();
        // 1 and -1 are the final states. The event merely shortens the wait: the state is asked
        // for at least about every 200 ms, so a missed signal does no harm. After 45 seconds the
        // last status is returned, and the caller's comparison fails instead of the test hanging.
        while (status != 1 && status != -1 && GetTickCount() - start < 45000) {
            WaitForSingleObject(done.event, 200);
            docCon->GetConvertState(id, &status, nullptr, nullptr);
        }
        // Emptied before the status is looked at, so a conversion that failed leaves no paths from
        // an earlier call.
        files->clear();
        DWORD count = 0;
        // Called twice: with no buffer to learn the count, then with a buffer of that many
        // entries.
        if (status == 1 && docCon->GetConvertFiles(id, nullptr, &count) == S_OK && count > 0) {
            std::vector<OutputFileEntry> entries(count);
            if (docCon->GetConvertFiles(id, entries.data(), &count) == S_OK)
                for (DWORD i = 0; i < count; ++i) files->push_back(dir + entries[i].szName);
        }
        return status;
    }
};

TEST_F(VirtualPrinter, ATwoPageTextDocumentEndsDoneWithTwoJpegPicturesOfItsPages) {
    const struct {
        const char* route;
        const wchar_t* name;
    } cases[] = {{"the shell's print verb", L"Two pages.nvt"}, {"WordPad", L"two pages.txt"}};
    // Both routes have to give the same result, so they share the checks; the document's extension
    // is what differs between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        std::wstring doc = WriteTextDocument(dir + c.name, "The quick brown fox jumps over the lazy dog", kTwoPageLines, 0);
        std::vector<std::wstring> files;
        // Output type 2 gives the JPEG files that DecodeJpeg reads; the metafile test below passes
        // 0.
        ASSERT_EQ(Convert(doc, 2, &files), 1);
        ASSERT_EQ(files.size(), 2u);
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(Narrow(files[i]));
            Page page;
            ASSERT_TRUE(DecodeJpeg(files[i], &page)) << "a valid JPEG";
            // A4 gives 842 / 595, about 1.415. A page turned on its side would give about 0.71.
            EXPECT_NEAR(static_cast<double>(page.height) / page.width, kPageHeight / kPageWidth, 0.01)
                << page.width << " x " << page.height;
            // At 400 pixels across, an A4 page is about 566 rows high and an 11-point line about 7
            // of them.
            EXPECT_GT(page.width, 400) << "rendered at a resolution that shows the text";
            EXPECT_GT(page.WhiteShare(), 0.85) << "mostly white";
            EXPECT_GT(page.DarkInBand(kFirstLineTop, kFirstLineBottom), 50) << "the first line's ink";
            // The band stops a hundredth of the height, about 8 points, short of the first line,
            // which leaves room for rounding and soft edges.
            EXPECT_EQ(page.DarkInBand(0.0, kFirstLineTop - 0.01), 0) << "the top margin is blank";
            if (i == 1) {
                EXPECT_EQ(page.DarkInBand(0.6, 1.0), 0) << "the text ends in the upper half of page 2";
            }
        }
    }
}

TEST_F(VirtualPrinter, EmfPagesAreMetafilesOfThePageThatDrawItsPicture) {
    std::wstring doc = WriteTextDocument(dir + L"metafile.nvt", "Pack my box with five dozen liquor jugs", kTwoPageLines, 0);
    std::vector<std::wstring> files;
    ASSERT_EQ(Convert(doc, 0, &files), 1);
    ASSERT_EQ(files.size(), 2u);
    for (const std::wstring& file : files) {
        SCOPED_TRACE(Narrow(file));
        EmfPage page;
        ASSERT_TRUE(ReadEmf(file, &page)) << "a valid enhanced metafile";
        EXPECT_EQ(page.header.dSignature, static_cast<DWORD>(ENHMETA_SIGNATURE));
        // The frame is the A4 page in hundredths of a millimetre.
        EXPECT_NEAR(page.header.rclFrame.right - page.header.rclFrame.left, 21000, 100);
        // The tolerance of 100 is one millimetre.
        EXPECT_NEAR(page.header.rclFrame.bottom - page.header.rclFrame.top, 29700, 100);
        EXPECT_EQ(page.header.rclBounds.left, 0);
        EXPECT_EQ(page.header.rclBounds.top, 0);
        EXPECT_NEAR(static_cast<double>(page.header.rclBounds.bottom + 1) / (page.header.rclBounds.right + 1),
                    kPageHeight / kPageWidth, 0.01);
        // The two counts belong together: one record in all, and that one covering the page, rules
        // out a picture drawn in strips or a second one on top.
        EXPECT_EQ(page.bitmapRecords, 1);
        EXPECT_EQ(page.fullPageBitmaps, 1) << "one bitmap drawn over the whole page";
        EXPECT_GT(page.played.WhiteShare(), 0.85);
        // The records alone could describe an empty picture, so the played page must pass the same
        // ink checks as the JPEG pages.
        EXPECT_GT(page.played.DarkInBand(kFirstLineTop, kFirstLineBottom), 50) << "the played page shows the text";
        EXPECT_EQ(page.played.DarkInBand(0.0, kFirstLineTop - 0.01), 0);
    }
}

// Catches a driver that returns the same picture for every job. Differing bytes alone would not
// show that the text made the difference, so the first line's band is compared as well: inked in
// one document, blank in the other.
TEST_F(VirtualPrinter, APageOfAnotherDocumentDiffers) {
    std::wstring first = WriteTextDocument(dir + L"first.nvt", "Sphinx of black quartz, judge my vow", kTwoPageLines, 0);
    // The same text, but its first two lines are empty.
    std::wstring other = WriteTextDocument(dir + L"other.nvt", "Sphinx of black quartz, judge my vow", kTwoPageLines, 2);
    std::vector<std::wstring> firstFiles, otherFiles;
    ASSERT_EQ(Convert(first, 2, &firstFiles), 1);
    ASSERT_EQ(Convert(other, 2, &otherFiles), 1);
    ASSERT_FALSE(firstFiles.empty());
    ASSERT_FALSE(otherFiles.empty());
    std::vector<char> a, b;
    ASSERT_TRUE(ReadFileBytes(firstFiles[0], &a));
    ASSERT_TRUE(ReadFileBytes(otherFiles[0], &b));
    EXPECT_NE(a, b);
    Page firstPage, otherPage;
    ASSERT_TRUE(DecodeJpeg(firstFiles[0], &firstPage));
    ASSERT_TRUE(DecodeJpeg(otherFiles[0], &otherPage));
    EXPECT_GT(firstPage.DarkInBand(kFirstLineTop, kFirstLineBottom), 50);
    EXPECT_EQ(otherPage.DarkInBand(kFirstLineTop, kFirstLineBottom), 0) << "its first line is empty";
    // Lines three and four lie about two to four lines of 11 points below the margin.
    EXPECT_GT(otherPage.DarkInBand((72 + 26) / kPageHeight, (72 + 52) / kPageHeight), 50)
        << "its text begins on the third line";
}

TEST_F(VirtualPrinter, AJobThatIsNotPostScriptEndsFailedByTheDriver) {
    // The module calls the handler until it is unloaded, after the test.
    static BrokenHtmlPrinter handler;
    EXPECT_EQ(docCon->SetHtmlPrintHandler(&handler), 1);
    std::wstring page = dir + L"broken.htm";
    FILE* f = _wfopen(page.c_str(), L"wb");
    ASSERT_TRUE(f);
    fputs("<html><body>broken</body></html>\n", f);
    fclose(f);
    DWORD start = GetTickCount();
    std::vector<std::wstring> files;
    // -1 is the failed state itself; running out of time in Convert would return some other
    // status.
    EXPECT_EQ(Convert(page, 2, &files), -1);
    EXPECT_LT(GetTickCount() - start, 30000u) << "the driver said so, before the module's minute ran out";
    // Shows that the spooler took the job, so the failure does not come from a handler that could
    // not print.
    EXPECT_TRUE(handler.printed);
    EXPECT_TRUE(files.empty());
}

}  // namespace

// Lays a text document out on a printer with GDI.
#include "tests/standins/common/TextPrint.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <vector>

namespace textprint {
namespace {

// Turns a file into printed pages and hands the driver its script. A print request first copies
// the script to the registry, then notes its steps in the journal around the actual job. The job
// reads the bytes, decodes them, replaces control characters, splits the text into lines and wraps
// these to the measured width before it fills pages. A document that cannot be read comes out as
// empty text and therefore still prints one blank page.
std::vector<char> ReadBytes(const std::wstring& path) {
    std::vector<char> bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return bytes;
    char buffer[16384];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

std::wstring Decode(const std::vector<char>& bytes) {
    // The mark's two bytes are skipped and an odd last byte is dropped: 7 bytes give 2 characters.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    size_t skip = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        skip = 3;
    // Returns early because the conversion call rejects a length of zero.
    if (bytes.size() == skip) return std::wstring();
    const char* data = bytes.data() + skip;
    int size = static_cast<int>(bytes.size() - skip);
    UINT codePage = CP_UTF8;
    // The strict flag makes the call return 0 for bytes that are not valid UTF-8, which selects
    // the ANSI code page below.
    int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (chars <= 0) {
        codePage = CP_ACP;
        chars = MultiByteToWideChar(CP_ACP, 0, data, size, nullptr, 0);
    }
    if (chars <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(codePage, 0, data, size, &text[0], chars);
    return text;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    // Starts with one line, so empty text still gives a line and with it a page.
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n') {
            lines.emplace_back();
        } else if (c == L'\r') {
            continue;
        } else {
            lines.back() += c;
        }
    }
    // A final line end does not open another line: "a\r\nb\n" gives "a" and "b".
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

// Cuts `line` into pieces no wider than `width` device units.
std::vector<std::wstring> Wrap(HDC dc, const std::wstring& line, int width) {
    std::vector<std::wstring> pieces;
    std::wstring rest = line;
    while (!rest.empty()) {
        int fit = 0;
        SIZE extent = {};
        // If measuring fails, the rest goes out as one piece, which also ends the loop.
        if (!GetTextExtentExPointW(dc, rest.c_str(), static_cast<int>(rest.size()), width, &fit, nullptr, &extent) ||
            fit >= static_cast<int>(rest.size())) {
            pieces.push_back(rest);
            break;
        }
        // Takes at least one character even if none fits; otherwise the loop would not advance.
        if (fit < 1) fit = 1;
        // The search includes the first character that does not fit, so a blank right there keeps
        // the whole word: "hello world" with a fit of 5 is cut at 5, into "hello" and "world".
        size_t cut = rest.find_last_of(L' ', static_cast<size_t>(fit));
        // A blank at position 0 would give an empty piece, so the line is cut at the width
        // instead.
        if (cut == std::wstring::npos || cut == 0) cut = static_cast<size_t>(fit);
        pieces.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
        size_t first = rest.find_first_not_of(L' ');
        rest.erase(0, first == std::wstring::npos ? rest.size() : first);
    }
    // An empty line yields one empty piece and so keeps its height on the page.
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

void DriverJournal(const std::wstring& line) {
    wchar_t file[1024];
    DWORD n = GetEnvironmentVariableW(L"NIVO_DRIVER_JOURNAL", file, 1024);
    // Zero means the variable is unset or empty; 1024 or more means the value did not fit in the
    // buffer.
    if (n == 0 || n >= 1024) return;
    std::wstring text = line + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    FILE* f = _wfopen(file, L"ab");
    if (!f) return;
    // The converted length includes the terminating null, which stays out of the file.
    fwrite(utf8.data(), 1, static_cast<size_t>(bytes - 1), f);
    fclose(f);
}

}  // namespace

std::wstring ReadText(const std::wstring& document) {
    std::wstring text = Decode(ReadBytes(document));
    std::wstring clean;
    clean.reserve(text.size());
    for (wchar_t c : text) {
        // Tested before the control characters, since a tab is one of them; line ends pass through
        // for SplitLines.
        if (c == L'\t') {
            clean += L"    ";
        } else if (c < 0x20 && c != L'\n' && c != L'\r') {
            clean += L' ';
        } else {
            clean += c;
        }
    }
    return clean;
}

int PrintTextFile(const std::wstring& document, const std::wstring& printer) {
    std::wstring name = printer;
    if (name.empty()) {
        wchar_t buffer[260] = {};
        DWORD size = 260;
        if (!GetDefaultPrinterW(buffer, &size)) return -1;
        name = buffer;
    }
    HDC dc = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
    if (!dc) return -1;
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    // The printable area starts at the physical offset: margins are measured
    // from the paper's edge.
    const int offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX), offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    const int paperHeight = GetDeviceCaps(dc, PHYSICALHEIGHT), paperWidth = GetDeviceCaps(dc, PHYSICALWIDTH);
    // At 600 dpi with an offset of 100, left is 500, one inch from the paper's edge. On paper 5100
    // wide, right is 4400, which leaves 3900 units or 6.5 inches for text.
    const int left = dpiX - offsetX, top = dpiY - offsetY;
    const int right = paperWidth - dpiX - offsetX, bottom = paperHeight - dpiY - offsetY;
    // A negative height asks for the character height without internal leading: 11 points at 600
    // dpi give -92.
    HFONT font = CreateFontW(-MulDiv(11, dpiY, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;

    DOCINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpszDocName = document.c_str();
    int pages = 0;
    bool ok = StartDocW(dc, &info) > 0;
    if (ok) {
        std::vector<std::wstring> lines;
        // Wrap measures with the font selected in the device context, so the selection above has
        // to come first.
        for (const std::wstring& line : SplitLines(ReadText(document)))
            for (const std::wstring& piece : Wrap(dc, line, right - left)) lines.push_back(piece);
        // Makes the first line start a page; as there is at least one line, the final EndPage has
        // a page to close.
        int y = bottom;  // a page starts with the first line
        for (const std::wstring& line : lines) {
            if (y + lineHeight > bottom) {
                // The call stands before "&& ok" so that it runs even after an earlier failure,
                // while the failure is kept.
                if (pages > 0) ok = EndPage(dc) > 0 && ok;
                ok = StartPage(dc) > 0 && ok;
                // A page is a fresh device context state for some drivers.
                SelectObject(dc, font);
                SetBkMode(dc, TRANSPARENT);
                ++pages;
                y = top;
            }
            TextOutW(dc, left, y, line.c_str(), static_cast<int>(line.size()));
            y += lineHeight;
        }
        ok = EndPage(dc) > 0 && ok;
        ok = EndDoc(dc) > 0 && ok;
    }
    // A font must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    DeleteDC(dc);
    return ok ? pages : -1;
}

void HandScriptToDriver() {
    static const struct {
        const wchar_t* variable;
        const wchar_t* value;
    } kScript[] = {{L"NIVO_DRIVER_PAGES", L"Pages"},
                   {L"NIVO_DRIVER_STATUS", L"Status"},
                   {L"NIVO_DRIVER_DELAY_MS", L"DelayMs"},
                   {L"NIVO_DRIVER_JOURNAL", L"Journal"}};
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\NivoStandins\\Driver", &key) != ERROR_SUCCESS) return;
    for (const auto& item : kScript) {
        wchar_t text[1024];
        DWORD n = GetEnvironmentVariableW(item.variable, text, 1024);
        // The count leaves out the terminating null, which REG_SZ data should include: "3" is
        // stored as 4 bytes. An unset, empty or overlong variable deletes the value, so an earlier
        // script does not linger.
        if (n > 0 && n < 1024)
            RegSetValueExW(key, item.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (n + 1) * sizeof(wchar_t));
        else
            RegDeleteValueW(key, item.value);
    }
    RegCloseKey(key);
}

bool PrintOnDefaultPrinter(const std::wstring& document) {
    // Done before printing, so the script is in place when the driver handles the job.
    HandScriptToDriver();
    DriverJournal(L"print " + document);
    wchar_t name[260] = {};
    DWORD size = 260;
    std::wstring printer = GetDefaultPrinterW(name, &size) ? name : L"";
    DriverJournal(L"default " + printer);
    // Without a default printer the job is not tried, and the journal gets an empty name and
    // "spooled 0".
    bool ok = !printer.empty() && PrintTextFile(document, printer) > 0;
    DriverJournal(std::wstring(L"spooled ") + (ok ? L"1" : L"0"));
    return ok;
}

}  // namespace textprint

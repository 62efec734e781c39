// The template road: picks the page template by extension, forms the one text
// that fills it (a link to the copy, the address, or a text file's start),
// writes the page and copies a local source beside it.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "frame/WDocConApp.h"
#include "webconv/DocToWeb.h"
#include "webconv/WebHandles.h"

namespace {

// The HTML resource type.
constexpr WORD kTemplateType = 23;
// The text that fills a template: at most 4095 bytes and a NUL.
constexpr DWORD kTextBufferSize = 4096;

struct TemplateRow {
    LPCWSTR ext;
    LPCWSTR name;
};

constexpr TemplateRow kTemplates[] = {
    {L"SWF", L"FLASH.HTM"},
    {L"BMP", L"PICTURE.HTM"}, {L"GIF", L"PICTURE.HTM"}, {L"JPG", L"PICTURE.HTM"}, {L"JPEG", L"PICTURE.HTM"},
    {L"EMF", L"PICTURE.HTM"}, {L"PNG", L"PICTURE.HTM"}, {L"ICO", L"PICTURE.HTM"}, {L"WMF", L"PICTURE.HTM"},
    {L"CUR", L"PICTURE.HTM"},
    {L"RM", L"RM.HTM"}, {L"RAM", L"RM.HTM"}, {L"RMVB", L"RM.HTM"},
    {L"AVI", L"MP.HTM"}, {L"MP3", L"MP.HTM"}, {L"MPG", L"MP.HTM"}, {L"MPEG", L"MP.HTM"}, {L"WMV", L"MP.HTM"},
    {L"WMA", L"MP.HTM"}, {L"ASF", L"MP.HTM"},
    {L"MOV", L"QT.HTM"}, {L"QT", L"QT.HTM"},
    {L"TXT", L"TEXT.HTM"},
};

// Converts with the thread's ANSI code page into out (NUL-terminated); false
// when it does not fit.
bool ToAnsi(LPCWSTR text, char* out, int outSize) {
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, nullptr, nullptr);
    if (n <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Text from outside (a file's contents, an address, a file name) stays text in
// the page: it cannot close the element, quoted attribute or script string a
// template puts it in. Other bytes, multi-byte characters included, pass as
// they are: no lead or trail byte of the ANSI code pages is one of these five.
std::string EscapeForPage(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

// Formats the template (its resource bytes, no terminator) into out: every
// "%s" takes text, "%%" becomes "%". Returns the length written, or -1 when it
// would not fit.
long FillTemplate(const char* tpl, DWORD tplSize, const char* text, char* out, size_t outSize) {
    size_t textLen = strlen(text);
    size_t used = 0;
    auto put = [&](const char* bytes, size_t n) {
        if (n >= outSize - used) return false;
        memcpy(out + used, bytes, n);
        used += n;
        return true;
    };
    for (DWORD i = 0; i < tplSize; ++i) {
        bool ok;
        if (tpl[i] == '%' && i + 1 < tplSize && tpl[i + 1] == 's') {
            ok = put(text, textLen);
            ++i;
        } else if (tpl[i] == '%' && i + 1 < tplSize && tpl[i + 1] == '%') {
            ok = put("%", 1);
            ++i;
        } else {
            ok = put(tpl + i, 1);
        }
        if (!ok) return -1;
    }
    out[used] = '\0';
    return static_cast<long>(used);
}

}  // namespace

LONG CDocToWeb::GetTemplateName(LPCWSTR ext, LPWSTR templateName) {
    if (!ext || !templateName) return 0;
    for (const TemplateRow& row : kTemplates) {
        if (!wcscmp(ext, row.ext)) {
            wcscpy(templateName, row.name);
            return 1;
        }
    }
    return 0;
}

LONG CDocToWeb::UnlockTemplate(HGLOBAL /*lockedTemplate*/) {
    // Resources need no unlocking on this platform.
    return 0;
}

LONG CDocToWeb::WriteFromTemplate(LPCWSTR templateName, const char* text, LPCWSTR pagePath) {
    if (!templateName || !text || !pagePath) return 0;
    HRSRC resource = FindResourceW(g_hInstance, templateName, MAKEINTRESOURCEW(kTemplateType));
    if (!resource) return 0;
    HGLOBAL loaded = LoadResource(g_hInstance, resource);
    if (!loaded) return 0;
    const char* tpl = static_cast<const char*>(LockResource(loaded));
    if (!tpl) return 0;
    DWORD tplSize = SizeofResource(g_hInstance, resource);

    // Ten text lengths leave room for up to ten placeholders; the fill checks
    // the bound anyway.
    size_t textLen = strlen(text);
    size_t fillSize = tplSize + 10 * textLen + 1;
    std::unique_ptr<char[]> fill(new (std::nothrow) char[fillSize]);
    if (!fill) {
        UnlockTemplate(loaded);
        return 0;
    }
    long filled = FillTemplate(tpl, tplSize, text, fill.get(), fillSize);
    if (filled < 0) {
        UnlockTemplate(loaded);
        return 0;
    }
    WebFileHandle page(CreateFileW(pagePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!page.Valid()) {
        UnlockTemplate(loaded);
        return 0;
    }
    DWORD written = 0;
    WriteFile(page.Get(), fill.get(), static_cast<DWORD>(filled), &written, nullptr);
    page.Reset();
    UnlockTemplate(loaded);
    return 1;
}

BOOL CDocToWeb::ConvertByTemplate(LPCWSTR name, LPCWSTR ext, LPCWSTR pagePath, BOOL isAddress) {
    wchar_t templateName[MAX_PATH];
    if (!GetTemplateName(ext, templateName)) return FALSE;
    bool isText = !wcscmp(ext, L"TXT");
    bool copySource = !isAddress && !isText;

    // The copy's paths are formed before anything is written, so a name too
    // long for them fails the road with nothing on disk.
    wchar_t copyFolder[MAX_PATH];
    wchar_t copyPath[MAX_PATH];
    if (copySource && !(WebJoinPath(copyFolder, {m_szOutputDir, name, L".files"}) &&
                        WebJoinPath(copyPath, {copyFolder, L"\\", name, L".", ext}))) {
        return FALSE;
    }

    char text[kTextBufferSize];
    memset(text, 0, sizeof(text));
    if (isText && !isAddress) {
        WebFileHandle file(CreateFileW(m_szInputPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid()) return FALSE;
        DWORD total = 0;
        DWORD got = 0;
        while (total < kTextBufferSize - 1 &&
               ReadFile(file.Get(), text + total, kTextBufferSize - 1 - total, &got, nullptr) && got > 0) {
            total += got;
        }
        // The text ends at its first NUL byte, which the zeroed buffer supplies.
    } else if (isAddress) {
        if (!ToAnsi(m_szInputPath, text, kTextBufferSize)) return FALSE;
    } else {
        // The page links the copy relative to itself: NAME.files/NAME.EXT.
        char name8[kTextBufferSize];
        char ext8[kTextBufferSize];
        if (!ToAnsi(name, name8, kTextBufferSize) || !ToAnsi(ext, ext8, kTextBufferSize)) return FALSE;
        if (2 * strlen(name8) + strlen(ext8) + 8 >= kTextBufferSize) return FALSE;
        strcpy(text, name8);
        strcat(text, ".files/");
        strcat(text, name8);
        strcat(text, ".");
        strcat(text, ext8);
    }

    if (!WriteFromTemplate(templateName, EscapeForPage(text).c_str(), pagePath)) return FALSE;

    if (copySource) {
        // The page is written; a copy that fails leaves its link leading nowhere.
        CreateDirectoryW(copyFolder, nullptr);
        CopyFileW(m_szInputPath, copyPath, FALSE);
    }
    return TRUE;
}

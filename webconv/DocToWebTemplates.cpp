// The template road: picks the page template by extension, forms the one text
// that fills it (a link to the copy, the address, or a text file's start),
// writes the page and copies a local source beside it.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "classlib/AfxWin.h"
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

// Converts with the conversion thread's ANSI code page into out
// (NUL-terminated); false when it does not fit.
bool ToAnsi(LPCWSTR text, char* out, int outSize) {
    int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out, outSize, nullptr, nullptr);
    if (n <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// A file name as the path part of a relative link: "%", "#", "?", the space
// and control characters become "%HH", so the link names that file and no
// other, no fragment and no query. The name's other bytes stay: no trail byte
// of a double-byte code page is below 0x40 or 0x7F, so none is encoded, and
// characters above 0x7F become references when the page is written.
std::string PercentEncodeFileName(const char* name8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = name8; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '%' || c == '#' || c == '?' || c <= 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The number of the code page CP_THREAD_ACP stands for, which the lead-byte
// test needs by number (and the reading of characters uses with it).
UINT ThreadAnsiCodePage() {
    wchar_t number[8] = {};
    if (GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, number, 8) > 0) {
        UINT codePage = static_cast<UINT>(_wtoi(number));
        if (codePage) return codePage;
    }
    return GetACP();
}

// Where a placeholder sits, and so how its text must be written to stay text:
// in markup (an attribute or the page's text) the browser decodes character
// references; inside a script string it decodes backslash escapes; in a
// script string that writes markup (document.write) it decodes both, the
// escapes first.
enum PlaceholderContext { kInMarkup, kInScriptString, kInScriptMarkup, kContextCount };

// One character of the 8-bit text as the code page reads it: how many bytes
// it takes and, when they are a valid character, its UTF-16 units. A lead
// byte makes a character with the byte after it only when the two are valid
// together; otherwise it stands alone (no units) and the next byte is read
// on its own, as a browser reads it.
struct Character {
    size_t bytes = 1;
    wchar_t units[2] = {};
    int unitCount = 0;
};

Character ReadCharacter(const std::string& text, size_t at, UINT codePage) {
    Character ch;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        ch.units[0] = c;
        ch.unitCount = 1;
    } else if (IsDBCSLeadByteEx(codePage, c)) {
        if (at + 1 < text.size()) {
            ch.unitCount = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &text[at], 2, ch.units, 2);
            if (ch.unitCount > 0) ch.bytes = 2;
        }
    } else {
        ch.unitCount = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &text[at], 1, ch.units, 2);
    }
    if (ch.unitCount < 0) ch.unitCount = 0;
    return ch;
}

// The character's code point; U+FFFD, as a browser shows it, for bytes that
// make no character.
unsigned long CodePoint(const Character& ch) {
    if (ch.unitCount == 2 && IS_HIGH_SURROGATE(ch.units[0]) && IS_LOW_SURROGATE(ch.units[1]))
        return 0x10000 + ((static_cast<unsigned long>(ch.units[0]) - 0xD800) << 10) + (ch.units[1] - 0xDC00);
    return ch.unitCount > 0 ? ch.units[0] : 0xFFFD;
}

void AppendHex(std::string& out, unsigned long value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

void AppendDecimal(std::string& out, unsigned long value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) out += digits[--n];
}

// How the characters above 0x7F of the text reach markup. A name or an
// address is in the thread's code page, which the page may not declare (two
// templates declare gb2312): its characters become references, so the page
// holds none of its bytes above 0x7F. A text file's bytes are its own and go
// through as they are, a lead byte that makes no character standing alone.
enum class HighCharacters { kAsReferences, kAsTheyAre };

std::string EscapeForMarkup(const std::string& text, UINT codePage, HighCharacters high) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        Character ch = ReadCharacter(text, i, codePage);
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += static_cast<char>(c); break;
            }
        } else if (high == HighCharacters::kAsTheyAre) {
            out.append(text, i, ch.bytes);
        } else {
            out += "&#";
            AppendDecimal(out, CodePoint(ch));
            out += ';';
        }
        i += ch.bytes;
    }
    return out;
}

// Neither quote can end the string, no "</script" can end the script, and no
// "&" or line end reaches the page's parser. Characters above 0x7F are
// always "\uXXXX": a byte above 0x7F before the escape's backslash would be
// read as one double-byte character with it.
std::string EscapeForScriptString(const std::string& text, UINT codePage) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        Character ch = ReadCharacter(text, i, codePage);
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7F) {
            out += "\\x";
            AppendHex(out, c, 2);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (ch.unitCount == 0) {
            out += "\\uFFFD";
        } else {
            for (int u = 0; u < ch.unitCount; ++u) {
                out += "\\u";
                AppendHex(out, ch.units[u], 4);
            }
        }
        i += ch.bytes;
    }
    return out;
}

bool StartsWithNoCase(const char* tpl, DWORD size, DWORD at, const char* word) {
    size_t n = strlen(word);
    return at + n <= size && _strnicmp(tpl + at, word, n) == 0;
}

// Reads a template as the browser would, far enough to tell each
// placeholder's context: script elements, their string literals and comments,
// and whether the strings' text has opened a tag that is still open.
class TemplateScanner {
public:
    PlaceholderContext Context() const {
        if (!m_inScript) return kInMarkup;
        return m_quote && m_tagOpen ? kInScriptMarkup : kInScriptString;
    }
    // Takes the template byte at `at` (not a placeholder).
    void Take(const char* tpl, DWORD size, DWORD at) {
        char c = tpl[at];
        if (!m_inScript) {
            if (c == '<' && StartsWithNoCase(tpl, size, at, "<script")) m_scriptTag = true;
            if (c == '>' && m_scriptTag) {
                m_scriptTag = false;
                m_inScript = true;
                m_quote = 0;
                m_tagOpen = false;
            }
            return;
        }
        if (m_skipNext) {
            m_skipNext = false;
        } else if (m_quote) {
            if (c == '\\') m_skipNext = true;
            else if (c == m_quote || c == '\n') m_quote = 0;
            else if (c == '<') m_tagOpen = true;
            else if (c == '>') m_tagOpen = false;
        } else if (m_lineComment) {
            if (c == '\n') m_lineComment = false;
        } else if (m_blockComment) {
            if (c == '*' && at + 1 < size && tpl[at + 1] == '/') {
                m_blockComment = false;
                m_skipNext = true;
            }
        } else if (c == '/' && at + 1 < size && tpl[at + 1] == '/') {
            m_lineComment = true;
        } else if (c == '/' && at + 1 < size && tpl[at + 1] == '*') {
            m_blockComment = true;
            m_skipNext = true;
        } else if (c == '<' && StartsWithNoCase(tpl, size, at, "</script")) {
            m_inScript = false;
        } else if (c == '"' || c == '\'') {
            m_quote = c;
        }
    }

private:
    bool m_scriptTag = false;
    bool m_inScript = false;
    char m_quote = 0;
    bool m_tagOpen = false;
    bool m_skipNext = false;
    bool m_lineComment = false;
    bool m_blockComment = false;
};

// Formats the template (its resource bytes, no terminator) into out: every
// "%s" takes the text escaped for its context, "%%" becomes "%". Without out
// it only measures. Returns the length, or -1 when it would not fit outSize.
long FillTemplate(const char* tpl, DWORD tplSize, const std::string (&texts)[kContextCount], char* out,
                  size_t outSize) {
    size_t used = 0;
    auto put = [&](const char* bytes, size_t n) {
        if (out) {
            if (n >= outSize - used) return false;
            memcpy(out + used, bytes, n);
        }
        used += n;
        return true;
    };
    TemplateScanner scanner;
    for (DWORD i = 0; i < tplSize; ++i) {
        bool ok;
        if (tpl[i] == '%' && i + 1 < tplSize && tpl[i + 1] == 's') {
            const std::string& text = texts[scanner.Context()];
            ok = put(text.data(), text.size());
            ++i;
        } else if (tpl[i] == '%' && i + 1 < tplSize && tpl[i + 1] == '%') {
            scanner.Take(tpl, tplSize, i);
            ok = put("%", 1);
            ++i;
        } else {
            scanner.Take(tpl, tplSize, i);
            ok = put(tpl + i, 1);
        }
        if (!ok) return -1;
    }
    if (out) out[used] = '\0';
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

LONG CDocToWeb::WriteFromTemplate(LPCWSTR templateName, const char* text, LPCWSTR pagePath, BOOL textIsFileContents) {
    if (!templateName || !text || !pagePath) return 0;
    // The templates are the module's resources: the current state's resource
    // handle is the module's on every thread that entered it through a guard.
    HINSTANCE resources = AfxGetResourceHandle();
    HRSRC resource = FindResourceW(resources, templateName, MAKEINTRESOURCEW(kTemplateType));
    if (!resource) return 0;
    HGLOBAL loaded = LoadResource(resources, resource);
    if (!loaded) return 0;
    const char* tpl = static_cast<const char*>(LockResource(loaded));
    if (!tpl) return 0;
    DWORD tplSize = SizeofResource(resources, resource);

    // The text is escaped for each placeholder's context; the fill buffer is
    // sized for the page those escapes give.
    std::string texts[kContextCount];
    try {
        const UINT codePage = ThreadAnsiCodePage();
        texts[kInMarkup] = EscapeForMarkup(
            text, codePage, textIsFileContents ? HighCharacters::kAsTheyAre : HighCharacters::kAsReferences);
        texts[kInScriptString] = EscapeForScriptString(text, codePage);
        texts[kInScriptMarkup] = EscapeForScriptString(texts[kInMarkup], codePage);
    } catch (const std::bad_alloc&) {
        UnlockTemplate(loaded);
        return 0;
    }
    size_t fillSize = static_cast<size_t>(FillTemplate(tpl, tplSize, texts, nullptr, 0)) + 1;
    std::unique_ptr<char[]> fill(new (std::nothrow) char[fillSize]);
    if (!fill) {
        UnlockTemplate(loaded);
        return 0;
    }
    long filled = FillTemplate(tpl, tplSize, texts, fill.get(), fillSize);
    if (filled < 0) {
        UnlockTemplate(loaded);
        return 0;
    }
    owners::unique_hfile page(CreateFileW(pagePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!page) {
        UnlockTemplate(loaded);
        return 0;
    }
    DWORD written = 0;
    WriteFile(page.get(), fill.get(), static_cast<DWORD>(filled), &written, nullptr);
    page.reset();  // the page is complete on disk before the template is let go
    UnlockTemplate(loaded);
    return 1;
}

BOOL CDocToWeb::ConvertByTemplate(LPCWSTR name, LPCWSTR ext, LPCWSTR pagePath, LPCWSTR address) {
    const bool isAddress = address != nullptr;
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
        owners::unique_hfile file(CreateFileW(m_szInputPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return FALSE;
        DWORD total = 0;
        DWORD got = 0;
        while (total < kTextBufferSize - 1 &&
               ReadFile(file.get(), text + total, kTextBufferSize - 1 - total, &got, nullptr) && got > 0) {
            total += got;
        }
        // The text ends at its first NUL byte, which the zeroed buffer supplies.
    } else if (isAddress) {
        // A URL already: its "%", "#" and "?" stay as the host gave them.
        if (!ToAnsi(address, text, kTextBufferSize)) return FALSE;
    } else {
        // The page links the copy relative to itself: NAME.files/NAME.EXT,
        // each file-name part percent-encoded.
        char name8[kTextBufferSize];
        char ext8[kTextBufferSize];
        if (!ToAnsi(name, name8, kTextBufferSize) || !ToAnsi(ext, ext8, kTextBufferSize)) return FALSE;
        std::string link;
        try {
            std::string encodedName = PercentEncodeFileName(name8);
            link = encodedName + ".files/" + encodedName + "." + PercentEncodeFileName(ext8);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        if (link.size() >= kTextBufferSize) return FALSE;
        memcpy(text, link.c_str(), link.size() + 1);
    }

    if (!WriteFromTemplate(templateName, text, pagePath, isText && !isAddress)) return FALSE;

    if (copySource) {
        // The page is written; a copy that fails leaves its link leading nowhere.
        CreateDirectoryW(copyFolder, nullptr);
        CopyFileW(m_szInputPath, copyPath, FALSE);
    }
    return TRUE;
}

// The template road: picks the page template by extension, forms the one text
// that fills it (a link to the copy, the address, or a text file's start),
// writes the page and copies a local source beside it.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// A file name as the path part of a relative link: "%", "#", "?", the space
// and control characters become "%HH", so the link names that file and no
// other, no fragment and no query. Its other characters stay as they are and
// become references when the page is written: a browser percent-encodes
// them as UTF-8 when it resolves the link, as it reads a file's name, and
// one that takes the link's characters as they are finds the name too.
std::wstring PercentEncodeFileName(const std::wstring& name) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring out;
    for (wchar_t c : name) {
        if (c == L'%' || c == L'#' || c == L'?' || c <= 0x20 || c == 0x7F) {
            out += L'%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The number of the code page that CP_THREAD_ACP stands for: the one the
// thread's 8-bit text is in. On a locale that names no ANSI code page it is
// the system's choice, not the locale's (which reads 0).
UINT ThreadAnsiCodePage() {
    CPINFOEXW info = {};
    if (GetCPInfoExW(CP_THREAD_ACP, 0, &info) && info.CodePage) return info.CodePage;
    return GetACP();
}

// Where a placeholder sits, and so how its text must be written to stay text:
// in markup (an attribute or the page's text) the browser decodes character
// references; inside a script string it decodes backslash escapes; in a
// script string that writes markup (document.write) it decodes both, the
// escapes first.
enum PlaceholderContext { kInMarkup, kInScriptString, kInScriptMarkup, kContextCount };

// One character of a text and its UTF-16 units; none when its bytes make no
// character. A character of 8-bit text also names the bytes it takes.
struct Character {
    const char* bytes = nullptr;
    size_t byteCount = 0;
    wchar_t units[2] = {};
    int unitCount = 0;
};
using Characters = std::vector<Character>;

// The byte at `at` and those after it as the code page reads them: a lead
// byte of a double-byte code page makes a character with the next byte only
// when the two are valid together; in a code page of longer characters
// (UTF-8, GB18030) the shortest run of bytes that is valid makes one.
// Otherwise the byte stands alone and the next is read on its own, as a
// browser reads it.
Character ReadCharacter(const std::string& text, size_t at, UINT codePage, size_t longest) {
    Character ch;
    ch.bytes = &text[at];
    ch.byteCount = 1;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        ch.units[0] = c;
        ch.unitCount = 1;
        return ch;
    }
    size_t first = IsDBCSLeadByteEx(codePage, c) ? 2 : 1;
    size_t last = first == 2 ? 2 : longest;
    for (size_t n = first; n <= last && at + n <= text.size(); ++n) {
        int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &text[at], static_cast<int>(n), ch.units, 2);
        if (units > 0) {
            ch.unitCount = units;
            ch.byteCount = n;
            break;
        }
    }
    return ch;
}

// 8-bit text in the code page, character by character, by the code page's
// own character sizes.
Characters ReadCodePage(const std::string& text, UINT codePage) {
    CPINFO info = {};
    size_t longest = GetCPInfo(codePage, &info) && info.MaxCharSize > 2 ? std::min<UINT>(info.MaxCharSize, 4) : 1;
    Characters out;
    for (size_t i = 0; i < text.size();) {
        out.push_back(ReadCharacter(text, i, codePage, longest));
        i += out.back().byteCount;
    }
    return out;
}

// A wide text character by character: a surrogate pair makes one.
Characters ReadWide(const std::wstring& text) {
    Characters out;
    for (size_t i = 0; i < text.size(); ++i) {
        Character ch;
        ch.units[0] = text[i];
        ch.unitCount = 1;
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1])) {
            ch.units[1] = text[++i];
            ch.unitCount = 2;
        }
        out.push_back(ch);
    }
    return out;
}

bool IsAscii(const Character& ch) { return ch.unitCount == 1 && ch.units[0] < 0x80; }

// The character's code point; U+FFFD, as a browser shows it, for bytes that
// make no character and for a surrogate that has no partner.
unsigned long CodePoint(const Character& ch) {
    if (ch.unitCount == 2) {
        return 0x10000 + ((static_cast<unsigned long>(ch.units[0]) - 0xD800) << 10) + (ch.units[1] - 0xDC00);
    }
    if (ch.unitCount != 1 || (ch.units[0] >= 0xD800 && ch.units[0] <= 0xDFFF)) return 0xFFFD;
    return ch.units[0];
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
// address is written as references to its characters, so the page holds none
// of its bytes above 0x7F whatever charset it declares (two templates declare
// gb2312). A text file's bytes are its own and go through as they are, a lead
// byte that makes no character standing alone.
enum class HighCharacters { kAsReferences, kAsTheyAre };

std::string EscapeForMarkup(const Characters& text, HighCharacters high) {
    std::string out;
    for (const Character& ch : text) {
        if (IsAscii(ch)) {
            switch (ch.units[0]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += static_cast<char>(ch.units[0]); break;
            }
        } else if (high == HighCharacters::kAsTheyAre && ch.bytes) {
            out.append(ch.bytes, ch.byteCount);
        } else {
            out += "&#";
            AppendDecimal(out, CodePoint(ch));
            out += ';';
        }
    }
    return out;
}

// Neither quote can end the string, no "</script" can end the script, and no
// "&" or line end reaches the page's parser. Characters above 0x7F are
// always "\uXXXX", one for each UTF-16 unit: a byte above 0x7F before the
// escape's backslash would be read as one double-byte character with it.
std::string EscapeForScriptString(const Characters& text) {
    std::string out;
    for (const Character& ch : text) {
        wchar_t c = ch.units[0];
        if (!IsAscii(ch)) {
            if (ch.unitCount == 0) out += "\\uFFFD";
            for (int u = 0; u < ch.unitCount; ++u) {
                out += "\\u";
                AppendHex(out, ch.units[u], 4);
            }
        } else if (c == '"' || c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7F) {
            out += "\\x";
            AppendHex(out, c, 2);
        } else {
            out += static_cast<char>(c);
        }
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

// The text escaped for each placeholder's context. Markup that a script
// writes is the markup text escaped again for the string; it holds bytes
// above 0x7F only where a text file's own bytes stay, and those are in the
// code page. Throws std::bad_alloc.
void EscapeForEveryContext(const Characters& text, HighCharacters high, UINT codePage,
                           std::string (&texts)[kContextCount]) {
    texts[kInMarkup] = EscapeForMarkup(text, high);
    texts[kInScriptString] = EscapeForScriptString(text);
    texts[kInScriptMarkup] = EscapeForScriptString(ReadCodePage(texts[kInMarkup], codePage));
}

// Fills the template's placeholders with the escaped texts and writes the
// page: 1, or 0 when the template cannot be had or the page not created.
LONG WritePage(CDocToWeb& converter, LPCWSTR templateName, const std::string (&texts)[kContextCount],
               LPCWSTR pagePath) {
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

    // The fill buffer is sized for the page the escapes give.
    size_t fillSize = static_cast<size_t>(FillTemplate(tpl, tplSize, texts, nullptr, 0)) + 1;
    std::unique_ptr<char[]> fill(new (std::nothrow) char[fillSize]);
    long filled = fill ? FillTemplate(tpl, tplSize, texts, fill.get(), fillSize) : -1;
    if (filled < 0) {
        converter.UnlockTemplate(loaded);
        return 0;
    }
    owners::unique_hfile page(CreateFileW(pagePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!page) {
        converter.UnlockTemplate(loaded);
        return 0;
    }
    DWORD written = 0;
    WriteFile(page.get(), fill.get(), static_cast<DWORD>(filled), &written, nullptr);
    page.reset();  // the page is complete on disk before the template is let go
    converter.UnlockTemplate(loaded);
    return 1;
}

// A text file's first bytes, at most kTextBufferSize - 1 of them, ended at
// the first NUL (the zeroed buffer supplies one). False when the file cannot
// be opened; others may read it meanwhile.
bool ReadTextStart(LPCWSTR path, char (&text)[kTextBufferSize]) {
    memset(text, 0, sizeof(text));
    owners::unique_hfile file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD total = 0;
    DWORD got = 0;
    while (total < kTextBufferSize - 1 &&
           ReadFile(file.get(), text + total, kTextBufferSize - 1 - total, &got, nullptr) && got > 0) {
        total += got;
    }
    return true;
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
    std::string texts[kContextCount];
    try {
        const UINT codePage = ThreadAnsiCodePage();
        EscapeForEveryContext(ReadCodePage(text, codePage),
                              textIsFileContents ? HighCharacters::kAsTheyAre : HighCharacters::kAsReferences,
                              codePage, texts);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return WritePage(*this, templateName, texts, pagePath);
}

LONG CDocToWeb::WriteFromTemplate(LPCWSTR templateName, LPCWSTR text, LPCWSTR pagePath) {
    if (!templateName || !text || !pagePath) return 0;
    std::string texts[kContextCount];
    try {
        EscapeForEveryContext(ReadWide(text), HighCharacters::kAsReferences, ThreadAnsiCodePage(), texts);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return WritePage(*this, templateName, texts, pagePath);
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

    LONG written;
    if (isText && !isAddress) {
        char text[kTextBufferSize];
        if (!ReadTextStart(m_szInputPath, text)) return FALSE;
        written = WriteFromTemplate(templateName, text, pagePath, TRUE);
    } else if (isAddress) {
        // A URL already: its "%", "#" and "?" stay as the host gave them.
        written = WriteFromTemplate(templateName, address, pagePath);
    } else {
        // The page links the copy relative to itself: NAME.files/NAME.EXT,
        // each file-name part percent-encoded.
        std::wstring link;
        try {
            std::wstring encodedName = PercentEncodeFileName(name);
            link = encodedName + L".files/" + encodedName + L"." + PercentEncodeFileName(ext);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        written = WriteFromTemplate(templateName, link.c_str(), pagePath);
    }
    if (!written) return FALSE;

    if (copySource) {
        // The page is written; a copy that fails leaves its link leading nowhere.
        CreateDirectoryW(copyFolder, nullptr);
        CopyFileW(m_szInputPath, copyPath, FALSE);
    }
    return TRUE;
}

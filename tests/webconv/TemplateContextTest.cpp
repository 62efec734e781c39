// Outside text in each template's placeholders, read back as a browser reads
// it: the page in the charset it declares, then in markup through its
// character references, in a script string through its backslash escapes, in
// markup that a script writes through both, and a link as a URL. Whatever the
// name holds, the decoded reference names the copy that was written (or the
// address), whatever the conversion thread's code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "TestHost.h"
#include "TemplateFolders.h"
#include "WebTestUtil.h"

using namespace webtest;
using testhost::Narrow;

namespace {

enum class Context { kMarkup, kScript, kScriptMarkup };

// Where each template's placeholders sit, in order.
const std::map<std::wstring, std::vector<Context>>& Contexts() {
    static const std::map<std::wstring, std::vector<Context>> contexts = {
        {L"PICTURE.HTM", {Context::kMarkup}},
        {L"TEXT.HTM", {Context::kMarkup}},
        {L"FLASH.HTM", {Context::kMarkup, Context::kMarkup}},
        {L"QT.HTM", {Context::kMarkup, Context::kMarkup, Context::kMarkup, Context::kMarkup}},
        {L"RM.HTM", {Context::kMarkup}},
        {L"MP.HTM", {Context::kScript}},
        {L"MPOLD.HTM", {Context::kScriptMarkup, Context::kScriptMarkup}},
        {L"RMOLD.HTM", {Context::kScriptMarkup}},
    };
    return contexts;
}

// The page's bytes as a browser reads them in a code page: a character takes
// two bytes after a lead byte, and in a code page of longer sequences (UTF-8)
// the shortest run that makes a character. Bytes that make none read as
// U+FFFD, and the next byte is read again on its own.
std::wstring BrowserDecode(const std::string& bytes, UINT codePage) {
    CPINFO info = {};
    GetCPInfo(codePage, &info);
    const size_t longest = info.MaxCharSize > 2 ? std::min<size_t>(info.MaxCharSize, 4) : 1;
    std::wstring out;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool lead = c >= 0x80 && IsDBCSLeadByteEx(codePage, c);
        const size_t last = c < 0x80 ? 1 : lead ? 2 : longest;
        wchar_t wide[2];
        int n = 0;
        size_t len = 0;
        for (size_t tried = lead ? 2 : 1; !n && tried <= last && i + tried <= bytes.size(); ++tried) {
            n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &bytes[i], static_cast<int>(tried), wide, 2);
            len = tried;
        }
        if (n > 0) {
            out.append(wide, n);
            i += len;
        } else {
            out += L'\xFFFD';
            ++i;
        }
    }
    return out;
}

// The text that fills each placeholder: the page less the template's own text
// around them. Empty when the page does not have the template's shape.
std::vector<std::wstring> PlaceholderValues(const std::wstring& tpl, const std::wstring& page) {
    std::vector<std::wstring> pieces(1);
    for (size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] == L'%' && i + 1 < tpl.size() && tpl[i + 1] == L's') {
            pieces.emplace_back();
            ++i;
        } else if (tpl[i] == L'%' && i + 1 < tpl.size() && tpl[i + 1] == L'%') {
            pieces.back() += L'%';
            ++i;
        } else {
            pieces.back() += tpl[i];
        }
    }
    std::vector<std::wstring> values;
    if (page.compare(0, pieces[0].size(), pieces[0]) != 0) return {};
    size_t at = pieces[0].size();
    for (size_t k = 1; k < pieces.size(); ++k) {
        size_t next = k + 1 == pieces.size() ? page.size() - pieces[k].size() : page.find(pieces[k], at);
        if (next == std::wstring::npos || next < at || page.compare(next, pieces[k].size(), pieces[k]) != 0) return {};
        values.push_back(page.substr(at, next - at));
        at = next + pieces[k].size();
    }
    return values;
}

void AppendCodePoint(unsigned long cp, std::wstring* out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        *out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *out += static_cast<wchar_t>(cp);
    }
}

// Character references as the page's parser decodes them. A raw quote, "<",
// ">" or an "&" that starts no reference would end the attribute, open a tag
// or be taken for one: false.
bool DecodeMarkup(const std::wstring& raw, std::wstring* out) {
    static const std::pair<const wchar_t*, wchar_t> named[] = {
        {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}};
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        wchar_t c = raw[i];
        if (c == L'"' || c == L'\'' || c == L'<' || c == L'>') return false;
        if (c != L'&') {
            *out += c;
            continue;
        }
        bool known = false;
        for (const auto& n : named) {
            if (raw.compare(i, wcslen(n.first), n.first) == 0) {
                *out += n.second;
                i += wcslen(n.first) - 1;
                known = true;
                break;
            }
        }
        if (!known && raw.compare(i, 2, L"&#") == 0) {
            size_t end = raw.find(L';', i);
            bool hex = i + 2 < raw.size() && (raw[i + 2] == L'x' || raw[i + 2] == L'X');
            std::wstring digits = end == std::wstring::npos ? L"" : raw.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
            if (!digits.empty() && digits.find_first_not_of(hex ? L"0123456789abcdefABCDEF" : L"0123456789") ==
                                       std::wstring::npos) {
                // A reference to a surrogate is U+FFFD: a character outside the
                // Basic Multilingual Plane takes one reference, not two.
                unsigned long cp = wcstoul(digits.c_str(), nullptr, hex ? 16 : 10);
                AppendCodePoint(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp, out);
                i = end;
                known = true;
            }
        }
        if (!known) return false;
    }
    return true;
}

// Backslash escapes as the script decodes a string literal. A raw quote, line
// end or "<" (which could close the script) is refused.
bool DecodeScript(const std::wstring& raw, std::wstring* out) {
    out->clear();
    auto hexAt = [&](size_t at, size_t n) {
        return at + n <= raw.size() &&
               raw.substr(at, n).find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos;
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        wchar_t c = raw[i];
        if (c == L'"' || c == L'\'' || c == L'\r' || c == L'\n' || c == L'<') return false;
        if (c != L'\\') {
            *out += c;
            continue;
        }
        if (++i >= raw.size()) return false;
        wchar_t e = raw[i];
        if (e == L'x' && hexAt(i + 1, 2)) {
            *out += static_cast<wchar_t>(wcstoul(raw.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (e == L'u' && hexAt(i + 1, 4)) {
            *out += static_cast<wchar_t>(wcstoul(raw.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else if (e == L'n') {
            *out += L'\n';
        } else if (e == L'r') {
            *out += L'\r';
        } else if (e == L't') {
            *out += L'\t';
        } else {
            *out += e;  // \\, \', \" and any other character stand for themselves
        }
    }
    return true;
}

bool Decode(Context context, const std::wstring& raw, std::wstring* out) {
    std::wstring script;
    switch (context) {
    case Context::kMarkup: return DecodeMarkup(raw, out);
    case Context::kScript: return DecodeScript(raw, out);
    case Context::kScriptMarkup: return DecodeScript(raw, &script) && DecodeMarkup(script, out);
    }
    return false;
}

// The code page the thread's 8-bit text is in: the one CP_THREAD_ACP stands
// for, which on a locale without an ANSI code page is not the locale's.
UINT ThreadCodePageNow() {
    CPINFOEXW info = {};
    return GetCPInfoExW(CP_THREAD_ACP, 0, &info) ? info.CodePage : 0;
}

// The ANSI code page the thread's locale names; 0 for a locale without one.
UINT LocaleAnsiCodePage() {
    wchar_t number[8] = {};
    GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, number, 8);
    return static_cast<UINT>(_wtoi(number));
}

// The code page a browser reads the page in: the charset its template
// declares (gb2312 is code page 936), else the conversion thread's, in which
// a text file's bytes stay.
UINT PageCodePage(const std::wstring& tplName) {
    return SourceTemplate(tplName).find("charset=gb2312") != std::string::npos ? 936 : ThreadCodePageNow();
}

// A link's file as a browser resolves it relative to the page: the path ends
// at "?" or "#"; a character above 0x7F is percent-encoded as its UTF-8
// bytes, whatever charset the page has, and the file's name is the bytes
// that the path's "%HH" and characters give, read as UTF-8. A space or a
// control character is no part of a URL, and bytes that are no UTF-8 name no
// file: false.
bool ResolveLink(const std::wstring& link, std::wstring* file) {
    file->clear();
    std::string bytes;
    for (size_t i = 0; i < link.size(); ++i) {
        wchar_t c = link[i];
        if (c <= 0x20 || c == 0x7F) return false;
        if (c == L'?' || c == L'#') break;
        if (c == L'%' && i + 2 < link.size() && iswxdigit(link[i + 1]) && iswxdigit(link[i + 2])) {
            bytes += static_cast<char>(wcstoul(link.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else {
            size_t units = IS_HIGH_SURROGATE(c) && i + 1 < link.size() && IS_LOW_SURROGATE(link[i + 1]) ? 2 : 1;
            bytes += Narrow(link.substr(i, units));
            i += units - 1;
        }
    }
    if (bytes.empty()) return true;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    file->resize(n);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &(*file)[0], n);
    return true;
}

// What a placeholder holds: a text file's contents, a network address, or a
// link to the copy of a local file.
enum class Value { kText, kAddress, kLink };

// Every placeholder of the page, read as a browser reads the page, decodes in
// its context to want (for a link: leads to the file want). A name or an
// address leaves no byte above 0x7F in the page: its characters are
// references, whatever charset the page declares.
void ExpectEveryReferenceIs(const std::wstring& tplName, const std::string& page, const std::wstring& want,
                            Value value = Value::kAddress) {
    SCOPED_TRACE(Narrow(tplName));
    const UINT codePage = PageCodePage(tplName);
    const std::vector<Context>& contexts = Contexts().at(tplName);
    std::vector<std::wstring> values =
        PlaceholderValues(BrowserDecode(SourceTemplate(tplName), codePage), BrowserDecode(page, codePage));
    ASSERT_EQ(contexts.size(), values.size()) << page;
    for (size_t k = 0; k < values.size(); ++k) {
        std::wstring decoded;
        EXPECT_TRUE(Decode(contexts[k], values[k], &decoded)) << "placeholder " << k + 1 << ": " << Narrow(values[k]);
        if (value == Value::kLink) {
            std::wstring file;
            EXPECT_TRUE(ResolveLink(decoded, &file)) << "placeholder " << k + 1 << " is no URL: " << Narrow(decoded);
            EXPECT_EQ(want, file) << "placeholder " << k + 1 << ": " << Narrow(values[k]);
        } else {
            EXPECT_EQ(want, decoded) << "placeholder " << k + 1 << ": " << Narrow(values[k]);
        }
        if (value != Value::kText) {
            bool ascii = std::all_of(values[k].begin(), values[k].end(), [](wchar_t ch) { return ch < 0x80; });
            EXPECT_TRUE(ascii) << "placeholder " << k + 1 << " holds bytes above 0x7F: " << Narrow(values[k]);
        }
    }
}

class TemplateContext : public TemplateFolders {};

struct TemplateOfExtension {
    const wchar_t* ext;
    const wchar_t* tpl;
};

// Every template that links the copy of a local file, by an extension of its.
const TemplateOfExtension kLinkingTemplates[] = {
    {L"swf", L"FLASH.HTM"}, {L"jpg", L"PICTURE.HTM"}, {L"avi", L"MP.HTM"}, {L"rm", L"RM.HTM"}, {L"mov", L"QT.HTM"},
};

// Every template that an address fills: those and the text page.
const TemplateOfExtension kAddressTemplates[] = {
    {L"swf", L"FLASH.HTM"}, {L"jpg", L"PICTURE.HTM"}, {L"avi", L"MP.HTM"},
    {L"rm", L"RM.HTM"},     {L"mov", L"QT.HTM"},      {L"txt", L"TEXT.HTM"},
};

std::wstring UpperAsciiLetters(std::wstring text) {
    for (wchar_t& ch : text) {
        if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
    }
    return text;
}

// The copy a link names, relative to the page's folder.
std::wstring CopyPath(const std::wstring& out, const std::wstring& link) {
    std::wstring copy = out + link;
    std::replace(copy.begin(), copy.end(), L'/', L'\\');
    return copy;
}

// Local files whose names hold "&" and "'" (a file name cannot hold '"' or
// "<"), or the characters that would end or change a URL's path ("#", "%",
// a space): each template's references lead to the copy beside the page.
TEST_F(TemplateContext, EveryTemplateLinksTheCopyThatWasWritten) {
    const wchar_t* names[] = {L"Tom & Jerry's", L"a#b", L"a%41", L"100% sure", L"#top"};
    for (const wchar_t* name : names) {
        for (const auto& c : kLinkingTemplates) {
            std::wstring file = src + name + L"." + c.ext;
            SCOPED_TRACE(Narrow(file));
            ASSERT_TRUE(WriteBytes(file, "source"));
            ASSERT_EQ(StatusDone, Run(file));
            const std::wstring upper = UpperAsciiLetters(name);
            const std::wstring link = upper + L".files/" + upper + L"." + UpperAsciiLetters(c.ext);
            ExpectEveryReferenceIs(c.tpl, ReadBytes(out + upper + L".htm"), link, Value::kLink);
            EXPECT_EQ("source", ReadBytes(CopyPath(out, link))) << "the reference names the copy";
        }
    }
}

// An address may hold any of them: each template's references give it back.
TEST_F(TemplateContext, EveryTemplateGivesTheAddressBack) {
    for (const auto& c : kAddressTemplates) {
        std::wstring address = std::wstring(L"http://h/q?a=1&b='2'\"<c>\"/Tom & Jerry.") + c.ext;
        SCOPED_TRACE(Narrow(address));
        ASSERT_EQ(StatusDone, Run(address));
        ExpectEveryReferenceIs(c.tpl, ReadBytes(out + L"TOM & JERRY.htm"), address);
        DeleteFileW((out + L"TOM & JERRY.htm").c_str());
    }
}

// The two templates no extension selects write their markup from a script.
TEST_F(TemplateContext, ScriptWrittenMarkupGivesTheTextBack) {
    const std::string text = "A & B's \"<C>\"\\.files/A & B's \"<C>\"\\.AVI";
    for (const wchar_t* tpl : {L"MPOLD.HTM", L"RMOLD.HTM"}) {
        ASSERT_EQ(1, conv.WriteFromTemplate(tpl, text.c_str(), (out + L"p.htm").c_str()));
        ExpectEveryReferenceIs(tpl, ReadBytes(out + L"p.htm"), testhost::Widen(text), Value::kText);
    }
}

// A row's thread code page: a text file's bytes are read in it, and a name or
// an address must reach the page whatever it is. 0 stands for a locale that
// names no ANSI code page (Hindi), for which the system picks the code page
// that CP_THREAD_ACP stands for.
constexpr UINT kNoAnsiCodePage = 0;

// The conversion thread's locale, not the process's, is the one in force:
// each row runs on this thread with the locale of the code page it names.
class ThreadCodePage : public TemplateContext {
protected:
    void SetUp() override {
        TemplateContext::SetUp();
        saved = GetThreadLocale();
    }
    void TearDown() override {
        SetThreadLocale(saved);
        TemplateContext::TearDown();
    }
    void Use(UINT codePage) {
        LANGID lang = codePage == 932               ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                      : codePage == 936             ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                      : codePage == kNoAnsiCodePage ? MAKELANGID(LANG_HINDI, SUBLANG_HINDI_INDIA)
                                                    : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
        ASSERT_TRUE(SetThreadLocale(MAKELCID(lang, SORT_DEFAULT)));
        ASSERT_EQ(codePage, LocaleAnsiCodePage());
        if (codePage == kNoAnsiCodePage) {
            ASSERT_NE(0u, ThreadCodePageNow()) << "CP_THREAD_ACP stands for some code page";
        } else {
            ASSERT_EQ(codePage, ThreadCodePageNow());
        }
        if (codePage != 1252 && codePage != kNoAnsiCodePage) {
            ASSERT_NE(codePage, GetACP()) << "the process's code page must differ from the thread's";
        }
    }
    LCID saved = 0;
};

// A name or an address reaches every page as references to its characters,
// whatever the thread's code page. Written as 8-bit bytes they would be read
// in the charset the page declares: in a gb2312 page the byte of U+00C9 on
// code page 1252 takes the backslash of the escape after it (the string ends
// early) or the letter after it, and in Shift-JIS the second byte of U+8868
// is '\\'. Passed through a code page they would change: on a locale
// without an ANSI code page the thread's 8-bit text is not the locale's, and
// a character outside code page 1252 has only a look-alike there (U+FF03 is
// "#", which would make the rest of the link a fragment).
TEST_F(ThreadCodePage, NamesAndAddressesReachThePageWhateverTheThreadsCodePage) {
    struct Case {
        UINT codePage;
        std::wstring input;
        std::wstring page;
        const wchar_t* tpl;
        std::wstring shown;
    };
    std::vector<Case> cases = {
        {932, L"\u8868\u793A.avi", L"\u8868\u793A.htm", L"MP.HTM", L"\u8868\u793A.files/\u8868\u793A.AVI"},
        {932, L"\u8868\u793A.jpg", L"\u8868\u793A.htm", L"PICTURE.HTM", L"\u8868\u793A.files/\u8868\u793A.JPG"},
        {932, L"http://h/\u8868.rm", L"\u8868.htm", L"RM.HTM", L"http://h/\u8868.rm"},
        {932, L"http://h/\u8868.wmv", L"\u8868.htm", L"MP.HTM", L"http://h/\u8868.wmv"},
        // U+8AA0 is D5 5C in code page 936.
        {936, L"\u8AA0\u8868.avi", L"\u8AA0\u8868.htm", L"MP.HTM", L"\u8AA0\u8868.files/\u8AA0\u8868.AVI"},
        {936, L"\u8AA0\u8868.mov", L"\u8AA0\u8868.htm", L"QT.HTM", L"\u8AA0\u8868.files/\u8AA0\u8868.MOV"},
        {936, L"http://h/\u8AA0'.rm", L"\u8AA0'.htm", L"RM.HTM", L"http://h/\u8AA0'.rm"},
        {1252, L"\u00C9t\u00E9.jpg", L"\u00C9T\u00E9.htm", L"PICTURE.HTM", L"\u00C9T\u00E9.files/\u00C9T\u00E9.JPG"},
        {1252, L"\u00C9tat.avi", L"\u00C9TAT.htm", L"MP.HTM", L"\u00C9TAT.files/\u00C9TAT.AVI"},
        {1252, L"\u00C9tat.rm", L"\u00C9TAT.htm", L"RM.HTM", L"\u00C9TAT.files/\u00C9TAT.RM"},
        {1252, L"http://h/\u00C9\"+alert(1)+\"/clip.wmv", L"CLIP.htm", L"MP.HTM",
         L"http://h/\u00C9\"+alert(1)+\"/clip.wmv"},
        {1252, L"http://h/\u00C9&x/clip.avi", L"CLIP.htm", L"MP.HTM", L"http://h/\u00C9&x/clip.avi"},
        {1252, L"http://h/\u00C9&amp;\u00C9'/clip.rm", L"CLIP.htm", L"RM.HTM", L"http://h/\u00C9&amp;\u00C9'/clip.rm"},
    };
    // Names through every template that links a copy: on a locale without an
    // ANSI code page, and outside code page 1252 (one of them outside the
    // Basic Multilingual Plane, a surrogate pair).
    const struct {
        UINT codePage;
        const wchar_t* name;
    } names[] = {
        {kNoAnsiCodePage, L"R\u00C9SUM\u00C9"},
        {1252, L"A\uFF03B"},
        {1252, L"\U0001F600 & \u0416"},
    };
    for (const auto& n : names) {
        for (const auto& t : kLinkingTemplates) {
            const std::wstring ext = UpperAsciiLetters(t.ext);
            cases.push_back({n.codePage, std::wstring(n.name) + L"." + t.ext, std::wstring(n.name) + L".htm", t.tpl,
                             std::wstring(n.name) + L".files/" + n.name + L"." + ext});
        }
    }
    // An address on a locale without an ANSI code page, through every
    // template that an address fills.
    for (const auto& t : kAddressTemplates) {
        const std::wstring address = std::wstring(L"http://h/caf\u00E9/Clip.") + t.ext;
        cases.push_back({kNoAnsiCodePage, address, L"CLIP.htm", t.tpl, address});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.input) + " on code page " + std::to_string(c.codePage));
        ASSERT_NO_FATAL_FAILURE(Use(c.codePage));
        const bool isAddress = c.input.find(L"://") != std::wstring::npos;
        std::wstring input = c.input;
        if (!isAddress) {
            input = src + input;
            ASSERT_TRUE(WriteBytes(input, "source"));
        }
        ASSERT_EQ(StatusDone, Run(input));
        ExpectEveryReferenceIs(c.tpl, ReadBytes(out + c.page), c.shown, isAddress ? Value::kAddress : Value::kLink);
        if (!isAddress) {
            EXPECT_EQ("source", ReadBytes(CopyPath(out, c.shown))) << "the link names the copy";
        }
        DeleteFileW((out + c.page).c_str());
    }
}

// A text file's bytes are its own: a byte pair is copied whole only when it is
// one character of the code page. A lead byte that makes none with the byte
// after it is written alone, and that byte is escaped as any other.
TEST_F(ThreadCodePage, TextBytesThatMakeNoCharacterEscapeEachByte) {
    const std::string hostile = "\x81<img src=x onerror=alert(1)>\x81\"\x81&\x81'";
    const std::wstring shown = L"\xFFFD<img src=x onerror=alert(1)>\xFFFD\"\xFFFD&\xFFFD'";
    const struct {
        UINT codePage;
        std::string contents;
        std::wstring shown;
    } cases[] = {
        {932, hostile, shown},
        {936, hostile, shown},
        {932, "\x95\x5C<b>", L"\u8868<b>"},  // one character whose second byte is '\\'
        {936, "\xD5\x5C<b>\xB1\xED", L"\u8AA0<b>\u8868"},
        {1252, "\xC9<b>", L"\u00C9<b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_NO_FATAL_FAILURE(Use(c.codePage));
        ASSERT_TRUE(WriteBytes(src + L"notes.txt", c.contents));
        ASSERT_EQ(StatusDone, Run(src + L"notes.txt"));
        ExpectEveryReferenceIs(L"TEXT.HTM", ReadBytes(out + L"NOTES.htm"), c.shown, Value::kText);
    }
}

// 8-bit text is read in the thread's code page by that code page's own
// character sizes, so no character of two or more bytes is split: a text
// file's bytes in TEXT.HTM, and 8-bit text in every template. On a locale
// without an ANSI code page that code page is the one CP_THREAD_ACP stands
// for (UTF-8 on Wine, where a character takes up to four bytes).
TEST_F(ThreadCodePage, EightBitTextKeepsItsCharactersWhole) {
    const std::wstring text = L"\u00C9<b>\u8868&\U0001F600'";
    for (UINT codePage : {932u, 936u, 1252u, kNoAnsiCodePage}) {
        SCOPED_TRACE(codePage);
        ASSERT_NO_FATAL_FAILURE(Use(codePage));
        char bytes[64] = {};
        ASSERT_LT(0, WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, bytes, sizeof(bytes), nullptr, nullptr));
        // What the code page makes of the bytes read whole (its look-alikes
        // for characters it lacks included).
        wchar_t whole[64] = {};
        ASSERT_LT(0, MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, whole, 64));

        ASSERT_TRUE(WriteBytes(src + L"notes.txt", bytes));
        ASSERT_EQ(StatusDone, Run(src + L"notes.txt"));
        ExpectEveryReferenceIs(L"TEXT.HTM", ReadBytes(out + L"NOTES.htm"), whole, Value::kText);
        for (const std::wstring& tpl : TemplateNames()) {
            ASSERT_EQ(1, conv.WriteFromTemplate(tpl.c_str(), bytes, (out + L"p.htm").c_str()));
            // Text that is no file's contents is written as references.
            ExpectEveryReferenceIs(tpl, ReadBytes(out + L"p.htm"), whole, Value::kAddress);
        }
    }
}

}  // namespace

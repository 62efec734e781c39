// Outside text in each template's placeholders, read back as a browser reads
// it: in markup through its character references, in a script string through
// its backslash escapes, in markup that a script writes through both. Whatever
// the name holds, the decoded reference names the copy that was written (or
// the address), and the 8-bit text is in the conversion thread's code page.
#include <gtest/gtest.h>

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

// The raw bytes that fill each placeholder: the page less the template's own
// text around them. Empty when the page does not have the template's shape.
std::vector<std::string> PlaceholderValues(const std::string& tpl, const std::string& page) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == 's') {
            pieces.emplace_back();
            ++i;
        } else if (tpl[i] == '%' && i + 1 < tpl.size() && tpl[i + 1] == '%') {
            pieces.back() += '%';
            ++i;
        } else {
            pieces.back() += tpl[i];
        }
    }
    std::vector<std::string> values;
    if (page.compare(0, pieces[0].size(), pieces[0]) != 0) return {};
    size_t at = pieces[0].size();
    for (size_t k = 1; k < pieces.size(); ++k) {
        size_t next = k + 1 == pieces.size() ? page.size() - pieces[k].size() : page.find(pieces[k], at);
        if (next == std::string::npos || next < at || page.compare(next, pieces[k].size(), pieces[k]) != 0) return {};
        values.push_back(page.substr(at, next - at));
        at = next + pieces[k].size();
    }
    return values;
}

bool IsLead(UINT codePage, const std::string& s, size_t i) {
    return i + 1 < s.size() && IsDBCSLeadByteEx(codePage, static_cast<unsigned char>(s[i]));
}

// Character references as the page's parser decodes them. A raw quote, "<",
// ">" or "&" would end the attribute, open a tag or start a reference: false.
bool DecodeMarkup(const std::string& raw, UINT codePage, std::string* out) {
    static const std::pair<const char*, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (IsLead(codePage, raw, i)) {
            *out += raw.substr(i++, 2);
            continue;
        }
        char c = raw[i];
        if (c == '"' || c == '\'' || c == '<' || c == '>') return false;
        if (c != '&') {
            *out += c;
            continue;
        }
        bool known = false;
        for (const auto& n : named) {
            if (raw.compare(i, strlen(n.first), n.first) == 0) {
                *out += n.second;
                i += strlen(n.first) - 1;
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

// Backslash escapes as the script decodes a string literal. A raw quote, line
// end or "<" (which could close the script) is refused.
bool DecodeScript(const std::string& raw, UINT codePage, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (IsLead(codePage, raw, i)) {
            *out += raw.substr(i++, 2);
            continue;
        }
        char c = raw[i];
        if (c == '"' || c == '\'' || c == '\r' || c == '\n' || c == '<') return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= raw.size()) return false;
        char e = raw[i];
        if (e == 'x' && i + 2 < raw.size() && isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            *out += static_cast<char>(strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (e == 'n') {
            *out += '\n';
        } else if (e == 'r') {
            *out += '\r';
        } else if (e == 't') {
            *out += '\t';
        } else {
            *out += e;  // \\, \', \" and any other character stand for themselves
        }
    }
    return true;
}

bool Decode(Context context, const std::string& raw, UINT codePage, std::string* out) {
    std::string script;
    switch (context) {
    case Context::kMarkup: return DecodeMarkup(raw, codePage, out);
    case Context::kScript: return DecodeScript(raw, codePage, out);
    case Context::kScriptMarkup: return DecodeScript(raw, codePage, &script) && DecodeMarkup(script, codePage, out);
    }
    return false;
}

// Every placeholder of the page decodes, in its context, to want.
void ExpectEveryReferenceIs(const std::wstring& tplName, const std::string& page, const std::string& want,
                            UINT codePage = CP_ACP) {
    SCOPED_TRACE(Narrow(tplName));
    const std::vector<Context>& contexts = Contexts().at(tplName);
    std::vector<std::string> values = PlaceholderValues(SourceTemplate(tplName), page);
    ASSERT_EQ(contexts.size(), values.size()) << page;
    for (size_t k = 0; k < values.size(); ++k) {
        std::string decoded;
        EXPECT_TRUE(Decode(contexts[k], values[k], codePage, &decoded)) << "placeholder " << k + 1 << ": " << values[k];
        EXPECT_EQ(want, decoded) << "placeholder " << k + 1 << ": " << values[k];
    }
}

class TemplateContext : public TemplateFolders {};

// A local file's name with "&" and "'" (a file name cannot hold '"' or "<"):
// each template's references lead to the copy beside the page.
TEST_F(TemplateContext, EveryTemplateLinksTheCopyThatWasWritten) {
    const struct {
        const wchar_t* ext;
        const wchar_t* tpl;
    } cases[] = {
        {L"swf", L"FLASH.HTM"}, {L"jpg", L"PICTURE.HTM"}, {L"avi", L"MP.HTM"}, {L"rm", L"RM.HTM"}, {L"mov", L"QT.HTM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.ext));
        std::wstring file = src + L"Tom & Jerry's." + c.ext;
        ASSERT_TRUE(WriteBytes(file, "source"));
        ASSERT_EQ(StatusDone, Run(file));
        std::wstring ext = c.ext;
        for (wchar_t& ch : ext) ch = static_cast<wchar_t>(towupper(ch));
        const std::string link = "TOM & JERRY'S.files/TOM & JERRY'S." + Narrow(ext);
        ExpectEveryReferenceIs(c.tpl, ReadBytes(out + L"TOM & JERRY'S.htm"), link);
        std::wstring copy = out + testhost::Widen(link);
        for (wchar_t& ch : copy) {
            if (ch == L'/') ch = L'\\';
        }
        EXPECT_EQ("source", ReadBytes(copy)) << "the reference names the copy";
    }
}

// An address may hold any of them: each template's references give it back.
TEST_F(TemplateContext, EveryTemplateGivesTheAddressBack) {
    const struct {
        const wchar_t* ext;
        const wchar_t* tpl;
    } cases[] = {
        {L"swf", L"FLASH.HTM"}, {L"jpg", L"PICTURE.HTM"}, {L"avi", L"MP.HTM"},
        {L"rm", L"RM.HTM"},     {L"mov", L"QT.HTM"},      {L"txt", L"TEXT.HTM"},
    };
    for (const auto& c : cases) {
        std::wstring address = std::wstring(L"http://h/q?a=1&b='2'\"<c>\"/Tom & Jerry.") + c.ext;
        SCOPED_TRACE(Narrow(address));
        ASSERT_EQ(StatusDone, Run(address));
        std::wstring upper = address;
        for (wchar_t& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
        ExpectEveryReferenceIs(c.tpl, ReadBytes(out + L"TOM & JERRY.htm"), Narrow(upper));
        DeleteFileW((out + L"TOM & JERRY.htm").c_str());
    }
}

// The two templates no extension selects write their markup from a script.
TEST_F(TemplateContext, ScriptWrittenMarkupGivesTheTextBack) {
    const std::string text = "A & B's \"<C>\"\\.files/A & B's \"<C>\"\\.AVI";
    for (const wchar_t* tpl : {L"MPOLD.HTM", L"RMOLD.HTM"}) {
        ASSERT_EQ(1, conv.WriteFromTemplate(tpl, text.c_str(), (out + L"p.htm").c_str()));
        ExpectEveryReferenceIs(tpl, ReadBytes(out + L"p.htm"), text);
    }
}

// The conversion thread's locale, not the process's, gives the 8-bit text.
// In Shift-JIS the second byte of U+8868 is '\\': inside the media page's
// script string it stays the character's second byte, never an escape.
class ThreadCodePage : public TemplateContext {
protected:
    void SetUp() override {
        TemplateContext::SetUp();
        saved = GetThreadLocale();
        ASSERT_NE(932u, GetACP()) << "the process's code page must differ from the thread's";
        ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT)));
    }
    void TearDown() override {
        SetThreadLocale(saved);
        TemplateContext::TearDown();
    }
    LCID saved = 0;
};

TEST_F(ThreadCodePage, NamesAndAddressesAreInTheThreadsCodePage) {
    const std::string hyo = "\x95\x5C", ji = "\x8E\xA6";  // U+8868, U+793A in code page 932
    const struct {
        const wchar_t* input;
        const wchar_t* page;
        const wchar_t* tpl;
        std::string raw;
    } cases[] = {
        {L"\u8868\u793A.avi", L"\u8868\u793A.htm", L"MP.HTM", hyo + ji + ".files/" + hyo + ji + ".AVI"},
        {L"\u8868\u793A.jpg", L"\u8868\u793A.htm", L"PICTURE.HTM", hyo + ji + ".files/" + hyo + ji + ".JPG"},
        {L"http://h/\u8868.rm", L"\u8868.htm", L"RM.HTM", "HTTP://H/" + hyo + ".RM"},
        {L"http://h/\u8868.wmv", L"\u8868.htm", L"MP.HTM", "HTTP://H/" + hyo + ".WMV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.tpl));
        std::wstring input = c.input;
        if (input.find(L"://") == std::wstring::npos) {
            input = src + input;
            ASSERT_TRUE(WriteBytes(input, "source"));
        }
        ASSERT_EQ(StatusDone, Run(input));
        std::string page = ReadBytes(out + c.page);
        EXPECT_EQ(ExpectedPage(SourceTemplate(c.tpl), c.raw), page);
        ExpectEveryReferenceIs(c.tpl, page, c.raw, 932);
        DeleteFileW((out + c.page).c_str());
    }
}

}  // namespace

// The page templates as the built module holds them: type 23, named by file
// name, under Chinese (Simplified, PRC), byte for byte the template files.
#include <gtest/gtest.h>

#include "TestHost.h"
#include "WebTestUtil.h"

using namespace webtest;
using testhost::Narrow;

namespace {

// The search resumes after the whole match, so matches do not overlap: "%%" is counted once in
// "%%%". The sought text must not be empty, or the search would stay at one position for good.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ModuleTemplates, EachFoundUnderType23ByName) {
    std::wstring path = testhost::ProgramDir() + L"DocConvert.dll";
    // Loaded as data, the module is mapped for resource reading and its DllMain is not run.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module);
    struct Case {
        const wchar_t* name;
        size_t placeholders;
        bool gb2312Title;
    };
    const Case cases[] = {
        {L"FLASH.HTM", 2, false}, {L"MP.HTM", 1, true},  {L"MPOLD.HTM", 2, false}, {L"PICTURE.HTM", 1, false},
        {L"QT.HTM", 4, false},    {L"RM.HTM", 1, true},  {L"RMOLD.HTM", 1, false}, {L"TEXT.HTM", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        HRSRC byName = FindResourceW(module, c.name, MAKEINTRESOURCEW(23));
        ASSERT_NE(nullptr, byName);
        // Equal handles mean that the lookup without a language lands on the Chinese entry itself,
        // not on a second copy under another language.
        EXPECT_EQ(byName, FindResourceExW(module, MAKEINTRESOURCEW(23), c.name,
                                          MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)));
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, byName)));
        ASSERT_NE(nullptr, bytes);
        // Resource bytes carry no terminating NUL of their own, so the length comes from
        // SizeofResource.
        std::string tpl(bytes, SizeofResource(module, byName));
        EXPECT_EQ(SourceTemplate(c.name), tpl);

        // Every line ends in CRLF; "%" occurs only as "%s" or "%%".
        EXPECT_EQ(Count(tpl, "\n"), Count(tpl, "\r\n"));
        // Equal counts would also hold if the last line had no line end at all, hence this
        // separate check.
        EXPECT_EQ("\r\n", tpl.substr(tpl.size() - 2));
        std::string rest = tpl;
        // Escaped pairs go first, and the search stays at the same position because the text has
        // moved up. "100%% %s" becomes "100 %s", with one "%s" and one "%". A stray "%" would
        // raise the second count above the first.
        for (size_t at = rest.find("%%"); at != std::string::npos; at = rest.find("%%", at)) rest.erase(at, 2);
        EXPECT_EQ(c.placeholders, Count(rest, "%s"));
        EXPECT_EQ(c.placeholders, Count(rest, "%"));
        // "document sharing" in GB2312.
        const std::string title = "<title>\xCE\xC4\xB5\xB5\xB9\xB2\xCF\xED</title>";
        EXPECT_EQ(c.gb2312Title, tpl.find(title) != std::string::npos);
        if (c.gb2312Title) {
            EXPECT_NE(std::string::npos, tpl.find("charset=gb2312"));
        }
    }
    FreeLibrary(module);
}

}  // namespace

// The template road: pages from the module's templates for pictures, media,
// Flash movies and text files, the copy beside a local source, the escaping of
// outside text, and the templates themselves in the resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TestHost.h"
#include "TemplateFolders.h"
#include "WebTestUtil.h"

using namespace webtest;
using testhost::Narrow;

namespace {

// The templates are linked into this program's resources: here the program is
// the module and its caller alike.
class TemplateRoad : public TemplateFolders {};

// "Intro.swf" is upper-cased and split into INTRO and SWF. That gives the page INTRO.htm and the
// copy INTRO.files\INTRO.SWF. The template has two placeholders, and both take the same link.
TEST_F(TemplateRoad, FlashMovieGivesPageCopyAndListing) {
    ASSERT_TRUE(WriteBytes(src + L"Intro.swf", "FWS movie bytes"));
    ASSERT_EQ(StatusDone, Run(src + L"Intro.swf"));

    std::string page = ReadBytes(out + L"INTRO.htm");
    EXPECT_EQ(ExpectedPage(SourceTemplate(L"FLASH.HTM"), "INTRO.files/INTRO.SWF"), page);
    EXPECT_NE(std::string::npos, page.find("<PARAM NAME=\"movie\" VALUE=\"INTRO.files/INTRO.SWF\">"));
    EXPECT_NE(std::string::npos, page.find("<EMBED src=\"INTRO.files/INTRO.SWF\""));
    EXPECT_NE(std::string::npos, page.find("WIDTH=\"100%\" HEIGHT=\"100%\""));
    // The template writes a literal percent sign as "%%", so a pair left in the page would mean
    // that the template was copied without being formatted.
    EXPECT_EQ(std::string::npos, page.find("%%"));
    EXPECT_EQ("FWS movie bytes", ReadBytes(out + L"INTRO.files\\INTRO.SWF"));

    LONG count = 0;
    // Without an array the call only counts. The count then goes back in as the capacity of the
    // second call, which resets it and counts again.
    ASSERT_EQ(1, conv.GetResultFiles(nullptr, &count));
    ASSERT_EQ(2, count);
    OutputFileEntry entries[2];
    ASSERT_EQ(1, conv.GetResultFiles(entries, &count));
    ASSERT_EQ(2, count);
    // The listing follows the order in which the file system returns names, which is not fixed, so
    // the entries are compared as a set.
    std::set<std::tuple<std::wstring, DWORD, DWORD>> got;
    for (const OutputFileEntry& e : entries) got.insert({e.szName, e.dwSize, e.bMainFile});
    // The page is marked as main because its name equals the stored main page name. The movie is
    // listed by its path relative to the output folder, with its 15 bytes, and the folder
    // INTRO.files has no entry of its own.
    std::set<std::tuple<std::wstring, DWORD, DWORD>> want = {
        {L"INTRO.htm", static_cast<DWORD>(page.size()), 1},
        {L"INTRO.files\\INTRO.SWF", 15, 0},
    };
    EXPECT_EQ(want, got);
}

// Local pictures and media: the page from the extension's template linking the
// copy, and the copy in NAME.files.
TEST_F(TemplateRoad, LocalSourcesAreLinkedAndCopied) {
    struct Case {
        const wchar_t* file;
        const wchar_t* tpl;
        const char* link;
        const wchar_t* copy;
    };
    // The link is a web reference and takes a forward slash, while the copy is a Windows path with
    // a backslash. Only the last dot splits the name: "a.b.qt" gives A.B and QT, so the folder is
    // A.B.files.
    const Case cases[] = {
        {L"photo.Jpg", L"PICTURE.HTM", "PHOTO.files/PHOTO.JPG", L"PHOTO.files\\PHOTO.JPG"},
        {L"scan.jpeg", L"PICTURE.HTM", "SCAN.files/SCAN.JPEG", L"SCAN.files\\SCAN.JPEG"},
        {L"icon.cur", L"PICTURE.HTM", "ICON.files/ICON.CUR", L"ICON.files\\ICON.CUR"},
        {L"clip.avi", L"MP.HTM", "CLIP.files/CLIP.AVI", L"CLIP.files\\CLIP.AVI"},
        {L"song.wma", L"MP.HTM", "SONG.files/SONG.WMA", L"SONG.files\\SONG.WMA"},
        {L"show.rmvb", L"RM.HTM", "SHOW.files/SHOW.RMVB", L"SHOW.files\\SHOW.RMVB"},
        {L"film.mov", L"QT.HTM", "FILM.files/FILM.MOV", L"FILM.files\\FILM.MOV"},
        {L"a.b.qt", L"QT.HTM", "A.B.files/A.B.QT", L"A.B.files\\A.B.QT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.file));
        ASSERT_TRUE(WriteBytes(src + c.file, "source"));
        ASSERT_EQ(StatusDone, Run(src + c.file));
        std::wstring stem = c.copy;
        // "PHOTO.files\PHOTO.JPG" is cut to "PHOTO". The lower-case ".files" cannot match inside
        // the name itself, whose letters a to z are upper-cased by then.
        stem = stem.substr(0, stem.find(L".files"));
        std::string page = ReadBytes(out + stem + L".htm");
        EXPECT_EQ(ExpectedPage(SourceTemplate(c.tpl), c.link), page);
        EXPECT_EQ(std::string::npos, page.find("%%"));
        EXPECT_EQ(std::string::npos, page.find("%s"));
        EXPECT_EQ("source", ReadBytes(out + c.copy));
        EXPECT_EQ(stem + L".htm", conv.MainPage());
    }
}

// Network addresses are wrapped by reference: the address as the host gave
// it fills the template (a server may tell its letters apart), the page is
// named by the upper-cased NAME, nothing is read, nothing is copied.
TEST_F(TemplateRoad, AddressesAreWrappedByReference) {
    struct Case {
        const wchar_t* input;
        const wchar_t* tpl;
        const wchar_t* page;
        const char* text;
    };
    const Case cases[] = {
        {L"http://server/docs/notes.txt", L"TEXT.HTM", L"NOTES.htm", "http://server/docs/notes.txt"},
        {L"mms://media.example/live/clip.rm", L"RM.HTM", L"CLIP.htm", "mms://media.example/live/clip.rm"},
        {L"Ftp://files.example/pic.jpeg", L"PICTURE.HTM", L"PIC.htm", "Ftp://files.example/pic.jpeg"},
        {L"httpx://host/a.wmv", L"MP.HTM", L"A.htm", "httpx://host/a.wmv"},
        {L"HTTP://HOST/TALK.MOV", L"QT.HTM", L"TALK.htm", "HTTP://HOST/TALK.MOV"},
        {L"http://host/Media/clip.wmv", L"MP.HTM", L"CLIP.htm", "http://host/Media/clip.wmv"},
        // A URL already: left as given, "%" and "#" included.
        {L"http://host/a%20b?c#d/e.swf", L"FLASH.HTM", L"E.htm", "http://host/a%20b?c#d/e.swf"},
        // Outside text cannot leave the quoted value it is put in.
        {L"http://h/x'+alert(1)+'.rm", L"RM.HTM", L"X'+ALERT(1)+'.htm", "http://h/x&#39;+alert(1)+&#39;.rm"},
        {L"http://h/q?a=1&b=\"2\"<i>/v.swf", L"FLASH.HTM", L"V.htm",
         "http://h/q?a=1&amp;b=&quot;2&quot;&lt;i&gt;/v.swf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.input));
        ASSERT_EQ(StatusDone, Run(c.input));
        EXPECT_EQ(ExpectedPage(SourceTemplate(c.tpl), c.text), ReadBytes(out + c.page));
        EXPECT_EQ(std::vector<std::wstring>{c.page}, ListNames(out)) << "no folder, no copy";
        DeleteFileW((out + c.page).c_str());
    }
}

// A local text file: its first 4095 bytes up to a NUL, escaped, in the PRE line.
TEST_F(TemplateRoad, TextFileContentsFillThePre) {
    std::string longText;
    // The letters need no escaping and include no NUL, so the length limit alone decides the cut.
    // The kept part ends in 'm', since 4094 % 26 is 12.
    for (int i = 0; i < 10000; ++i) longText += static_cast<char>('a' + i % 26);
    struct Case {
        const char* label;
        std::string contents;
        std::string pre;
    };
    // The case with a NUL passes its length of 7 explicitly, because a string built from the bare
    // literal would already end at "abc" and test nothing.
    const Case cases[] = {
        {"10000 bytes", longText, longText.substr(0, 4095)},
        {"NUL inside", std::string("abc\0def", 7), "abc"},
        {"empty", "", ""},
        {"line breaks kept", "one\r\n  two\r\n", "one\r\n  two\r\n"},
        {"markup", "<script>alert(\"x\") & 'y'</script>",
         "&lt;script&gt;alert(&quot;x&quot;) &amp; &#39;y&#39;&lt;/script&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one source and one page name, so each also shows that nothing is left of
        // the previous contents. The 10000-byte case comes first and is followed by much shorter
        // ones.
        ASSERT_TRUE(WriteBytes(src + L"notes.txt", c.contents));
        ASSERT_EQ(StatusDone, Run(src + L"notes.txt"));
        EXPECT_EQ(ExpectedPage(SourceTemplate(L"TEXT.HTM"), c.pre), ReadBytes(out + L"NOTES.htm"));
        EXPECT_EQ(std::vector<std::wstring>{L"NOTES.htm"}, ListNames(out)) << "a text file makes no copy";
    }
}

TEST_F(TemplateRoad, MarkupEscapesInTheLongestText) {
    // 4095 escaped quotes need six bytes each: the fill buffer must hold them.
    std::string quotes(5000, '"');
    // With 5000 quotes the text is over the limit as well. The cut counts source bytes before
    // escaping, so 4095 quotes remain and grow to 4095 * 6 = 24570 bytes.
    ASSERT_TRUE(WriteBytes(src + L"q.txt", quotes));
    ASSERT_EQ(StatusDone, Run(src + L"q.txt"));
    std::string pre;
    for (int i = 0; i < 4095; ++i) pre += "&quot;";
    EXPECT_EQ(ExpectedPage(SourceTemplate(L"TEXT.HTM"), pre), ReadBytes(out + L"Q.htm"));
}

TEST_F(TemplateRoad, FileNameIsEscapedInTheLinkOnly) {
    ASSERT_TRUE(WriteBytes(src + L"Tom's & Jerry.swf", "movie"));
    ASSERT_EQ(StatusDone, Run(src + L"Tom's & Jerry.swf"));
    std::string link = "TOM&#39;S%20&amp;%20JERRY.files/TOM&#39;S%20&amp;%20JERRY.SWF";
    EXPECT_EQ(ExpectedPage(SourceTemplate(L"FLASH.HTM"), link), ReadBytes(out + L"TOM'S & JERRY.htm"));
    // The copy keeps the real name: the browser resolves the reference to it.
    EXPECT_EQ("movie", ReadBytes(out + L"TOM'S & JERRY.files\\TOM'S & JERRY.SWF"));
}

// The empty folder shows that the text is read before the page is created. In the other order a
// failed read would leave a page behind.
TEST_F(TemplateRoad, MissingTextFileFailsWithNothingWritten) {
    EXPECT_EQ(StatusFailed, Run(src + L"absent.txt"));
    EXPECT_TRUE(ListNames(out).empty());
}

// Extensions without a template, and inputs without a separator, fail with
// nothing written.
TEST_F(TemplateRoad, UnknownExtensionsFailWithNothingWritten) {
    // Extensions match as a whole, so "mpeg4" is not taken for MPEG nor "docm" for DOC. "README"
    // has no dot and "archive." has nothing after its dot, so both end up with an empty extension.
    const wchar_t* inputs[] = {L"report.pdf", L"index.html", L"README", L"clip.mpeg4", L"archive.",
                               L"DOCM.docm"};
    for (const wchar_t* name : inputs) {
        SCOPED_TRACE(Narrow(name));
        // The source exists in each case, so the failure comes from the extension and not from a
        // missing file.
        ASSERT_TRUE(WriteBytes(src + name, "x"));
        EXPECT_EQ(StatusFailed, Run(src + name));
        EXPECT_TRUE(ListNames(out).empty());
    }
    // Neither a backslash nor a slash: NAME and EXT are empty.
    EXPECT_EQ(StatusFailed, Run(L"Intro.swf"));
    // The main page name is joined from NAME and ".htm" before a road is chosen, so an empty NAME
    // leaves just the suffix even though the conversion fails.
    EXPECT_EQ(L".htm", conv.MainPage());
    EXPECT_TRUE(ListNames(out).empty());
}

TEST_F(TemplateRoad, PagesAndCopiesAreReplaced) {
    ASSERT_TRUE(WriteBytes(src + L"Intro.swf", "new movie"));
    // The folder for the copy is already there, so finding it must not count as a failure.
    ASSERT_TRUE(CreateDirectoryW((out + L"INTRO.files").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(out + L"INTRO.htm", std::string(5000, 'o')));
    // The old copy is longer than the new movie, so overwriting without truncating would leave its
    // tail visible in the comparison.
    ASSERT_TRUE(WriteBytes(out + L"INTRO.files\\INTRO.SWF", "old movie, longer than the new one"));
    ASSERT_EQ(StatusDone, Run(src + L"Intro.swf"));
    EXPECT_EQ(ExpectedPage(SourceTemplate(L"FLASH.HTM"), "INTRO.files/INTRO.SWF"), ReadBytes(out + L"INTRO.htm"));
    EXPECT_EQ("new movie", ReadBytes(out + L"INTRO.files\\INTRO.SWF"));
}

TEST_F(TemplateRoad, PageThatCannotBeCreatedFails) {
    ASSERT_TRUE(WriteBytes(src + L"pic.gif", "GIF89a"));
    // The source exists and the output folder does not. Creating a file does not create its parent
    // folder, so writing the page is the step that fails. Run is bypassed because it uses the
    // fixture's own output folder.
    conv.Prepare(src + L"pic.gif", out + L"no such folder");
    conv.Convert();
    EXPECT_EQ(StatusFailed, conv.State());
}

TEST(TemplateNames, ExtensionTable) {
    struct Case {
        const wchar_t* ext;
        const wchar_t* tpl;  // NULL: no template
    };
    // Matching is exact: "jpg", "Txt" and "JPG " find nothing. Convert can rely on this table
    // because it upper-cases the input before it takes the extension.
    const Case cases[] = {
        {L"SWF", L"FLASH.HTM"},   {L"BMP", L"PICTURE.HTM"}, {L"GIF", L"PICTURE.HTM"}, {L"JPG", L"PICTURE.HTM"},
        {L"JPEG", L"PICTURE.HTM"}, {L"EMF", L"PICTURE.HTM"}, {L"PNG", L"PICTURE.HTM"}, {L"ICO", L"PICTURE.HTM"},
        {L"WMF", L"PICTURE.HTM"}, {L"CUR", L"PICTURE.HTM"}, {L"RM", L"RM.HTM"},        {L"RAM", L"RM.HTM"},
        {L"RMVB", L"RM.HTM"},     {L"AVI", L"MP.HTM"},      {L"MP3", L"MP.HTM"},       {L"MPG", L"MP.HTM"},
        {L"MPEG", L"MP.HTM"},     {L"WMV", L"MP.HTM"},      {L"WMA", L"MP.HTM"},       {L"ASF", L"MP.HTM"},
        {L"MOV", L"QT.HTM"},      {L"QT", L"QT.HTM"},       {L"TXT", L"TEXT.HTM"},     {L"jpg", nullptr},
        {L"Txt", nullptr},        {L"", nullptr},           {L"PDF", nullptr},         {L"HTM", nullptr},
        {L"JPG ", nullptr},       {L"MP4", nullptr},
    };
    WebConverter conv;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.ext));
        wchar_t name[MAX_PATH];
        // The marker shows that a failed lookup leaves the caller's buffer as it was.
        wcscpy(name, L"poison");
        EXPECT_EQ(c.tpl ? 1 : 0, conv.GetTemplateName(c.ext, name));
        EXPECT_STREQ(c.tpl ? c.tpl : L"poison", name);
    }
    wchar_t name[MAX_PATH];
    EXPECT_EQ(0, conv.GetTemplateName(nullptr, name));
    EXPECT_EQ(0, conv.GetTemplateName(L"SWF", nullptr));
}

TEST(TemplateWrite, MissingTemplateWritesNothing) {
    std::wstring out = testhost::MakeTempDir(L"webtpl");
    WebConverter conv;
    EXPECT_EQ(0, conv.WriteFromTemplate(L"NONE.HTM", "text", (out + L"p.htm").c_str()));
    EXPECT_FALSE(Exists(out + L"p.htm"));
    EXPECT_EQ(1, conv.WriteFromTemplate(L"PICTURE.HTM", "a.gif", (out + L"p.htm").c_str()));
    EXPECT_EQ(ExpectedPage(SourceTemplate(L"PICTURE.HTM"), "a.gif"), ReadBytes(out + L"p.htm"));
    EXPECT_EQ(0, conv.UnlockTemplate(nullptr));
    testhost::RemoveTree(out);
}

// The templates are resources of type 23 named by file name, under Chinese
// (Simplified, PRC), and hold exactly the bytes of their files.
TEST(TemplateResources, FoundByNameAndTypeInThisProgram) {
    HMODULE self = GetModuleHandleW(nullptr);
    // The list also holds MPOLD.HTM and RMOLD.HTM, which no extension in the table above selects,
    // so this is where their presence in the program is checked.
    for (const std::wstring& name : TemplateNames()) {
        SCOPED_TRACE(Narrow(name));
        HRSRC byName = FindResourceW(self, name.c_str(), MAKEINTRESOURCEW(23));
        ASSERT_NE(nullptr, byName);
        EXPECT_EQ(byName, FindResourceExW(self, MAKEINTRESOURCEW(23), name.c_str(),
                                          MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)));
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(self, byName)));
        EXPECT_EQ(SourceTemplate(name), std::string(bytes, SizeofResource(self, byName)));
    }
}

}  // namespace

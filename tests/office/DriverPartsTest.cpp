// The pure parts of the format drivers: Excel's paper choice and cell names,
// the picture-name prefix and the WordPad command line's limit.
#include <gtest/gtest.h>

#include <string>

#include "docconv/FormatDrivers.h"

namespace {

TEST(ExcelPaper, ContentSizesGiveTheirPaperAndOrientation) {
    const struct {
        double width, height;
        LONG paper, orientation;
    } cases[] = {
        {100, 100, 11, 1},   {150, 60, 11, 2},   {148, 100, 11, 2},   {150, 200, 28, 1},
        {300, 200, 30, 2},   {600, 300, 25, 2},  {560, 1000, 26, 1},  {900, 1000, 26, 1},
        {1200, 500, 26, 2},
        {105, 74, 11, 1},  // the ratio equals A5's 210/148 exactly: not landscape
    };
    for (const auto& c : cases) {
        LONG paper = 0xdead, orientation = 0xdead;
        ChooseExcelPaper(c.width, c.height, &paper, &orientation);
        EXPECT_EQ(c.paper, paper) << c.width << " by " << c.height;
        EXPECT_EQ(c.orientation, orientation) << c.width << " by " << c.height;
    }
}

TEST(ExcelPaper, TheTableAndTheThreePointFloor) {
    // The comparison is exact: entry 9 holds the single-precision roundings of 558.8 and 863.6,
    // while entry 10 holds 863.6 in double precision. Tidying the digits of entry 9 breaks this.
    EXPECT_EQ(558.7999877929688, kExcelPapers[9].widthMm);
    EXPECT_EQ(863.5999755859375, kExcelPapers[9].heightMm);
    EXPECT_EQ(863.6, kExcelPapers[10].widthMm);
    // Content below 3 points is measured as 3 by 3 points: about 1.06 mm.
    double mm = ExcelPointsToMm(3.0);
    EXPECT_NEAR(1.0583, mm, 1e-4);
    LONG paper = 0, orientation = 0;
    ChooseExcelPaper(mm, mm, &paper, &orientation);
    EXPECT_EQ(11, paper);
    EXPECT_EQ(1, orientation);
    EXPECT_DOUBLE_EQ(25.4, ExcelPointsToMm(72.0));
}

TEST(ExcelCellName, ColumnsAndRows) {
    // Letters count without a zero digit: 26 is Z, 27 AA, 52 AZ, 53 BA. 702 (26 * 26 + 26) is the
    // last two-letter name; for 703, and for 0, the answer is empty.
    const struct {
        int column, row;
        const wchar_t* name;
    } cases[] = {{1, 1, L"A1"},   {26, 7, L"Z7"},   {27, 1, L"AA1"}, {28, 3, L"AB3"},
                 {52, 2, L"AZ2"}, {53, 2, L"BA2"},  {702, 10, L"ZZ10"}, {0, 1, L""}, {703, 1, L""}};
    for (const auto& c : cases) EXPECT_EQ(std::wstring(c.name), GetExcelCellName(c.column, c.row)) << c.column;
}

TEST(PicturePrefix, StemLessTrailingDigitsAtLeastOneCharacter) {
    // The last dot ends the stem, so a.b7.jpg keeps "a.b". A stem of digits alone, or an empty
    // one, still counts 1.
    const struct {
        const wchar_t* name;
        size_t length;
    } cases[] = {
        {L"Pic1.JPG", 3},       {L"Slide12.jpg", 5}, {L"1234567.jpg", 1}, {L".jpg", 1},
        {L"a.b7.jpg", 3},       {L"Slide", 5},       {L"Slide9", 5},      {L"Dia 3.EMF", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, PictureNamePrefixLength(c.name)) << c.name;
}

TEST(WordPadCommandLine, BuiltWhenItFitsRefusedOtherwise) {
    wchar_t buffer[520];
    wmemset(buffer, L'x', 520);
    ASSERT_TRUE(BuildWordPadCommandLine(L"C:\\Program Files\\wordpad.exe", L"C:\\a b\\n.txt", buffer, 520));
    EXPECT_STREQ(L"C:\\Program Files\\wordpad.exe /p \"C:\\a b\\n.txt\"", buffer);

    // Exactly 519 characters fit with the terminator; 520 do not.
    std::wstring entry = L"w.exe";
    // Six characters are fixed: a space, /p, another space and two quotes. 5 + 6 + 508 gives 519.
    std::wstring path(519 - entry.size() - 6, L'p');
    ASSERT_TRUE(BuildWordPadCommandLine(entry.c_str(), path.c_str(), buffer, 520));
    EXPECT_EQ(519u, wcslen(buffer));
    path += L"p";
    wmemset(buffer, L'x', 520);
    EXPECT_FALSE(BuildWordPadCommandLine(entry.c_str(), path.c_str(), buffer, 520));
    EXPECT_EQ(L'x', buffer[0]) << "nothing written for a refused line";
}

}  // namespace

// The Excel route: measure how far every worksheet's content reaches, choose
// one of eleven papers and an orientation for it, fit every sheet to one page
// wide, and print all worksheets on NivoPrinter by name.
#include "automation/Excel2000.h"
#include "automation/OfficeFaults.h"
#include "classlib/Owners.h"
#include "docconv/DocToPic.h"
#include "docconv/FormatDrivers.h"
#include "frame/HostLog.h"
#include "frame/OfficeProbe.h"

// Row 10's sizes are the single-precision numbers nearest 558.8 and 863.6.
const ExcelPaper kExcelPapers[kExcelPaperCount] = {
    {11, 148, 210},   {28, 162, 229},   {34, 176, 250},   {9, 210, 297},
    {30, 229, 324},   {33, 250, 353},   {8, 297, 420},    {29, 324, 458},
    {66, 420, 594},   {25, static_cast<double>(558.8f), static_cast<double>(863.6f)},
    {26, 863.6, 1117.6},
};

// The factors come to 127/360, or 25.4/72, so 72 points give 25.4 mm.
double ExcelPointsToMm(double points) { return points * 127 / 480 / 0.75; }

namespace {
// The i686 build computes on the x87 unit, which may keep a quotient in
// extended precision while the compiler folds its counterpart to a double: a
// content ratio equal to a row's (105/74 and 210/148) then compares greater.
// Every value that the choice compares is made a double first.
double AsDouble(double value) {
    volatile double stored = value;
    return stored;
}
}  // namespace

void ChooseExcelPaper(double widthMm, double heightMm, LONG* paperCode, LONG* orientation) {
    widthMm = AsDouble(widthMm);
    heightMm = AsDouble(heightMm);
    const double ratio = AsDouble(widthMm / heightMm);
    for (int i = 0; i < kExcelPaperCount; ++i) {
        const ExcelPaper& row = kExcelPapers[i];
        const double r = AsDouble(row.heightMm / row.widthMm);
        if (i == kExcelPaperCount - 1 || widthMm < row.widthMm || (widthMm < row.heightMm && r < ratio)) {
            *paperCode = row.paperCode;
            *orientation = r < ratio ? 2 : 1;
            return;
        }
    }
}

std::wstring GetExcelCellName(int column, int row) {
    // The zeroed buffer is also the answer for a column outside 1 to 702: an empty name.
    wchar_t name[32] = {};
    if (column >= 1 && column <= 26) {
        swprintf(name, 32, L"%c%d", static_cast<wchar_t>(L'A' + column - 1), row);
    } else if (column >= 27 && column <= 702) {
        // Letters have no zero digit, hence the column - 1. Column 28 gives 27 / 26 - 1 = 0 and 27
        // % 26 = 1, so "AB"; column 702 gives "ZZ".
        swprintf(name, 32, L"%c%c%d", static_cast<wchar_t>(L'A' + (column - 1) / 26 - 1),
                 static_cast<wchar_t>(L'A' + (column - 1) % 26), row);
    }
    return name;
}

namespace {
// Number types: our value is converted into the type Excel reported, so that
// it lands in the bytes that type reads. Any other type (a boolean, an array,
// a string, an object) is replaced outright by ours, so that no string or
// object pointer is overwritten (and later freed) and no number is read as a
// truth value.
bool IsNumberType(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// Writes value into v, in v's own type when that is a number type that can
// hold it, else as value's own type.
void StoreValue(COleVariant& v, const VARIANT& value) {
    if (IsNumberType(v.vt)) {
        owners::unique_variant converted;
        if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, v.vt))) {
            v.Clear();
            v = static_cast<const VARIANT&>(converted);
            return;
        }
        // Too large for Excel's type (3000 in a byte): ours is sent as it is.
    }
    v = value;
}

void StoreLong(COleVariant& v, long value) { StoreValue(v, COleVariant(value, VT_I4)); }

void StoreDouble(COleVariant& v, double value) { StoreValue(v, COleVariant(value)); }

void Extend(double* maxWidth, double* maxHeight, double left, double width, double top, double height,
            const double margins[4]) {
    double across = left + width + margins[0] + margins[1];
    double down = top + height + margins[2] + margins[3];
    if (*maxWidth < across) *maxWidth = across;
    if (*maxHeight < down) *maxHeight = down;
}

// How far the content of the sheets reaches, in points, margins included:
// every shape, then the used range of each sheet that has one; at least 3
// by 3.
void MeasureContent(const Excel2000::Worksheets& worksheets, long sheetCount, double* maxWidth, double* maxHeight) {
    for (long i = 1; i <= sheetCount; ++i) {
        Excel2000::Worksheet sheet = worksheets.GetItem(COleVariant(i, VT_INT));
        Excel2000::PageSetup pageSetup = sheet.GetPageSetup();
        const double margins[4] = {pageSetup.GetLeftMargin(), pageSetup.GetRightMargin(),
                                   pageSetup.GetTopMargin(), pageSetup.GetBottomMargin()};
        Excel2000::Shapes shapes = sheet.GetShapes();
        const long shapeCount = shapes.GetCount();
        for (long k = 1; k <= shapeCount; ++k) {
            Excel2000::ShapeRange shape = shapes.GetRange(COleVariant(k, VT_I4));
            double width = shape.GetWidth(), left = shape.GetLeft();
            double height = shape.GetHeight(), top = shape.GetTop();
            Extend(maxWidth, maxHeight, left, width, top, height, margins);
        }
        Excel2000::Range used = sheet.GetUsedRange();
        if (used.GetCount() < 1) continue;
        double width = used.GetWidth().dblVal, left = used.GetLeft().dblVal;
        double height = used.GetHeight().dblVal, top = used.GetTop().dblVal;
        Extend(maxWidth, maxHeight, left, width, top, height, margins);
    }
}

// Every sheet one page wide (up to 3000 tall), centred, at 200 dpi, on the
// chosen paper and orientation.
void SetUpPages(const Excel2000::Worksheets& worksheets, long sheetCount, LONG paperCode, LONG orientation) {
    for (long i = 1; i <= sheetCount; ++i) {
        Excel2000::Worksheet sheet = worksheets.GetItem(COleVariant(i, VT_INT));
        Excel2000::PageSetup pageSetup = sheet.GetPageSetup();
        COleVariant wide = pageSetup.GetFitToPagesWide();
        StoreLong(wide, 1);
        pageSetup.SetFitToPagesWide(wide);
        COleVariant tall = pageSetup.GetFitToPagesTall();
        StoreLong(tall, 3000);
        pageSetup.SetFitToPagesTall(tall);
        pageSetup.SetZoom(COleVariant(0L, VT_BOOL));
        pageSetup.SetCenterHorizontally(true);
        COleVariant qualityIndex(1L, VT_I4);
        COleVariant quality = pageSetup.GetPrintQuality(qualityIndex);
        StoreDouble(quality, 200.0);
        pageSetup.SetPrintQuality(qualityIndex, quality);
        pageSetup.SetOrientation(orientation);
        pageSetup.SetPaperSize(paperCode);
    }
}
}  // namespace

BOOL CDocToPic::ConvertExcelFile() {
    // Held outside the guard, so that after a failed call Excel is left as on
    // success: the workbook closed unsaved, Excel told to quit (under user
    // control it would stay alive, invisible, holding the workbook). Each
    // flag is cleared as its step is sent, so no step goes twice.
    COleVariant vFalse(0L, VT_I2);
    COleVariant vOpt = OmittedVariant();
    COleVariant fileName;
    Excel2000::Application app;
    Excel2000::Workbooks workbooks;
    Excel2000::Workbook workbook;
    bool closePending = false, quitPending = false;
    try {
        if (!IsExcelInstalled()) return FALSE;
        if (!app.CreateDispatch(L"Excel.Application")) return FALSE;
        quitPending = true;
        if (IsStoped()) {
            quitPending = false;
            app.Quit();
            return FALSE;
        }
        app.SetVisible(false);
        app.SetUserControl(true);
        workbooks = app.GetWorkbooks();
        workbook = workbooks.Open(currentJob.strInputPath.c_str(), vOpt, vOpt, vOpt, vOpt, vOpt, vOpt, vOpt, vOpt,
                                  vOpt, vOpt, vOpt, vOpt);
        fileName = COleVariant(currentJob.strInputPath.c_str());
        closePending = !workbook.IsNull();
        if (IsStoped()) {
            closePending = false;
            workbook.Close(vFalse, fileName, vFalse);
            quitPending = false;
            app.Quit();
            return FALSE;
        }
        Excel2000::Worksheets worksheets = workbook.GetWorksheets();
        const long sheetCount = worksheets.GetCount();

        double maxWidth = 3.0, maxHeight = 3.0;
        MeasureContent(worksheets, sheetCount, &maxWidth, &maxHeight);
        LONG paperCode = 0, orientation = 1;
        ChooseExcelPaper(ExcelPointsToMm(maxWidth), ExcelPointsToMm(maxHeight), &paperCode, &orientation);
        SetUpPages(worksheets, sheetCount, paperCode, orientation);

        if (IsStoped()) {
            closePending = false;
            workbook.Close(vFalse, fileName, vFalse);
            quitPending = false;
            app.Quit();
            return FALSE;
        }
        COleVariant printer(L"NivoPrinter");
        worksheets.PrintOut(vOpt, vOpt, vOpt, vFalse, printer, vFalse, vFalse, vOpt);
        closePending = false;
        workbook.Close(vFalse, fileName, vFalse);
        quitPending = false;
        app.Quit();
        return TRUE;
    } catch (...) {
        ConsumeOfficeException([](OfficeFault fault, LPCWSTR description) {
            if (fault == OfficeFault::Dispatch) FRAME_LOG(L"ConvertExcelFile,Exception:%s.\n", description);
        });
        CloseThenQuitAfterFailure(
            closePending, [&] { workbook.Close(vFalse, fileName, vFalse); }, quitPending, [&] { app.Quit(); });
    }
    return FALSE;
}

// Excel stand-in (EXCEL.EXE): the application, workbooks, worksheets, page
// setups, shapes and used ranges of the print driver with its page fitting
// and of the save as web page. Further control values:
//   Sheets  REG_SZ  the workbook's worksheets, separated by "|"; each a list
//                   separated by ";" of "m:LEFT,RIGHT,TOP,BOTTOM" (margins),
//                   "s:WIDTH,LEFT,HEIGHT,TOP" (a shape) and
//                   "u:COUNT,WIDTH,LEFT,HEIGHT,TOP" (the used range), in points.
//                   Default: one sheet "m:50.4,50.4,54,54;u:1,48,0,15,0".
//   PageSetupType  REG_SZ  the type in which PageSetup.FitToPagesWide,
//                   FitToPagesTall (7) and PrintQuality (600) answer: "I2",
//                   "I4", "R4", "R8", "BOOL" or "ARRAY" (one VT_I4 element).
//                   Default: the fits VT_I4 1, the quality VT_R8 600. The puts
//                   take any type; the journal shows the one they got.
// Worksheets.PrintOut prints on the printer named as ActivePrinter; an input
// file that does not exist fails Open with exception information. Quit with
// a workbook still open and DisplayAlerts not put false journals "save prompt"
// (a hidden Excel would ask whether to save it, and wait for ever).
#include <cstdlib>
#include <sstream>

#include "StandinCom.h"

namespace {
using standin::Invocation;
using standin::kGet;
using standin::kMethod;
using standin::kPut;

// The field order is that of the numbers in the control text. Workbook fills a Box by position, so
// reordering the fields would silently swap measurements.
struct Box {
    double width = 0, left = 0, height = 0, top = 0;
};
// Margins stand in the order left, right, top, bottom, which the PageSetup members index. A
// default Sheet, all zeros and without shapes, is also the answer for an object with no valid
// sheet number.
struct Sheet {
    double margins[4] = {0, 0, 0, 0};
    std::vector<Box> shapes;
    long usedCount = 0;
    Box used;
};

// Text that is not a number becomes 0 and an empty item between commas still counts, so "1,,2"
// gives 1, 0, 2. Callers check how many numbers came back before they index them.
std::vector<double> Numbers(const std::wstring& text) {
    std::vector<double> out;
    std::wstringstream in(text);
    std::wstring item;
    while (std::getline(in, item, L',')) out.push_back(wcstod(item.c_str(), nullptr));
    return out;
}

// Parses the layout afresh on each call, so nothing is cached between two members.
// "m:1,2,3,4;s:10,20,30,40|u:1,48,0,15,0" gives two sheets: the first with margins and one shape,
// the second with only a used range. A present but empty value gives no sheets.
std::vector<Sheet> Workbook() {
    std::wstring layout = standin::ControlString(L"Sheets", L"m:50.4,50.4,54,54;u:1,48,0,15,0");
    std::vector<Sheet> sheets;
    std::wstringstream all(layout);
    std::wstring sheetText;
    while (std::getline(all, sheetText, L'|')) {
        Sheet sheet;
        std::wstringstream parts(sheetText);
        std::wstring part;
        while (std::getline(parts, part, L';')) {
            // The size test comes first so that part[1] exists. A part without a letter and colon
            // is passed over, as is one with an unknown letter or the wrong count of numbers
            // below.
            if (part.size() < 2 || part[1] != L':') continue;
            std::vector<double> n = Numbers(part.substr(2));
            if (part[0] == L'm' && n.size() == 4) {
                for (int i = 0; i < 4; ++i) sheet.margins[i] = n[static_cast<size_t>(i)];
            } else if (part[0] == L's' && n.size() == 4) {
                // Shapes add up in the order written, which gives them their numbers from 1. A
                // repeated "m" or "u" part replaces the earlier one instead.
                sheet.shapes.push_back(Box{n[0], n[1], n[2], n[3]});
            } else if (part[0] == L'u' && n.size() == 5) {
                sheet.usedCount = static_cast<long>(n[0]);
                sheet.used = Box{n[1], n[2], n[3], n[4]};
            }
        }
        // Added even when no part was understood, so a sheet's number still matches its place
        // between the bars.
        sheets.push_back(sheet);
    }
    return sheets;
}

// The sheet an object belongs to (1-based, as Worksheets.Item numbers them).
Sheet SheetOf(Invocation& in) {
    std::vector<Sheet> sheets = Workbook();
    // Text that is no number converts to 0, and a negative number becomes a huge size_t; the range
    // check below turns both away.
    size_t index = static_cast<size_t>(_wtol(in.Value(L"sheet").c_str()));
    return (index >= 1 && index <= sheets.size()) ? sheets[index - 1] : Sheet();
}

// The child starts with a copy of its parent's values, which is how the workbook's path and the
// sheet and shape numbers travel down from object to object. A value set on the parent later does
// not reach children already made. The new object's one reference passes to the caller, here on to
// ReturnObject.
standin::DispObject* Child(Invocation& in, const wchar_t* className) {
    standin::DispObject* o = standin::DispObject::Create(className, in.self.AppPtr());
    o->values = in.self.values;
    return o;
}

// which indexes Sheet::margins without a check and must be 0 to 3.
HRESULT Margin(Invocation& in, int which) { return in.ReturnDouble(SheetOf(in).margins[which]); }

// Needs both numbers among the object's values: "sheet" picks the sheet and "shape" the box in it,
// counted from 1. If either is out of range the box is all zeros.
Box ShapeOf(Invocation& in) {
    Sheet sheet = SheetOf(in);
    size_t index = static_cast<size_t>(_wtol(in.Value(L"shape").c_str()));
    return (index >= 1 && index <= sheet.shapes.size()) ? sheet.shapes[index - 1] : Box();
}

// Hands the number back as a VARIANT of type VT_I4. It owns no memory, so it needs no
// VariantClear.
HRESULT FitValue(Invocation& in, long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return in.ReturnVariant(v);
}

// A page-setup number in the type the control names; false when none is named.
bool TypedPageValue(Invocation& in, double value, HRESULT* hr) {
    std::wstring type = standin::ControlString(L"PageSetupType");
    if (type.empty()) return false;
    VARIANT v;
    VariantInit(&v);
    if (type == L"ARRAY") {
        SAFEARRAYBOUND bound = {1, 0};
        v.vt = VT_ARRAY | VT_I4;
        v.parray = SafeArrayCreate(VT_I4, 1, &bound);
        LONG index = 0, number = static_cast<LONG>(value);
        SafeArrayPutElement(v.parray, &index, &number);
    } else {
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_R8;
        number.dblVal = value;
        VARTYPE vt = type == L"I2"     ? VT_I2
                     : type == L"I4"   ? VT_I4
                     : type == L"R4"   ? VT_R4
                     : type == L"BOOL" ? VT_BOOL
                                       : VT_R8;
        VariantChangeType(&v, &number, 0, vt);
    }
    *hr = in.ReturnVariant(v);
    VariantClear(&v);
    return true;
}

HRESULT FitAnswer(Invocation& in) {
    HRESULT hr = S_OK;
    return TypedPageValue(in, 7, &hr) ? hr : FitValue(in, 1);
}

standin::Members application(L"Application", {
    {0x22E, L"Visible", kPut, {VT_BOOL}, nullptr},
    {0x4BA, L"UserControl", kPut, {VT_BOOL}, nullptr},
    {0x23C, L"Workbooks", kGet, {}, [](Invocation& in) { return in.ReturnObject(Child(in, L"Workbooks")); }},
    {0x157, L"DisplayAlerts", kPut, {VT_BOOL}, [](Invocation& in) {
         in.App().values[L"DisplayAlerts"] = in.args[0]->boolVal ? L"1" : L"0";
         return S_OK;
     }},
    {0x12E, L"Quit", kMethod, {}, [](Invocation& in) {
         if (in.App().openDocuments > 0 && in.App().values[L"DisplayAlerts"] != L"0")
             standin::Journal(L"save prompt");
         return S_OK;
     }},
});

// The VT_ERROR entries stand for optional arguments the caller leaves out; passing a real value in
// one of those places is a type mismatch.
standin::Members workbooks(L"Workbooks", {
    {0x2AA, L"Open", kMethod,
     {VT_BSTR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR,
      VT_ERROR, VT_ERROR},
     [](Invocation& in) {
         std::wstring path = in.Str(0);
         // Checked before the workbook object is made, so a failed Open leaves no object behind
         // and does not change the document count.
         if (!standin::FileExists(path)) return in.Raise(L"Excel cannot open the file " + path + L".");
         standin::DispObject* w = Child(in, L"Workbook");
         // Worksheets inherits this path through Child, and PrintOut reads it there as the
         // document to print.
         w->values[L"path"] = path;
         in.App().openDocuments++;
         return in.ReturnObject(w);
     }},
});

standin::Members workbook(L"Workbook", {
    {0x1EE, L"Worksheets", kGet, {}, [](Invocation& in) { return in.ReturnObject(Child(in, L"Worksheets")); }},
    {0x115, L"Close", kMethod, {VT_I2, VT_BSTR, VT_I2}, [](Invocation& in) {
         in.App().openDocuments--;
         return S_OK;
     }},
    {0x11C, L"SaveAs", kMethod,
     {VT_BSTR, VT_VARIANT, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR, VT_I4, VT_ERROR, VT_ERROR, VT_ERROR, VT_ERROR},
     [](Invocation& in) {
         // The page written is the same whatever format or other options the call carries; only
         // the path matters.
         std::wstring path = in.Str(0);
         if (!standin::WriteTextFile(path, "<html><body>stand-in workbook</body></html>\r\n"))
             return in.Raise(L"Excel could not save " + path + L".");
         return S_OK;
     }},
});

standin::Members worksheets(L"Worksheets", {
    {0x76, L"Count", kGet, {}, [](Invocation& in) { return in.ReturnLong(static_cast<long>(Workbook().size())); }},
    {0xAA, L"Item", kGet, {VT_INT}, [](Invocation& in) {
         long index = in.Long(0);
         // Compared as signed numbers, so zero and negative indexes are refused too. With the
         // default layout only index 1 exists.
         if (index < 1 || index > static_cast<long>(Workbook().size())) return DISP_E_BADINDEX;
         standin::DispObject* s = Child(in, L"Worksheet");
         // Set after Child copied the parent's values; SheetOf finds the number again in every
         // object made below this worksheet.
         s->values[L"sheet"] = std::to_wstring(index);
         return in.ReturnObject(s);
     }},
    {0x6EC, L"PrintOut", kMethod, {VT_ERROR, VT_ERROR, VT_ERROR, VT_I2, VT_BSTR, VT_I2, VT_I2, VT_ERROR},
     [](Invocation& in) {
         // Argument 4, counted from 0, is the VT_BSTR with the printer name. When it is empty,
         // PrintDocument takes the default printer.
         standin::PrintDocument(in.Value(L"path"), in.Str(4));
         return S_OK;
     }},
});

standin::Members worksheet(L"Worksheet", {
    {0x3E6, L"PageSetup", kGet, {}, [](Invocation& in) { return in.ReturnObject(Child(in, L"PageSetup")); }},
    {0x561, L"Shapes", kGet, {}, [](Invocation& in) { return in.ReturnObject(Child(in, L"Shapes")); }},
    {0x19C, L"UsedRange", kGet, {}, [](Invocation& in) { return in.ReturnObject(Child(in, L"Range")); }},
});

standin::Members pageSetup(L"PageSetup", {
    {0x3E7, L"LeftMargin", kGet, {}, [](Invocation& in) { return Margin(in, 0); }},
    {0x3E8, L"RightMargin", kGet, {}, [](Invocation& in) { return Margin(in, 1); }},
    {0x3E9, L"TopMargin", kGet, {}, [](Invocation& in) { return Margin(in, 2); }},
    {0x3EA, L"BottomMargin", kGet, {}, [](Invocation& in) { return Margin(in, 3); }},
    {0x3F6, L"FitToPagesWide", kGet, {}, FitAnswer},
    {0x3F6, L"FitToPagesWide", kPut, {VT_VARIANT}, nullptr},
    {0x3F5, L"FitToPagesTall", kGet, {}, FitAnswer},
    {0x3F5, L"FitToPagesTall", kPut, {VT_VARIANT}, nullptr},
    {0x297, L"Zoom", kPut, {VT_BOOL}, nullptr},
    {0x3ED, L"CenterHorizontally", kPut, {VT_BOOL}, nullptr},
    {0x3FE, L"PrintQuality", kGet, {VT_I4}, [](Invocation& in) {
         HRESULT hr = S_OK;
         return TypedPageValue(in, 600, &hr) ? hr : in.ReturnDouble(600.0);
     }},
    {0x3FE, L"PrintQuality", kPut, {VT_I4, VT_VARIANT}, nullptr},
    {0x86, L"Orientation", kPut, {VT_I4}, nullptr},
    {0x3EF, L"PaperSize", kPut, {VT_I4}, nullptr},
});

standin::Members shapes(L"Shapes", {
    {0x76, L"Count", kGet, {}, [](Invocation& in) {
         return in.ReturnLong(static_cast<long>(SheetOf(in).shapes.size()));
     }},
    {0xC5, L"Range", kGet, {VT_I4}, [](Invocation& in) {
         long index = in.Long(0);
         // The count is that of this worksheet's own shapes, since the "sheet" value came down
         // from Worksheet through Shapes.
         if (index < 1 || index > static_cast<long>(SheetOf(in).shapes.size())) return DISP_E_BADINDEX;
         standin::DispObject* r = Child(in, L"ShapeRange");
         // ShapeOf reads this number back for each of the ShapeRange members.
         r->values[L"shape"] = std::to_wstring(index);
         return in.ReturnObject(r);
     }},
});

// Sizes go out as floats here, while the used range of a sheet returns doubles; a caller that
// checks the VARIANT type sees the difference.
standin::Members shapeRange(L"ShapeRange", {
    {0x7A, L"Width", kGet, {}, [](Invocation& in) { return in.ReturnFloat(static_cast<float>(ShapeOf(in).width)); }},
    {0x7F, L"Left", kGet, {}, [](Invocation& in) { return in.ReturnFloat(static_cast<float>(ShapeOf(in).left)); }},
    {0x7B, L"Height", kGet, {}, [](Invocation& in) { return in.ReturnFloat(static_cast<float>(ShapeOf(in).height)); }},
    {0x7E, L"Top", kGet, {}, [](Invocation& in) { return in.ReturnFloat(static_cast<float>(ShapeOf(in).top)); }},
});

// With the default part "u:1,48,0,15,0" these return Count 1, Width 48, Left 0, Height 15 and Top
// 0.
standin::Members range(L"Range", {
    {0x76, L"Count", kGet, {}, [](Invocation& in) { return in.ReturnLong(SheetOf(in).usedCount); }},
    {0x7A, L"Width", kGet, {}, [](Invocation& in) { return in.ReturnDouble(SheetOf(in).used.width); }},
    {0x7F, L"Left", kGet, {}, [](Invocation& in) { return in.ReturnDouble(SheetOf(in).used.left); }},
    {0x7B, L"Height", kGet, {}, [](Invocation& in) { return in.ReturnDouble(SheetOf(in).used.height); }},
    {0x7E, L"Top", kGet, {}, [](Invocation& in) { return in.ReturnDouble(SheetOf(in).used.top); }},
});

// {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A03}
const CLSID kClsid = {0x6A1F3C2E, 0x7B4D, 0x4E21, {0x9C, 0x3A, 0x2F, 0x5B, 0x8D, 0x0E, 0x1A, 0x03}};
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    // The name must be set before the server runs, because control values and the journal path are
    // read from the key it selects. "Application" below must match the class name registered
    // above, as the root object finds its members by it.
    standin::SetAppName(L"Excel");
    return standin::RunLocalServer(kClsid, L"Application");
}

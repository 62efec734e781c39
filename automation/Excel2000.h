// Excel's objects (the 2000 type library). Excel takes its arguments by
// value; optional ones are VARIANTs.
#pragma once
#include "automation/DispatchObject.h"

namespace Excel2000 {

// Wraps Excel's automation objects in typed classes, so that a call site reads like Excel's own
// object model while each method only pairs a dispatch ID with packed arguments. Calls walk down
// from Application through Workbooks, Workbook and Worksheets to a Worksheet, which leads on to
// its page setup, shapes and used range. Each step is a call into Excel and returns a new wrapper
// owning the reference it got. The wrappers add no data of their own, so what a setter changes
// lives in Excel alone.
const long xlPortrait = 1;
const long xlLandscape = 2;
const long xlHtml = 44;

// Positions and sizes of a shape range are single-precision points.
class ShapeRange : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    // These four IDs are the ones Range uses too, but here the value is read as VT_R4 and there as
    // a VARIANT. Bring both to one type before comparing a shape's edge with a range's.
    float GetWidth() const { return GetFloat(0x7A); }
    float GetLeft() const { return GetFloat(0x7F); }
    float GetHeight() const { return GetFloat(0x7B); }
    float GetTop() const { return GetFloat(0x7E); }
};

class Shapes : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    long GetCount() const { return GetLong(0x76); }
    ShapeRange GetRange(const VARIANT& index) const { return GetChild<ShapeRange>(0xC5, {DispArg::Var(index)}); }
};

// A range's positions and sizes come as VARIANTs (a double).
class Range : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    long GetCount() const { return GetLong(0x76); }
    COleVariant GetWidth() const { return GetVariant(0x7A); }
    COleVariant GetLeft() const { return GetVariant(0x7F); }
    COleVariant GetHeight() const { return GetVariant(0x7B); }
    COleVariant GetTop() const { return GetVariant(0x7E); }
};

class PageSetup : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    // Margins are in points, 72 to the inch: 36.0 means half an inch.
    double GetLeftMargin() const { return GetDouble(0x3E7); }
    double GetRightMargin() const { return GetDouble(0x3E8); }
    double GetTopMargin() const { return GetDouble(0x3E9); }
    double GetBottomMargin() const { return GetDouble(0x3EA); }
    COleVariant GetFitToPagesWide() const { return GetVariant(0x3F6); }
    // Excel heeds the fit-to-pages values only while Zoom is False, so call SetZoom with a VT_BOOL
    // false as well.
    void SetFitToPagesWide(const VARIANT& value) const { Put(0x3F6, DispArg::Var(value)); }
    COleVariant GetFitToPagesTall() const { return GetVariant(0x3F5); }
    void SetFitToPagesTall(const VARIANT& value) const { Put(0x3F5, DispArg::Var(value)); }
    // A VARIANT because Zoom holds either a percentage or the Boolean False, which hands scaling
    // over to the fit-to-pages values.
    void SetZoom(const VARIANT& value) const { Put(0x297, DispArg::Var(value)); }
    void SetCenterHorizontally(bool value) const { Put(0x3ED, DispArg::Bool(value)); }
    COleVariant GetPrintQuality(const VARIANT& index) const { return GetVariant(0x3FE, {DispArg::Var(index)}); }
    void SetPrintQuality(const VARIANT& index, const VARIANT& value) const {
        // The index goes first and the new value last, since a property put takes its value as the
        // final argument. GetPrintQuality reads the same ID with the index alone.
        PutIndexed(0x3FE, DispArg::Var(index), DispArg::Var(value));
    }
    void SetOrientation(long value) const { Put(0x86, DispArg::I4(value)); }
    void SetPaperSize(long value) const { Put(0x3EF, DispArg::I4(value)); }
};

class Worksheet : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    PageSetup GetPageSetup() const { return GetChild<PageSetup>(0x3E6); }
    Shapes GetShapes() const { return GetChild<Shapes>(0x561); }
    Range GetUsedRange() const { return GetChild<Range>(0x19C); }
};

class Worksheets : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    long GetCount() const { return GetLong(0x76); }
    Worksheet GetItem(const VARIANT& index) const { return GetChild<Worksheet>(0xAA, {DispArg::Var(index)}); }
    void PrintOut(const VARIANT& from, const VARIANT& to, const VARIANT& copies, const VARIANT& preview,
                  const VARIANT& activePrinter, const VARIANT& printToFile, const VARIANT& collate,
                  const VARIANT& prToFileName) const {
        Call(0x6EC, {DispArg::Var(from), DispArg::Var(to), DispArg::Var(copies), DispArg::Var(preview),
                     DispArg::Var(activePrinter), DispArg::Var(printToFile), DispArg::Var(collate),
                     DispArg::Var(prToFileName)});
    }
};

class Workbook : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Worksheets GetWorksheets() const { return GetChild<Worksheets>(0x1EE); }
    void Close(const VARIANT& saveChanges, const VARIANT& fileName, const VARIANT& routeWorkbook) const {
        Call(0x115, {DispArg::Var(saveChanges), DispArg::Var(fileName), DispArg::Var(routeWorkbook)});
    }
    void SaveAs(const VARIANT& fileName, const VARIANT& fileFormat, const VARIANT& password,
                const VARIANT& writeResPassword, const VARIANT& readOnlyRecommended, const VARIANT& createBackup,
                long accessMode, const VARIANT& conflictResolution, const VARIANT& addToMru,
                const VARIANT& textCodepage, const VARIANT& textVisualLayout) const {
        Call(0x11C, {DispArg::Var(fileName), DispArg::Var(fileFormat), DispArg::Var(password),
                     DispArg::Var(writeResPassword), DispArg::Var(readOnlyRecommended), DispArg::Var(createBackup),
                     DispArg::I4(accessMode), DispArg::Var(conflictResolution), DispArg::Var(addToMru),
                     DispArg::Var(textCodepage), DispArg::Var(textVisualLayout)});
    }
};

class Workbooks : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Workbook Open(LPCWSTR fileName, const VARIANT& updateLinks, const VARIANT& readOnly, const VARIANT& format,
                  const VARIANT& password, const VARIANT& writeResPassword, const VARIANT& ignoreReadOnlyRecommended,
                  const VARIANT& origin, const VARIANT& delimiter, const VARIANT& editable, const VARIANT& notify,
                  const VARIANT& converter, const VARIANT& addToMru) const {
        return CallChild<Workbook>(0x2AA, {DispArg::Str(fileName), DispArg::Var(updateLinks), DispArg::Var(readOnly),
                                           DispArg::Var(format), DispArg::Var(password),
                                           DispArg::Var(writeResPassword), DispArg::Var(ignoreReadOnlyRecommended),
                                           DispArg::Var(origin), DispArg::Var(delimiter), DispArg::Var(editable),
                                           DispArg::Var(notify), DispArg::Var(converter), DispArg::Var(addToMru)});
    }
};

class Application : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    void SetVisible(bool visible) const { Put(0x22E, DispArg::Bool(visible)); }
    void SetUserControl(bool userControl) const { Put(0x4BA, DispArg::Bool(userControl)); }
    Workbooks GetWorkbooks() const { return GetChild<Workbooks>(0x23C); }
    void SetDisplayAlerts(bool displayAlerts) const { Put(0x157, DispArg::Bool(displayAlerts)); }
    void Quit() const { Call(0x12E); }
};

}  // namespace Excel2000

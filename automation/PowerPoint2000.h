// PowerPoint's objects as bound by the older type library (Presentations.Open
// 0x7D4): the slide export and the save as web page use these.
#pragma once
#include "automation/DispatchObject.h"

namespace PowerPoint2000 {

// Wraps the part of PowerPoint needed to open a presentation, read its slide count, set its first
// slide number and save it in another format. Calls go from Application to Presentations, whose
// Open yields the Presentation that the other steps work on. Close that presentation before
// quitting the application.
const long ppSaveAsHTML = 12;
const long ppSaveAsJPG = 17;
const long ppSaveAsWebArchive = 20;
const long ppSaveAsEMF = 23;

class PageSetup : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    void SetFirstSlideNumber(long number) const { Put(0x7D3, DispArg::I4(number)); }
};

class Slides : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    long GetCount() const { return GetLong(0xB); }
};

class Presentation : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Slides GetSlides() const { return GetChild<Slides>(0x7DB); }
    PageSetup GetPageSetup() const { return GetChild<PageSetup>(0x7DC); }
    void SaveAs(LPCWSTR fileName, long fileFormat, long embedTrueTypeFonts) const {
        Call(0x7F4, {DispArg::Str(fileName), DispArg::I4(fileFormat), DispArg::I4(embedTrueTypeFonts)});
    }
    void Close() const { Call(0x7F7); }
};

class Presentations : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    // An empty Presentation when PowerPoint returns no object.
    Presentation Open(LPCWSTR fileName, long readOnly, long untitled, long withWindow) const {
        return CallChild<Presentation>(0x7D4, {DispArg::Str(fileName), DispArg::I4(readOnly), DispArg::I4(untitled),
                                               DispArg::I4(withWindow)});
    }
    long GetCount() const { return GetLong(0xB); }
};

class Application : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Presentations GetPresentations() const { return GetChild<Presentations>(0x7D1); }
    void Quit() const { Call(0x7E5); }
};

}  // namespace PowerPoint2000

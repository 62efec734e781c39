// PowerPoint's objects as bound by the newer type library (Presentations.Open
// 0x7D5), with the slide-show members; the slide-show controller uses these.
#pragma once
#include <guiddef.h>

#include "automation/DispatchObject.h"

namespace PowerPointCurrent {

// Wraps the PowerPoint objects that run and steer a slide show. A Presentation opened through
// Presentations gives its SlideShowSettings; set the loop, show type and presenter view there
// before Run, which starts the show and returns its window. The window's view then takes state
// changes such as ppSlideShowPaused. The event constants let a sink learn when the show ends.
const long ppShowTypeSpeaker = 1;
const long ppSlideShowPaused = 2;

// PowerPoint's application events dispinterface, and its SlideShowEnd event.
// {914934C2-5A91-11CF-8700-00AA0060263B}
inline const IID DIID_EApplication = {0x914934C2, 0x5A91, 0x11CF, {0x87, 0x00, 0x00, 0xAA, 0x00, 0x60, 0x26, 0x3B}};
// An event sink compares the ID given to its Invoke with this one. Application::GetVersion uses
// 0x7DE as well without a clash, because dispatch IDs count only within their own interface.
const DISPID DISPID_SlideShowEnd = 0x7DE;

class SlideShowView : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    void SetState(long state) const { Put(0x7D6, DispArg::I4(state)); }
};

class SlideShowWindow : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    SlideShowView GetView() const { return GetChild<SlideShowView>(0x7D3); }
};

class SlideShowSettings : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    void SetLoopUntilStopped(long value) const { Put(0x7D9, DispArg::I4(value)); }
    void SetShowType(long value) const { Put(0x7DA, DispArg::I4(value)); }
    long GetShowPresenterView() const { return GetLong(0x7E0); }
    void SetShowPresenterView(long value) const { Put(0x7E0, DispArg::I4(value)); }
    SlideShowWindow Run() const { return CallChild<SlideShowWindow>(0x7D8); }
};

class Presentation : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    SlideShowSettings GetSlideShowSettings() const { return GetChild<SlideShowSettings>(0x7DF); }
    SlideShowWindow GetSlideShowWindow() const { return GetChild<SlideShowWindow>(0x7FF); }
    void Close() const { Call(0x7F7); }
};

class Presentations : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    // An empty Presentation when PowerPoint returns no object.
    Presentation Open(LPCWSTR fileName, long readOnly, long untitled, long withWindow) const {
        return CallChild<Presentation>(0x7D5, {DispArg::Str(fileName), DispArg::I4(readOnly), DispArg::I4(untitled),
                                               DispArg::I4(withWindow)});
    }
};

class Application : public DispatchObject {
public:
    using DispatchObject::DispatchObject;
    Presentations GetPresentations() const { return GetChild<Presentations>(0x7D1); }
    std::wstring GetVersion() const { return GetString(0x7DE); }
    std::wstring GetCaption() const { return GetString(0x7D9); }
    void SetCaption(LPCWSTR caption) const { Put(0x7D9, DispArg::Str(caption)); }
};

}  // namespace PowerPointCurrent

// The fixture of the tests that convert documents through the built DLL as a
// host does it: the bed's printers set up (the virtual printer present, the
// bed's printer the default), a fresh temp folder, the module loaded and one
// DocCon object created; at the end the object released, the module ready to
// unload, the default printer put back and the folder removed.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostTargets.h"
#include "TestHost.h"
#include "docconv/IDocCon.h"

namespace testhost {

extern const CLSID kCLSID_DocCon;
// The bed's ordinary printer, the default while these tests run.
extern const wchar_t kBedPrinter[];

class DocConFixture : public ::testing::Test {
protected:
    // tempTag names the temp folder; with restoreNivoPrinter the virtual
    // printer is installed again at the end when a test removed it.
    DocConFixture(const wchar_t* tempTag, bool restoreNivoPrinter);
    void SetUp() override;
    void TearDown() override;

    LoadedModule module;
    TestHost host;
    IDocCon* docCon = nullptr;
    EventNotify done;
    std::wstring dir;

private:
    const wchar_t* m_tempTag;
    bool m_restoreNivoPrinter;
};

}  // namespace testhost

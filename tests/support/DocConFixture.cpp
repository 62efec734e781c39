// The fixture of the tests that convert documents through the built DLL.
#include "DocConFixture.h"

namespace testhost {

const CLSID kCLSID_DocCon = {0x6DF1A539, 0xD217, 0x4E21, {0xB5, 0x29, 0x4D, 0x8D, 0xED, 0x99, 0x57, 0x99}};
const wchar_t kBedPrinter[] = L"Bed Printer";

DocConFixture::DocConFixture(const wchar_t* tempTag, bool restoreNivoPrinter)
    : m_tempTag(tempTag), m_restoreNivoPrinter(restoreNivoPrinter) {}

void DocConFixture::SetUp() {
    if (!PrinterExists(L"NivoPrinter")) InstallNivoPrinter();
    SetDefault(kBedPrinter);
    dir = MakeTempDir(m_tempTag);
    // A failed load ends SetUp here, so Create never runs on an entry table that nothing has
    // filled.
    ASSERT_TRUE(module.Load());
    ASSERT_EQ(module.Create(kCLSID_DocCon, IID_IDocCon, &host, reinterpret_cast<void**>(&docCon)), S_OK);
}

void DocConFixture::TearDown() {
    // The object goes first: its Release is code inside the module, and the S_OK expected next
    // says that the module has nothing left alive.
    if (docCon) docCon->Release();
    docCon = nullptr;
    EXPECT_EQ(module.table.pfnCanUnloadNow(), S_OK);
    module.Unload();
    if (m_restoreNivoPrinter && !PrinterExists(L"NivoPrinter")) InstallNivoPrinter();
    SetDefault(kBedPrinter);
    // Last, when the module and its object are gone.
    RemoveTree(dir);
}

}  // namespace testhost

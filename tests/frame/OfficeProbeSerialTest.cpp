// The three fixed probes under the real ProgIDs. Other tests' stand-ins are
// registered under the same keys, so this program runs alone and restores what
// it found.
#include <gtest/gtest.h>

#include <string>

#include "ProbeRegistry.h"
#include "TestHost.h"
#include "frame/OfficeProbe.h"

using namespace probetest;

namespace {

// Points a ProgID at a class of our own for the test's life, then puts the
// previous registration back.
class ProgIdOverride {
public:
    ProgIdOverride(const wchar_t* progId, const GUID& clsid) : m_progId(progId), m_clsid(clsid) {
        m_had = ReadProgIdClsid(m_progId, &m_old);
        RegisterProgId(m_progId, clsid);
    }
    ~ProgIdOverride() {
        RemoveClass(m_clsid);
        if (m_had)
            WriteProgIdClsid(m_progId, m_old);
        else
            RemoveProgId(m_progId);
    }

private:
    std::wstring m_progId, m_old;
    GUID m_clsid;
    bool m_had = false;
};

TEST(OfficeProbeFixedForms, FollowTheirProgIdsToTheirExecutables) {
    CoInitialize(nullptr);
    std::wstring dir = testhost::MakeTempDir(L"probeserial");
    ASSERT_FALSE(dir.empty());
    std::wstring office = dir + L"Office Root\\";
    TouchFile(office + L"POWERPNT.EXE");
    TouchFile(office + L"WINWORD.EXE");
    TouchFile(office + L"EXCEL.EXE");

    struct Row {
        const wchar_t* progId;
        const wchar_t* exe;
        bool (*probe)();
    } rows[] = {
        {L"Powerpoint.Application", L"POWERPNT.EXE", IsPowerPointInstalled},
        {L"Word.Application", L"WINWORD.EXE", IsWordInstalled},
        {L"Excel.Application", L"EXCEL.EXE", IsExcelInstalled},
    };
    GUID clsid = {0x7C1D3000, 0x4E3A, 0x4B7C, {0x8F, 0x10, 0x2D, 0x5E, 0x61, 0x70, 0x00, 0x03}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testhost::Narrow(r.progId));
        ++clsid.Data1;
        ProgIdOverride over(r.progId, clsid);
        RegisterLocalServer(clsid, View::Wow6432Node, office + r.exe + L" /automation");
        EXPECT_TRUE(r.probe());
        // Each probe looks for its own program only.
        RegisterLocalServer(clsid, View::Wow6432Node, office + (r.probe == IsWordInstalled ? L"EXCEL.EXE" : L"WINWORD.EXE"));
        EXPECT_FALSE(r.probe());
    }
    testhost::RemoveTree(dir);
    CoUninitialize();
}

}  // namespace

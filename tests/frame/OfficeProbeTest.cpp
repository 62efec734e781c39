// The installation probes against registrations and stand-in executables that
// the tests write themselves, under ProgIDs and file types of their own.
#include <gtest/gtest.h>

#include <string>

#include "ProbeRegistry.h"
#include "TestHost.h"
#include "frame/OfficeProbe.h"

using namespace probetest;

namespace {

// Changes one character at a time, so the length stays the same. The table lowers only the folder
// part with it and spells the file name in lower case itself.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = towlower(c);
    return s;
}

class OfficeProbe : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        dir = testhost::MakeTempDir(L"probe");
        // A fatal failure here makes the framework skip the test body, so no test writes
        // registrations that point into an empty path.
        ASSERT_FALSE(dir.empty());
        // The folder names have spaces so that their short forms differ.
        office = dir + L"Program Files\\Office Sixteen\\";
        TouchFile(office + L"POWERPNT.EXE");
        TouchFile(office + L"WINWORD.EXE");
        TouchFile(office + L"EXCEL.EXE");
        // This file exists so that the "other program" row can fail on the name alone and not on a
        // missing file.
        TouchFile(office + L"OTHER.EXE");
    }
    void TearDown() override {
        testhost::RemoveTree(dir);
        CoUninitialize();
    }
    std::wstring dir, office;
};

TEST_F(OfficeProbe, RegistrationTable) {
    wchar_t shortBuf[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameW((office + L"POWERPNT.EXE").c_str(), shortBuf, MAX_PATH));
    std::wstring shortPpt = shortBuf;
    if (shortPpt == office + L"POWERPNT.EXE") std::printf("note: no short path form here\n");

    struct Row {
        const char* name;
        const wchar_t* progId;  // empty: not registered at all
        View view;
        std::wstring value;
        DWORD type;
        const wchar_t* expected;
        bool answer;
    } rows[] = {
        {"short path with a switch", L"DocConvTest.Probe.1", View::Native64, shortPpt + L" /automation", REG_SZ,
         L"POWERPNT", true},
        {"all lower case", L"DocConvTest.Probe.2", View::Native64, Lower(office) + L"winword.exe /automation",
         REG_SZ, L"WINWORD", true},
        {"quoted path with blanks and a switch", L"DocConvTest.Probe.3", View::Native64,
         L"\"" + office + L"EXCEL.EXE\" /automation", REG_SZ, L"EXCEL", true},
        {"only under Wow6432Node", L"DocConvTest.Probe.4", View::Wow6432Node, office + L"POWERPNT.EXE", REG_SZ,
         L"POWERPNT", true},
        {"ProgID not registered", L"", View::Native64, office + L"POWERPNT.EXE", REG_SZ, L"POWERPNT", false},
        {"missing executable", L"DocConvTest.Probe.6", View::Native64, office + L"Missing\\POWERPNT.EXE /x", REG_SZ,
         L"POWERPNT", false},
        {"other program", L"DocConvTest.Probe.7", View::Native64, office + L"OTHER.EXE", REG_SZ, L"POWERPNT",
         false},
        {"no .EXE in the value", L"DocConvTest.Probe.8", View::Native64, office + L"POWERPNT", REG_SZ, L"POWERPNT",
         false},
        {"no local server", L"DocConvTest.Probe.9", View::None, L"", REG_SZ, L"POWERPNT", false},
        {"expandable, used as stored", L"DocConvTest.Probe.10", View::Native64, office + L"WINWORD.EXE",
         REG_EXPAND_SZ, L"WINWORD", true},
        {"unexpanded variable", L"DocConvTest.Probe.11", View::Native64, L"%DOCCONV_NO_SUCH%\\WINWORD.EXE",
         REG_EXPAND_SZ, L"WINWORD", false},
        {"not a string", L"DocConvTest.Probe.12", View::Native64, L"", REG_DWORD, L"WINWORD", false},
        {"cut at the first .EXE", L"DocConvTest.Probe.13", View::Native64,
         office + L"EXCEL.EXE.d\\..\\EXCEL.EXE", REG_SZ, L"EXCEL", true},
        {"the expected name is matched as given", L"DocConvTest.Probe.14", View::Native64,
         office + L"POWERPNT.EXE", REG_SZ, L"powerpnt", false},
        {"quoted path without a switch", L"DocConvTest.Probe.15", View::Native64,
         L"\"" + office + L"POWERPNT.EXE\"", REG_SZ, L"POWERPNT", true},
        {"quoted path in lower case", L"DocConvTest.Probe.16", View::Native64,
         L"\"" + Lower(office) + L"winword.exe\" /automation", REG_SZ, L"WINWORD", true},
        {"quoted path of a missing executable", L"DocConvTest.Probe.17", View::Native64,
         L"\"" + office + L"Missing\\POWERPNT.EXE\" /automation", REG_SZ, L"POWERPNT", false},
        {"quoted path without its closing quote", L"DocConvTest.Probe.18", View::Native64,
         L"\"" + office + L"EXCEL.EXE /automation", REG_SZ, L"EXCEL", true},
        {"a lone quotation mark", L"DocConvTest.Probe.19", View::Native64, L"\"", REG_SZ, L"POWERPNT", false},
        {"a quotation mark after the start is kept", L"DocConvTest.Probe.20", View::Native64,
         L" \"" + office + L"POWERPNT.EXE\"", REG_SZ, L"POWERPNT", false},
    };
    // The same class id across rows would make them share a key: one each.
    GUID base = {0x7C1D0000, 0x4E3A, 0x4B7C, {0x8F, 0x10, 0x2D, 0x5E, 0x61, 0x70, 0x00, 0x00}};
    int index = 0;
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        GUID clsid = base;
        clsid.Data1 += ++index;
        clsid.Data3 = 0xab0c;  // the probe writes this group in lower case
        RegisterProgId(r.progId, clsid);
        if (r.view != View::None) RegisterLocalServer(clsid, r.view, r.value, r.type);
        std::wstring progId = *r.progId ? r.progId : L"DocConvTest.Probe.Unregistered";
        EXPECT_EQ(r.answer, IsOfficeAppInstalled(progId.c_str(), r.expected));
        EXPECT_EQ(r.answer, IsOfficeAppInstalled(progId.c_str(), r.expected)) << "asked again, same answer";
        RemoveClass(clsid);
        RemoveProgId(r.progId);
        if (r.answer) {
            EXPECT_FALSE(IsOfficeAppInstalled(progId.c_str(), r.expected)) << "never cached";
        }
    }
}

// The two views disagree on purpose: the native path names a missing file and the other an
// existing one. A fall-back to the second view would turn the answer to true.
TEST_F(OfficeProbe, NativeViewWinsOverWow6432Node) {
    const GUID clsid = {0x7C1D1000, 0x4E3A, 0x4B7C, {0x8F, 0x10, 0x2D, 0x5E, 0x61, 0x70, 0x00, 0x01}};
    const wchar_t* progId = L"DocConvTest.Probe.BothViews";
    RegisterProgId(progId, clsid);
    RegisterLocalServer(clsid, View::Native64, office + L"Missing\\POWERPNT.EXE", REG_SZ);
    RegisterLocalServer(clsid, View::Wow6432Node, office + L"POWERPNT.EXE", REG_SZ);
    EXPECT_FALSE(IsOfficeAppInstalled(progId, L"POWERPNT")) << "once the first path opens, the other is not tried";
    RemoveClass(clsid);
    RemoveProgId(progId);
}

TEST_F(OfficeProbe, ValueOfTheFullRoomStillFits) {
    // 4095 characters and the NUL fill the 4096-character room exactly; one
    // more does not fit.
    const GUID clsid = {0x7C1D2000, 0x4E3A, 0x4B7C, {0x8F, 0x10, 0x2D, 0x5E, 0x61, 0x70, 0x00, 0x02}};
    const wchar_t* progId = L"DocConvTest.Probe.Long";
    RegisterProgId(progId, clsid);
    std::wstring value = office + L"POWERPNT.EXE ";
    // Pads to 4095 characters in all, so a start of 95 characters gets 4000 more. The count is
    // unsigned, which means the start must not be longer than 4095. The padding follows .EXE and a
    // space, so it does not change which program is named.
    value += std::wstring(4095 - value.size(), L'x');
    RegisterLocalServer(clsid, View::Native64, value, REG_SZ);
    EXPECT_TRUE(IsOfficeAppInstalled(progId, L"POWERPNT"));
    // Overwrites the same default value, now 4096 characters and 4097 with the NUL. Only the
    // length differs from the accepted value.
    RegisterLocalServer(clsid, View::Native64, value + L"x", REG_SZ);
    EXPECT_FALSE(IsOfficeAppInstalled(progId, L"POWERPNT"));
    RemoveClass(clsid);
    RemoveProgId(progId);
}

// --- which program opens a file type ----------------------------------------

void RegisterExtension(const std::wstring& ext, const std::wstring& progId, const std::wstring& command) {
    HKEY key = nullptr;
    // Creates the key or opens an existing one. The null value name in the next call selects the
    // default value, which ties the extension to its ProgID.
    RegCreateKeyExW(HKEY_CLASSES_ROOT, ext.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    // The size is in bytes and counts the NUL: the 21 characters of DocConvTest.Ext.Upper give 22
    // * 2 = 44.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(progId.c_str()),
                   static_cast<DWORD>((progId.size() + 1) * sizeof(wchar_t)));
    // The same variable receives the next key, so this handle must be closed first.
    RegCloseKey(key);
    // Missing keys in between, shell and open, are created by the same call.
    RegCreateKeyExW(HKEY_CLASSES_ROOT, (progId + L"\\shell\\open\\command").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST_F(OfficeProbe, ExtensionOpenedBy) {
    // The lower-case file needs a folder of its own. File names ignore case by default on Windows,
    // so beside POWERPNT.EXE it would only reopen that file and keep the upper-case name.
    TouchFile(office + L"powerpnt.exe.lower\\powerpnt.exe");
    struct Type {
        const wchar_t* ext;
        const wchar_t* progId;
        std::wstring command;
    } types[] = {
        {L".dcvupper", L"DocConvTest.Ext.Upper", L"\"" + office + L"POWERPNT.EXE\" \"%1\""},
        {L".dcvlower", L"DocConvTest.Ext.Lower", L"\"" + office + L"powerpnt.exe.lower\\powerpnt.exe\" \"%1\""},
        {L".dcvmissing", L"DocConvTest.Ext.Missing", L"\"" + office + L"Gone\\POWERPNT.EXE\" \"%1\""},
    };
    // All types are registered before any row runs, because the "dotted folders" row has one test
    // extension in a folder name and another on the file. Taking the folder's would lead to the
    // lower-case program and answer false.
    for (const Type& t : types) RegisterExtension(t.ext, t.progId, t.command);

    struct Row {
        const char* name;
        const wchar_t* path;
        const wchar_t* expected;
        bool answer;
    } rows[] = {
        {"bare extension", L".dcvupper", L"POWERPNT", true},
        {"full path", L"C:\\slides\\talk.dcvupper", L"POWERPNT", true},
        {"dotted folders", L"C:\\my.slides\\v1.2.dcvlower\\talk.dcvupper", L"POWERPNT", true},
        {"extension only in a folder name", L"C:\\x.dcvupper\\talk", L"POWERPNT", false},
        {"other expected name", L".dcvupper", L"WINWORD", false},
        {"lower-case executable name", L".dcvlower", L"POWERPNT", false},
        {"lower-case name matched as written", L"C:\\a.b\\talk.dcvlower", L"powerpnt", true},
        {"missing executable", L".dcvmissing", L"POWERPNT", false},
        {"unregistered type", L".dcvnobody", L"POWERPNT", false},
        {"NULL path", nullptr, L"POWERPNT", false},
    };
    // The test does not create the document paths in the rows; only the executables named in the
    // commands are real files.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.answer, IsExtensionOpenedBy(r.path, r.expected));
    }
    for (const Type& t : types) {
        // Each type has two trees, the extension and its ProgID. Deleting the second also takes
        // the shell\open\command keys below it.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, t.ext);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, t.progId);
    }
}

}  // namespace

// IsPowerPointInstalled through the built module, with the file-type
// association and the automation-server registration made and removed here.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestHost.h"
#include "slideshow/PPtControl.h"

namespace {

const CLSID kCLSID_PPtControl = {0x64C3F87E, 0x390E, 0x4FAC, {0x9A, 0x50, 0x31, 0x60, 0x4F, 0x0E, 0x17, 0xF3}};
const wchar_t kServerClsid[] = L"{6A1F3C2E-0D4B-4C77-9E0A-5B1D2C3E4F50}";
const wchar_t kTypeProgId[] = L"SlideTest.Show";

// Writes the key's default value, creating the key and any missing parents. It returns false if
// either the key or the value cannot be written.
bool SetValue(const std::wstring& key, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating null: "SlideTest.Show" has 14 characters,
    // so 30 bytes are written.
    LONG rc = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// The file stays empty because it is never run. The handle is closed at once so that the directory
// can be removed later.
void CreateEmptyFile(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        SaveBedRegistration();
        ASSERT_TRUE(module.Load());
        ASSERT_EQ(S_OK, module.Create(kCLSID_PPtControl, IID_IPPtControl, &host, reinterpret_cast<void**>(&ctl)));
        dir = testhost::MakeTempDir(L"pptinst");
        upperExe = dir + L"POWERPNT.EXE";
        lowerDir = dir + L"lower\\";
        CreateDirectoryW(lowerDir.c_str(), nullptr);
        lowerExe = lowerDir + L"powerpnt.exe";
        CreateEmptyFile(upperExe);
        CreateEmptyFile(lowerExe);
    }
    void TearDown() override {
        Unregister();
        RestoreBedRegistration();
        if (ctl) ctl->Release();
        if (!dir.empty()) testhost::RemoveTree(dir);
    }
    void Associate(const wchar_t* ext, const std::wstring& exe) {
        ASSERT_TRUE(SetValue(ext, kTypeProgId));
        ASSERT_TRUE(SetValue(std::wstring(kTypeProgId) + L"\\shell\\open\\command", L"\"" + exe + L"\" \"%1\""));
    }
    void RegisterServer() {
        ASSERT_TRUE(SetValue(L"Powerpoint.Application\\CLSID", kServerClsid));
        ASSERT_TRUE(SetValue(std::wstring(L"CLSID\\") + kServerClsid + L"\\LocalServer32", upperExe + L" /automation"));
    }
    void Unregister() {
        for (const wchar_t* key : {L".ppt", L".pptx", kTypeProgId, L"Powerpoint.Application\\CLSID"})
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kServerClsid).c_str());
    }

    // The bed may register the PowerPoint stand-in under the ProgID; its class
    // id link is kept aside in both registry views for the test's time.
    void SaveBedRegistration() {
        for (int i = 0; i < 2; ++i) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProgIdClsidKey, 0, KEY_QUERY_VALUE | kViews[i], &key) !=
                ERROR_SUCCESS)
                continue;
            wchar_t value[64] = {};
            // One character less than the buffer is offered. The zeroed last element thus ends the
            // text even if the stored value has no terminator.
            DWORD bytes = sizeof(value) - sizeof(wchar_t);
            if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) ==
                ERROR_SUCCESS)
                saved[i] = value;
            RegCloseKey(key);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProgIdClsidKey, kViews[i], 0);
        }
    }
    void RestoreBedRegistration() {
        for (int i = 0; i < 2; ++i) {
            // Empty means that nothing was read from this view, so no key is created in it.
            if (saved[i].empty()) continue;
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProgIdClsidKey, 0, nullptr, 0, KEY_SET_VALUE | kViews[i], nullptr,
                                &key, nullptr) != ERROR_SUCCESS)
                continue;
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved[i].c_str()),
                           static_cast<DWORD>((saved[i].size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    static constexpr const wchar_t* kProgIdClsidKey = L"Software\\Classes\\PowerPoint.Application\\CLSID";
    // The index is shared with saved, so each link goes back to the view it came from.
    static constexpr REGSAM kViews[2] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    std::wstring saved[2];

    testhost::LoadedModule module;
    testhost::TestHost host;
    IPPtControl* ctl = nullptr;
    std::wstring dir, upperExe, lowerDir, lowerExe;
};

TEST_F(Installed, AssociationAndServerBothNeeded) {
    // kPptLowerName associates .ppt with an existing program whose name differs from the expected
    // one in case only.
    enum Assoc { kNone, kPpt, kPptx, kPptLowerName };
    const struct {
        const char* name;
        Assoc assoc;
        bool server;
        bool expected;
    } cases[] = {
        {"nothing registered", kNone, false, false},
        {".ppt association only", kPpt, false, false},
        {"server only", kNone, true, false},
        {".ppt and server", kPpt, true, true},
        {".pptx and server", kPptx, true, true},
        {"association to a lower-case file name", kPptLowerName, true, false},
    };
    for (const auto& c : cases) {
        // Cases must not inherit keys. Without this, the .pptx case would still find the .ppt
        // association of the case before it and could pass for the wrong reason.
        Unregister();
        if (c.assoc == kPpt) Associate(L".ppt", upperExe);
        if (c.assoc == kPptx) Associate(L".pptx", upperExe);
        if (c.assoc == kPptLowerName) Associate(L".ppt", lowerExe);
        if (c.server) RegisterServer();
        EXPECT_EQ(c.expected, ctl->IsPowerPointInstalled()) << c.name;
    }
}

}  // namespace

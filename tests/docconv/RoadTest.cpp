// The printer road on the bed's real printer, spooler and registry, with the
// driver stand-in: the PrintSet placements, the default-printer families, a
// whole shell-route job's log lines, the three cancel points, the spooler
// start and the installer, and the worker's threads against a host that
// cancels, stops or throws. These change machine-wide state: they run alone.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdarg>
#include <stdexcept>

#include "EngineFixture.h"
#include "HostTargets.h"
#include "docconv/CheckCode.h"
#include "docconv/DefaultPrinter.h"
#include "tests/office/StandinControl.h"

using namespace enginetest;
using namespace testhost;

namespace {

// The cases below expect the "Version" value under this key to choose the hive for PrintSet: a
// missing value or one of 522 bytes means the machine hive, a present one of up to 520 bytes, even
// an empty one, the user hive.
const wchar_t kPrinterKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NivoPrinter";
// A job's values belong in just one of these two places. The placement test also reads the other
// one and fails if a CheckCode turns up there.
const wchar_t kMachineSet[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NivoPrinter\\PrintSet";
const wchar_t kUserSet[] = L"Software\\NivoPrinter\\PrintSet";
// The default printer every Road test starts from. A road that changes the default must bring this
// one back, so a default left on NivoPrinter shows as a difference.
const wchar_t kBedPrinter[] = L"Bed Printer";

// The type filter makes an absent key, an absent value and a value that is no plain text all read
// as "<missing>", while an existing empty text reads as "". `exists` tells the two apart without
// comparing texts.
std::wstring ReadText(HKEY root, const wchar_t* path, const wchar_t* name, bool* exists = nullptr) {
    wchar_t text[300] = {};
    // The size is in bytes: 598 of the 600 are offered, so the last character stays zero from the
    // initialiser.
    DWORD size = sizeof(text) - 2;
    LONG rc = RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, text, &size);
    if (exists) *exists = rc == ERROR_SUCCESS;
    return rc == ERROR_SUCCESS ? text : L"<missing>";
}

LONG ReadNumber(HKEY root, const wchar_t* path, const wchar_t* name) {
    // RegGetValueW leaves the preset alone when the value is missing, so an absent number cannot
    // pass for the 0 that several checks expect.
    DWORD value = 0xdeadbeef, size = sizeof(value);
    RegGetValueW(root, path, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return static_cast<LONG>(value);
}

// A value's type and size, as a driver that reads each value by its type
// finds them: "REG_DWORD 4", "REG_SZ 6".
std::string StoredAs(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "no key";
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "missing";
    std::string typeName = type == REG_DWORD ? "REG_DWORD" : type == REG_SZ ? "REG_SZ" : "type " + std::to_string(type);
    return typeName + " " + std::to_string(bytes);
}

// Each number a REG_DWORD of 4 bytes, each text a REG_SZ with its terminator.
void ExpectTypedAsTheDriverReadsThem(HKEY root, const wchar_t* path, const std::vector<std::wstring>& texts,
                                     const char* name) {
    for (const wchar_t* number : {L"Status", L"TotalPages", L"CurPage", L"PID", L"FileNameStartIndex"})
        EXPECT_EQ(StoredAs(root, path, number), "REG_DWORD 4") << name << " " << Narrow(number);
    const wchar_t* textNames[] = {L"CheckCode", L"FilePath", L"FileName", L"FileExName"};
    for (size_t i = 0; i < texts.size() && i < 4; ++i)
        EXPECT_EQ(StoredAs(root, path, textNames[i]), "REG_SZ " + std::to_string((texts[i].size() + 1) * 2))
            << name << " " << Narrow(textNames[i]);
}

// Type and byte count are independent of each other, which lets a case store a text of 0 bytes or
// a binary of 522. The ASSERT ends only this helper: if the key cannot be opened, the calling test
// goes on without a Version.
void SetPrinterVersion(DWORD type, const void* data, DWORD bytes) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kPrinterKey, &key), ERROR_SUCCESS);
    RegSetValueExW(key, L"Version", 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
}

// A missing key or value is no error here, so the same helper serves set-up, tear-down and the
// start of each placement case.
void RemovePrinterVersion() {
    HKEY key;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kPrinterKey, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"Version");
    RegCloseKey(key);
}

void RemovePrintSetKeys() {
    // RegDeleteKeyW refuses a key that still has subkeys, so the user's PrintSet has to go before
    // its parent. Keys that do not exist are passed over.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kMachineSet);
    RegDeleteKeyW(HKEY_CURRENT_USER, kUserSet);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\NivoPrinter");
}

std::wstring Wide(const char* s) {
    wchar_t out[64];
    // The length -1 makes the conversion include the terminator, which building the returned
    // string from `out` relies on. The text must fit in 63 characters plus that terminator.
    MultiByteToWideChar(CP_THREAD_ACP, 0, s, -1, out, 64);
    return out;
}

class Road : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        if (!PrinterExists(L"NivoPrinter")) InstallNivoPrinter();
        SetDefault(kBedPrinter);
        RemovePrinterVersion();
        RemovePrintSetKeys();
        dir = MakeTempDir(L"road");
    }
    void TearDown() override {
        EngineFixture::TearDown();
        RemovePrinterVersion();
        SetDefault(kBedPrinter);
        RemoveTree(dir);
    }
    // Makes `path` the running job, as the worker does when it takes it.
    LONG TakeJob(const std::wstring& path, LONG outType, DWORD tick = 73) {
        LONG id = ++engine->nLastJobId;
        engine->currentJob.Clear();
        engine->currentJob.nJobId = id;
        engine->currentJob.strInputPath = path;
        engine->currentJob.strOutputDir = dir;
        engine->currentJob.nOutType = outType;
        engine->currentJob.stNotify = {4, 0, 0, 0};
        engine->jobStates.Add(id, 2, 0, 0, CDocToPic::MakePictureName(dir, tick, outType));
        engine->nCurrentJobId = id;
        return id;
    }
    void State(LONG id, LONG* s, LONG* p, LONG* n) { engine->jobStates.Get(id, s, p, n, nullptr); }
    LONG StatusOf(LONG id) {
        LONG status = 0;
        engine->jobStates.Get(id, &status, nullptr, nullptr, nullptr);
        return status;
    }
    // A request through the engine's host side, as a converter object makes it.
    LONG Request(const std::wstring& path, const ConvertNotify& notify = {4, 0, 0, 0}) {
        LONG id = 0;
        EXPECT_EQ(engine->StartConvert(path.c_str(), dir.c_str(), 0, &notify, 0, &id), 1);
        return id;
    }
    // Waits for the job to end (status 1 or -1); the status, or 0 on time-out.
    LONG WaitEnd(LONG id, DWORD timeoutMs) {
        DWORD start = GetTickCount();
        for (;;) {
            LONG status = StatusOf(id);
            if (status == 1 || status == -1) return status;
            if (GetTickCount() - start > timeoutMs) return 0;
            Sleep(50);
        }
    }
    // Waits until this many jobs have spooled their print job.
    bool WaitSpooled(size_t jobs, DWORD timeoutMs) {
        for (DWORD start = GetTickCount(); Spooler().spooledFor.size() < jobs; Sleep(20))
            if (GetTickCount() - start > timeoutMs) return false;
        return true;
    }
    int Count(const std::wstring& line) {
        std::vector<std::wstring> lines = Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Waits until the log holds the line n times; false on time-out.
    bool WaitCount(const std::wstring& line, int n, DWORD timeoutMs) {
        for (DWORD start = GetTickCount(); Count(line) < n; Sleep(10))
            if (GetTickCount() - start > timeoutMs) return false;
        return true;
    }
    // The road's lines without the completion wait's notifications, whose
    // number depends on how soon the driver reports.
    std::vector<std::wstring> RoadLines() {
        std::vector<std::wstring> out;
        bool waiting = false;
        for (const std::wstring& line : Lines()) {
            if (line == L"ShellExecute print 2.\n") waiting = true;
            if (line == L"StopPrintJob!\n") waiting = false;
            if (waiting && line == L"Notify to UI!\n") continue;
            // The spooler start may report why it could not start the
            // service; the road goes on whatever it says.
            if (line.find(L"Spooler failed") != std::wstring::npos) continue;
            out.push_back(line);
        }
        return out;
    }
    std::wstring dir;
};

// One way to store "Version" and the hive it should lead to. The rows of 520 and 522 bytes lie on
// the two sides of the size limit.
struct PlacementCase {
    const char* name;
    DWORD type;  // REG_NONE: no "Version" value
    DWORD bytes;
    // True when the key is expected under HKEY_CURRENT_USER, false for HKEY_LOCAL_MACHINE.
    bool user;
};

TEST_F(Road, PrintSetKeyLiesWhereThePrintersVersionSays) {
    const PlacementCase cases[] = {
        {"no Version", REG_NONE, 0, false},
        {"empty text Version", REG_SZ, 0, true},
        {"number Version", REG_DWORD, 4, true},
        {"Version of 520 bytes", REG_BINARY, 520, true},
        {"Version of 522 bytes counts as missing", REG_BINARY, 522, false},
    };
    std::vector<BYTE> data(600, 0x31);
    for (const PlacementCase& c : cases) {
        RemovePrinterVersion();
        RemovePrintSetKeys();
        if (c.type != REG_NONE) SetPrinterVersion(c.type, data.data(), c.bytes);
        LONG id = TakeJob(dir + L"doc.nvt", 2, static_cast<DWORD>(-5));
        ASSERT_TRUE(engine->PreparePrint()) << c.name;
        HKEY root = c.user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const wchar_t* path = c.user ? kUserSet : kMachineSet;
        HKEY other = c.user ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const wchar_t* otherPath = c.user ? kMachineSet : kUserSet;
        bool exists = true;
        ReadText(other, otherPath, L"CheckCode", &exists);
        EXPECT_FALSE(exists) << c.name << ": nothing in the other place";
        EXPECT_EQ(ReadText(root, path, L"CheckCode"), Wide(NIVO_PRINTSET_CHECK_CODE)) << c.name;
        EXPECT_EQ(ReadText(root, path, L"FilePath"), dir) << c.name;
        EXPECT_EQ(ReadText(root, path, L"FileName"), L"-5") << c.name;
        EXPECT_EQ(ReadText(root, path, L"FileExName"), L"jpg") << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"Status"), 0) << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"TotalPages"), 0) << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"CurPage"), 0) << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"FileNameStartIndex"), 1) << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"PID"), static_cast<LONG>(GetCurrentProcessId())) << c.name;
        ExpectTypedAsTheDriverReadsThem(root, path, {Wide(NIVO_PRINTSET_CHECK_CODE), dir, L"-5", L"jpg"}, c.name);

        // The reader's side finds the same key, and closing it clears nothing.
        {
            CPrintSetRegistry reader;
            ASSERT_TRUE(reader.Open()) << c.name;
            EXPECT_STREQ(reader.GetFileName(), L"-5");
            EXPECT_EQ(reader.GetPID(), static_cast<LONG>(GetCurrentProcessId()));
            reader.SetStatus(2);
            reader.SetTotalPages(6);
        }
        EXPECT_EQ(ReadText(root, path, L"CheckCode"), Wide(NIVO_PRINTSET_CHECK_CODE)) << c.name;
        EXPECT_EQ(engine->printSet.GetStatus(), 2);

        engine->printSet.Close();
        for (const wchar_t* text : {L"CheckCode", L"FilePath", L"FileName", L"FileExName"})
            EXPECT_EQ(ReadText(root, path, text), L"") << c.name << " " << Narrow(text);
        EXPECT_EQ(ReadNumber(root, path, L"Status"), 2) << c.name << ": numbers keep their last values";
        ExpectTypedAsTheDriverReadsThem(root, path, {L"", L"", L"", L""}, c.name);
        EXPECT_EQ(ReadNumber(root, path, L"TotalPages"), 6) << c.name;
        EXPECT_EQ(ReadNumber(root, path, L"FileNameStartIndex"), 1) << c.name;
        CPrintSetRegistry reader;
        EXPECT_FALSE(reader.Open()) << c.name << ": a closed job's key has no check text";
        engine->jobStates.Remove(id);
    }
}

// The check text must match exactly: a difference in case, one extra character and an empty text
// are each refused, and the refused reader does not count as open.
TEST_F(Road, ReaderRefusesAKeyWithAnotherCheckText) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, kMachineSet, &key), ERROR_SUCCESS);
    std::wstring check = Wide(NIVO_PRINTSET_CHECK_CODE);
    std::wstring wrongCase = check;
    // This row needs a check code that begins with a capital letter. With any other first
    // character the text would stay unchanged and would be the right one.
    wrongCase[0] = static_cast<wchar_t>(towlower(wrongCase[0]));
    for (const std::wstring& text : {wrongCase, check + L"x", std::wstring()}) {
        // The byte count includes the terminator, so the empty text is stored as 2 bytes rather
        // than as 0.
        RegSetValueExW(key, L"CheckCode", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
        CPrintSetRegistry reader;
        EXPECT_FALSE(reader.Open()) << Narrow(text);
        EXPECT_FALSE(reader.IsOpen());
    }
    RegCloseKey(key);
}

TEST_F(Road, PreparePrintWithoutAStateRecordRefusesButKeepsTheKeyForTheCleanUp) {
    LONG id = TakeJob(dir + L"doc.nvt", 0);
    // Taking the record away after TakeJob leaves a current job that has no state. PreparePrint
    // should fail only after it has written the key, which is why CheckCode and PID are there
    // until Close.
    engine->jobStates.Remove(id);
    EXPECT_FALSE(engine->PreparePrint());
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"Pathinfo\xFF1A"});
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kMachineSet, L"CheckCode"), Wide(NIVO_PRINTSET_CHECK_CODE));
    EXPECT_EQ(ReadNumber(HKEY_LOCAL_MACHINE, kMachineSet, L"PID"), static_cast<LONG>(GetCurrentProcessId()));
    engine->printSet.Close();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kMachineSet, L"CheckCode"), L"");
}

// The default-printer families, each run for real through the version it
// branches on.
OSVERSIONINFOW g_fakeVersion;
BOOL WINAPI FakeVersion(OSVERSIONINFOW* info) {
    // The whole-structure copy below would replace the caller's size with the 0 that Use leaves in
    // g_fakeVersion, so the size is kept and put back.
    DWORD size = info->dwOSVersionInfoSize;
    *info = g_fakeVersion;
    info->dwOSVersionInfoSize = size;
    return TRUE;
}

struct FamilyCase {
    const char* name;
    DWORD platform, major, minor;
};

// Puts FakeVersion in place of the system's version query, so that a single machine can run the
// branches for all three families. A test calls Use before it calls the DP functions.
class DefaultPrinterFamilies : public Road {
protected:
    void SetUp() override {
        Road::SetUp();
        g_pfnDPGetVersionEx = FakeVersion;
    }
    void TearDown() override {
        // The real query is restored before the base tears down, so no later test runs with the
        // fake.
        g_pfnDPGetVersionEx = GetVersionExW;
        Road::TearDown();
    }
    void Use(const FamilyCase& c) {
        g_fakeVersion = OSVERSIONINFOW{};
        g_fakeVersion.dwPlatformId = c.platform;
        g_fakeVersion.dwMajorVersion = c.major;
        g_fakeVersion.dwMinorVersion = c.minor;
    }
};

// Single-family tests pick their row by index: 0 for 9x, 1 for NT 4 and 2 for NT 5. A new row
// belongs at the end.
const FamilyCase kFamilies[] = {
    {"9x", VER_PLATFORM_WIN32_WINDOWS, 4, 10},
    {"NT 4", VER_PLATFORM_WIN32_NT, 4, 0},
    {"NT 5", VER_PLATFORM_WIN32_NT, 5, 0},
};

// Wine keeps no default attribute in its printer records: it answers the 9x
// query for the default printer with nothing. Windows 9x answers it.
bool PlatformEnumeratesTheDefault() {
    // Without a buffer the call only reports how many bytes it would need. Nonzero means that at
    // least one record would come back.
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_DEFAULT, nullptr, 2, nullptr, 0, &needed, &returned);
    return needed != 0;
}

DWORD Attributes(const wchar_t* printerName) {
    HANDLE printer = nullptr;
    // The 0 returned here, or after a failed query, looks the same as a printer without
    // attributes, so callers have to name a printer that exists.
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return 0;
    BYTE buffer[8192];
    DWORD needed = 0, attributes = 0;
    if (GetPrinterW(printer, 2, buffer, sizeof(buffer), &needed))
        attributes = reinterpret_cast<PRINTER_INFO_2W*>(buffer)->Attributes;
    ClosePrinter(printer);
    return attributes;
}

TEST_F(DefaultPrinterFamilies, NineXSetsTheDefaultAttributeKeepingTheOthers) {
    Use(kFamilies[0]);
    DWORD before = Attributes(L"NivoPrinter");
    BOOL ok = FALSE;
    EXPECT_TRUE(DPSetDefaultPrinter(L"NivoPrinter", &ok));
    EXPECT_EQ(ok, TRUE);
    DWORD after = Attributes(L"NivoPrinter");
    EXPECT_TRUE(after & PRINTER_ATTRIBUTE_DEFAULT);
    // With the default bit masked out on both sides, the remaining bits must be equal. A setter
    // that wrote the default bit alone would fail here.
    EXPECT_EQ(after & ~static_cast<DWORD>(PRINTER_ATTRIBUTE_DEFAULT), before & ~static_cast<DWORD>(PRINTER_ATTRIBUTE_DEFAULT));
    wchar_t name[260];
    // The filler shows whether a failed query wrote to the buffer: the first character must still
    // be '#'.
    wmemset(name, L'#', 260);
    DWORD size = 260;
    // 7 is neither TRUE nor FALSE, so the comparison with the returned value holds only if the
    // function wrote its result here.
    ok = 7;
    BOOL got = DPGetDefaultPrinter(name, &size, &ok);
    EXPECT_EQ(ok, got);
    if (PlatformEnumeratesTheDefault()) {
        EXPECT_TRUE(got);
        EXPECT_STREQ(name, L"NivoPrinter");
    } else {
        EXPECT_FALSE(got) << "nothing enumerated: a failure";
        EXPECT_EQ(name[0], L'#') << "the buffer stays untouched";
    }
}

// The "device" entry of WIN.INI's "windows" section.
std::wstring DeviceEntry() {
    wchar_t text[300] = {};
    GetProfileStringW(L"windows", L"device", L"<none>", text, 300);
    return text;
}

// "name,driver,port" of a printer, from its own record.
std::wstring NameDriverPort(const wchar_t* printerName) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) return L"<no printer>";
    BYTE buffer[8192];
    DWORD needed = 0;
    std::wstring text = L"<no record>";
    if (GetPrinterW(printer, 2, buffer, sizeof(buffer), &needed)) {
        auto* record = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
        text = std::wstring(printerName) + L"," + record->pDriverName + L"," + record->pPortName;
    }
    ClosePrinter(printer);
    return text;
}

TEST_F(DefaultPrinterFamilies, SetThenGetRoundTrips) {
    for (const FamilyCase& c : kFamilies) {
        if (c.platform == VER_PLATFORM_WIN32_WINDOWS && !PlatformEnumeratesTheDefault()) continue;
        Use(c);
        SetDefault(kBedPrinter);
        BOOL ok = 7;
        EXPECT_TRUE(DPSetDefaultPrinter(L"NivoPrinter", &ok)) << c.name;
        EXPECT_EQ(ok, TRUE) << c.name;
        wchar_t name[260];
        wmemset(name, L'#', 260);
        DWORD size = 260;
        ok = 7;
        EXPECT_TRUE(DPGetDefaultPrinter(name, &size, &ok)) << c.name;
        EXPECT_EQ(ok, TRUE);
        EXPECT_STREQ(name, L"NivoPrinter") << c.name;
        EXPECT_EQ(size, 12u) << c.name;
        EXPECT_EQ(DefaultPrinter(), L"NivoPrinter") << c.name << ": the system agrees";
        if (c.platform == VER_PLATFORM_WIN32_NT && c.major < 5) {
            EXPECT_EQ(DeviceEntry(), NameDriverPort(L"NivoPrinter")) << c.name << ": name, driver and port in order";
        }
        ok = 7;
        EXPECT_FALSE(DPSetDefaultPrinter(nullptr, &ok)) << c.name;
        EXPECT_EQ(ok, FALSE);
    }
}

TEST_F(DefaultPrinterFamilies, ANameThatDoesNotFitLeavesTheBufferAndReportsTheSize) {
    SetDefault(L"NivoPrinter");
    for (const FamilyCase& c : kFamilies) {
        if (c.major >= 5) continue;  // the spooler's own query answers for itself
        if (c.platform == VER_PLATFORM_WIN32_WINDOWS && !PlatformEnumeratesTheDefault()) continue;
        Use(c);
        // 11 holds the name but not its terminator, 5 not even the name. Both must fail and report
        // the 12 characters needed.
        for (DWORD capacity : {11u, 5u}) {
            // The real buffer is larger than either stated capacity, and its filler shows that not
            // even a cut-off name is written.
            wchar_t name[16];
            wmemset(name, L'#', 16);
            DWORD size = capacity;
            BOOL ok = 7;
            EXPECT_FALSE(DPGetDefaultPrinter(name, &size, &ok)) << c.name << " " << capacity;
            EXPECT_EQ(ok, FALSE);
            EXPECT_EQ(size, 12u) << c.name;
            EXPECT_EQ(name[0], L'#') << c.name;
        }
    }
}

TEST_F(DefaultPrinterFamilies, NT4WithoutADeviceEntryAnswersTheDefaultText) {
    Use(kFamilies[1]);
    wchar_t saved[260] = {};
    GetProfileStringW(L"windows", L"device", L"", saved, 260);
    // A null value deletes the entry. The old text was saved first, because the entry names the
    // default printer of the account running the test.
    WriteProfileStringW(L"windows", L"device", nullptr);
    wchar_t name[260] = {};
    DWORD size = 260;
    BOOL ok = FALSE;
    EXPECT_TRUE(DPGetDefaultPrinter(name, &size, &ok));
    EXPECT_STREQ(name, L",,,");
    // Three commas and the terminator make 4, so the size follows the same rule as for a real
    // name.
    EXPECT_EQ(size, 4u);
    // The checks before this line are EXPECTs, which do not leave the test, so the entry is put
    // back even when one of them fails.
    WriteProfileStringW(L"windows", L"device", saved);
}

TEST_F(DefaultPrinterFamilies, NT5SetterFailureForAnUnknownPrinter) {
    Use(kFamilies[2]);
    BOOL ok = 7;
    EXPECT_FALSE(DPSetDefaultPrinter(L"No Such Printer", &ok));
    EXPECT_EQ(ok, FALSE);
    // Reporting FALSE is not enough: a failed set must also leave the previous default in place.
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
}

// The functions in a program of their own, to which the system reports the
// version of its row: Wine answers a program's version query by the program's
// name (HKCU\Software\Wine\AppDefaults\NAME.exe, Version). The method shows
// in what it leaves: the spooler's setter writes the printer's entry of the
// user's "Devices" key after its name ("winspool,Ne00:" on Windows) and its
// query finds nothing without a "device" entry, where the WIN.INI method
// writes the printer's own driver and port and answers its default text.
const wchar_t kProbeDefaults[] = L"Software\\Wine\\AppDefaults\\default_printer_probe.exe";

// The printer's value in the user's "Devices" key: "driver,port" as the
// spooler keeps it for WIN.INI.
std::wstring DevicesEntry(const wchar_t* printerName) {
    wchar_t text[300] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices", printerName,
                           RRF_RT_REG_SZ, nullptr, text, &size);
    return rc == ERROR_SUCCESS ? text : L"<missing>";
}

struct ReportedVersionCase {
    const char* name;
    const wchar_t* wineVersion;
    const char* seen;  // platform, major.minor as the program sees them
    bool spoolersPair;
};

// The probe's line: "platform major.minor result flag name".
std::string RunProbe(const std::wstring& dir, const std::wstring& arguments) {
    const std::wstring out = dir + L"probe.txt";
    DeleteFileW(out.c_str());
    std::wstring command = L"\"" + ProgramDir() + L"default_printer_probe.exe\" \"" + out + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return "<not started>";
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string line;
    if (FILE* f = _wfopen(out.c_str(), L"r")) {
        char text[600] = {};
        if (fgets(text, sizeof(text), f)) line = text;
        fclose(f);
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line.empty() ? "<no line>" : line;
}

TEST_F(Road, EachReportedVersionTakesItsFamilysMethod) {
    const ReportedVersionCase cases[] = {
        {"Windows 2000", L"win2k", "2 5.0", true},
        {"Windows XP", L"winxp", "2 5.1", true},
        {"Windows Server 2003", L"win2003", "2 5.2", true},
        {"Windows NT 4", L"nt40", "2 4.0", false},
    };
    for (const ReportedVersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kProbeDefaults, L"Version", REG_SZ, c.wineVersion,
                                  static_cast<DWORD>((wcslen(c.wineVersion) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        SetDefault(kBedPrinter);
        EXPECT_EQ(RunProbe(dir, L"set NivoPrinter"), std::string(c.seen) + " 1 1 ");
        EXPECT_EQ(DefaultPrinter(), L"NivoPrinter");
        if (c.spoolersPair) {
            EXPECT_EQ(DeviceEntry(), L"NivoPrinter," + DevicesEntry(L"NivoPrinter"));
            EXPECT_NE(DeviceEntry(), NameDriverPort(L"NivoPrinter"));
        } else {
            EXPECT_EQ(DeviceEntry(), NameDriverPort(L"NivoPrinter"));
        }
        WriteProfileStringW(L"windows", L"device", nullptr);
        EXPECT_EQ(RunProbe(dir, L"get"), std::string(c.seen) + (c.spoolersPair ? " 0 0 " : " 1 1 ,,,"));
        SetDefault(kBedPrinter);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kProbeDefaults);
}

TEST_F(Road, AWholeShellRouteJobWritesItsLinesInOrder) {
    DriverScript driver(3, L"2");
    std::wstring doc = MakeDocument(dir, L"report.nvt");
    LONG id = TakeJob(doc, 2);
    engine->DoConvert();
    // The order matters as much as the lines. The wait for the print lock comes before the first
    // DPSetDefaultPrinter, and StopPrintJob before the second, so the default is moved only under
    // the lock and goes back once printing is over.
    const std::vector<std::wstring> expected = {
        L"Notify to UI!\n",
        L"Start AutoStartService!\n",
        L"Over AutoStartService!\n",
        L"EnumJobs!\n",
        L"WaitForMultipleObjects g_hPrintEvent!\n",
        L"DPSetDefaultPrinter!\n",
        L"Start Convert!\n",
        L"ShellExecute print 1,file = " + doc + L".\n",
        L"ShellExecute print 2.\n",
        L"StopPrintJob!\n",
        L"DPSetDefaultPrinter!\n",
        L"Notify to UI!\n",
        L"Finished !\n",
    };
    std::vector<std::wstring> lines = RoadLines();
    // The spooler start may report why it could not start the service; the
    // road goes on whatever it says.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::wstring& l) { return l.find(L"Spooler failed") != std::wstring::npos; }),
                lines.end());
    EXPECT_EQ(lines, expected);
    LONG s = 0, p = 0, n = 0;
    State(id, &s, &p, &n);
    // State 1 with progress 100 marks the completed job. The cancel tests below end in -1 or 3
    // with progress 50 instead.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(p, 100);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(driver.JournalHas(L"default NivoPrinter")) << "the job printed on NivoPrinter";
    EXPECT_TRUE(driver.JournalHas(L"check ok"));
    EXPECT_EQ(DefaultPrinter(), kBedPrinter) << "the previous default came back";
    // A wait of 0 ms only asks whether the lock is free. Success also takes it, so the question
    // can be put just once.
    EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << "the print lock was released";
    EXPECT_EQ(engine->bHoldsPrintEvent, 0);
    EXPECT_FALSE(engine->printSet.IsOpen());
    // The names are the tick 73 followed by the page number. The size limit rules out files that
    // were created but hold no picture.
    for (int page = 1; page <= 3; ++page)
        EXPECT_GT(FileSize(dir + L"73" + std::to_wstring(page) + L".jpg"), 100u) << page;
}

DWORD WINAPI CancelSoon(LPVOID event) {
    // The delay gives the test thread time to get into the wait that is to be cancelled. An event
    // set at once could end the road earlier.
    Sleep(300);
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

TEST_F(Road, CancelDuringTheQueueWaitFailsWithoutTakingThePrintLock) {
    UseFakeSpooler();
    UseFakeClock();
    g_seam.spooler.jobIds = {77};  // someone else's job never leaves the queue
    g_seam.cancelAfterWaits = 2;   // the cancel comes during the second 2-second poll
    LONG id = TakeJob(MakeDocument(dir, L"q.nvt"), 0);
    engine->DoConvert();
    LONG s = 0, p = 0, n = 0;
    State(id, &s, &p, &n);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(p, 50);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(g_seam.waits, 2) << "the road ended at the wait that saw the cancel";
    EXPECT_EQ(g_seam.spooler.enumCalls, 2);
    EXPECT_TRUE(g_seam.spooler.deleted.empty()) << "the lock was never held, so nothing is deleted";
    EXPECT_FALSE(log.Contains(L"Start Convert!\n"));
    EXPECT_EQ(Lines().back(), L"Finished !\n");
    EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
}

// Runs the road on a second thread so that the test can watch its log and cancel it at a chosen
// point. The pointer is not owned, so the test waits for the thread before the engine goes away.
DWORD WINAPI RunRoad(LPVOID p) {
    static_cast<CDocToPic*>(p)->DoConvert();
    return 0;
}

TEST_F(Road, CancelDuringThePrintLockWaitLeavesTheDefaultPrinterAlone) {
    ASSERT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0);  // another job holds the printer
    LONG id = TakeJob(MakeDocument(dir, L"l.nvt"), 0);
    HANDLE worker = CreateThread(nullptr, 0, RunRoad, engine.get(), 0, nullptr);
    ASSERT_TRUE(log.WaitFor(L"WaitForMultipleObjects g_hPrintEvent!\n", 20000));
    Sleep(200);
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT) << "the road waits for the lock";
    SetEvent(engine->hCancel.get());
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    LONG s = 0;
    State(id, &s, nullptr, nullptr);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
    EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_TIMEOUT) << "the road never took the lock";
    EXPECT_EQ(Lines().back(), L"Finished !\n");
}

TEST_F(Road, CancelDuringTheCompletionWaitLeavesTheStateAndCleansUp) {
    DriverScript driver(1, L"none");
    LONG id = TakeJob(MakeDocument(dir, L"c.nvt"), 0);
    HANDLE worker = CreateThread(nullptr, 0, RunRoad, engine.get(), 0, nullptr);
    ASSERT_TRUE(driver.WaitJournal(L"report 1 none", 20000));
    ASSERT_TRUE(log.WaitFor(L"ShellExecute print 2.\n", 5000));
    SetEvent(engine->hCancel.get());
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    LONG s = 0, p = 0, n = 0;
    State(id, &s, &p, &n);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(p, 50);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(log.Contains(L"StopPrintJob!\n"));
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kMachineSet, L"CheckCode"), L"") << "the key was closed";
    EXPECT_EQ(DefaultPrinter(), kBedPrinter) << "the document was handed over, so the default comes back";
    EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0);
}

// The Spooler service's start type and state, saved and put back, so that a
// failed assertion leaves the bed as it was.
struct SpoolerConfig {
    DWORD startType = SERVICE_DEMAND_START;
    bool wasRunning = false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, L"Spooler", SERVICE_ALL_ACCESS) : nullptr;
    SpoolerConfig() {
        startType = StartType();
        wasRunning = State() == SERVICE_RUNNING;
    }
    ~SpoolerConfig() {
        SetStartType(startType);
        if (wasRunning && State() != SERVICE_RUNNING && State() != SERVICE_START_PENDING)
            StartServiceW(service, 0, nullptr);
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
    }
    DWORD StartType() {
        BYTE buffer[8192];
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
        return QueryServiceConfigW(service, config, sizeof(buffer), &needed) ? config->dwStartType : 0xFFFF;
    }
    bool SetStartType(DWORD type) {
        return ChangeServiceConfigW(service, SERVICE_NO_CHANGE, type, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr) != FALSE;
    }
    DWORD State() {
        SERVICE_STATUS status = {};
        QueryServiceStatus(service, &status);
        return status.dwCurrentState;
    }
    void Stop() {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 50 && State() != SERVICE_STOPPED; ++i) Sleep(100);
    }
};

// Windows will not start a disabled service, so AutoStartService has to change the start type
// before it starts the spooler.
TEST_F(Road, ADisabledSpoolerBecomesAutomaticAndIsStarted) {
    SpoolerConfig spooler;
    ASSERT_TRUE(spooler.service);
    spooler.Stop();
    ASSERT_TRUE(spooler.SetStartType(SERVICE_DISABLED));
    EXPECT_TRUE(engine->AutoStartService(L"Spooler"));
    EXPECT_EQ(spooler.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
    DWORD state = spooler.State();
    // Starting takes time, so a service that is still on its way up is accepted too.
    EXPECT_TRUE(state == SERVICE_RUNNING || state == SERVICE_START_PENDING) << state;
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Road, ARunningManualSpoolerBecomesAutomaticWithoutAStart) {
    SpoolerConfig spooler;
    // This first call only gets the spooler running. The type is then set back to manual, and that
    // is what the second call has to change.
    engine->AutoStartService(L"Spooler");
    for (int i = 0; i < 50 && spooler.State() != SERVICE_RUNNING; ++i) Sleep(100);
    ASSERT_EQ(spooler.State(), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(spooler.SetStartType(SERVICE_DEMAND_START));
    EXPECT_TRUE(engine->AutoStartService(L"Spooler"));
    EXPECT_EQ(spooler.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Road, AnUnknownServiceIsLoggedAndFails) {
    // Clearing the error first means that the 1060 in the log, the system's code for a service
    // that does not exist, was set by the call itself.
    SetLastError(0);
    EXPECT_FALSE(engine->AutoStartService(L"NoSuchService"));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], L"OpenService NoSuchService failed,error = 1060.\n");
    // The log is emptied so that RestartService's line is compared alone and not together with the
    // one above.
    log.Clear();
    EXPECT_FALSE(engine->RestartService(L"NoSuchService"));
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"OpenService NoSuchService failed,error = 1060.\n"});
}

// A registry value and whether the installer should run from it. `runs` is checked twice: against
// the return value and against the journal.
struct InstallerCase {
    const char* name;
    DWORD type;
    std::wstring value;  // REG_MULTI_SZ: strings joined by \0
    bool runs;
};

TEST_F(Road, TheInstallerRunsFromItsRegisteredPath) {
    InstallerPathGuard guard;
    std::wstring journal = dir + L"install.journal";
    std::wstring command = L"\"" + ProgramDir() + L"nivo_install.exe\" --journal \"" + journal + L"\"";
    // Trailing spaces bring the command to the exact length without changing its meaning. The
    // command itself must not exceed 259 characters, because the unsigned subtraction would wrap
    // round.
    std::wstring padded259 = command + std::wstring(259 - command.size(), L' ');
    std::wstring padded260 = padded259 + L" ";
    // The zero characters are added one by one because a literal would end at the first. With the
    // terminator added when the value is stored, the list ends in two zeros, as REG_MULTI_SZ
    // requires.
    std::wstring multi = command + std::wstring(1, L'\0') + L"second" + std::wstring(1, L'\0');
    const InstallerCase cases[] = {
        {"text with arguments", REG_SZ, command, true},
        {"expandable text, taken as it is", REG_EXPAND_SZ, command, true},
        {"first string of a list", REG_MULTI_SZ, multi, true},
        {"259 characters", REG_SZ, padded259, true},
        {"260 characters is no path", REG_SZ, padded260, false},
        {"a number is no path", REG_DWORD, L"ab", false},
        {"empty text", REG_SZ, L"", false},
    };
    for (const InstallerCase& c : cases) {
        // Without this, the journal of an earlier row would make a row that must not run look as
        // if it had.
        DeleteFileW(journal.c_str());
        guard.SetRaw(c.type, c.value.c_str(), static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t)));
        EXPECT_EQ(engine->InstallPrinter(), c.runs) << c.name;
        // The journal is written by the installer, so it shows that the program really ran and
        // received its arguments.
        EXPECT_EQ(FileSize(journal) > 0, c.runs) << c.name;
    }
    guard.Remove();
    EXPECT_FALSE(engine->InstallPrinter()) << "no value";
    EXPECT_TRUE(Lines().empty()) << "nothing is logged";
}

TEST_F(Road, ACancelEndsTheWaitForTheInstaller) {
    InstallerPathGuard guard;
    std::wstring journal = dir + L"slow.journal";
    guard.Set(L"\"" + ProgramDir() + L"nivo_install.exe\" --sleep 4000 --journal \"" + journal + L"\"");
    HANDLE canceller = CreateThread(nullptr, 0, CancelSoon, engine->hCancel.get(), 0, nullptr);
    DWORD start = GetTickCount();
    EXPECT_FALSE(engine->InstallPrinter());
    EXPECT_LT(GetTickCount() - start, 3000u);
    WaitForSingleObject(canceller, INFINITE);
    CloseHandle(canceller);
    EXPECT_EQ(FileSize(journal), 0u) << "the installer goes on by itself";
    for (int i = 0; i < 100 && FileSize(journal) == 0; ++i) Sleep(100);
    EXPECT_GT(FileSize(journal), 0u);
}

// Cancelling the running job removes the print job it left in the printer's
// queue, found through the job's PrintSet key, and drops its record.
TEST_F(Road, CancelOfTheRunningJobSetsCancelAndRemovesItsPrintJob) {
    UseFakeSpooler();
    LONG id = TakeJob(dir + L"c.nvt", 0);
    ASSERT_TRUE(engine->PreparePrint());
    engine->bHoldsPrintEvent = 1;
    g_seam.spooler.jobIds = {11, 12};
    engine->CancelJob(id + 1);
    EXPECT_EQ(WaitForSingleObject(engine->hCancel.get(), 0), WAIT_TIMEOUT) << "another id cancels nothing";
    engine->CancelJob(id);
    EXPECT_EQ(WaitForSingleObject(engine->hCancel.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(g_seam.spooler.deleted, std::vector<DWORD>{11});
    EXPECT_FALSE(engine->jobStates.GetPicture(id).has_value());
    // Once the job's key is closed, a cancel finds no job of this process.
    engine->printSet.Close();
    g_seam.spooler.deleted.clear();
    engine->nCurrentJobId = id + 2;
    engine->CancelJob(id + 2);
    EXPECT_TRUE(g_seam.spooler.deleted.empty());
    engine->bHoldsPrintEvent = 0;
    engine->nCurrentJobId = 0;
}

// A stop that lands while the worker wakes, before it takes the next job, is
// never lost: the worker leaves without starting the job.
TEST_F(Road, AStopWhileTheWorkerWakesIsNeverLost) {
    UseFakeSpooler();
    DriverScript driver(1, L"none");
    g_seam.threads = SeamState::RealThreads;
    g_seam.wokePauseMs = 500;
    LONG id = Request(MakeDocument(dir, L"wake.nvt"));
    ASSERT_EQ(WaitForSingleObject(g_seam.woke, 10000), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    engine->StopThreads();
    EXPECT_LT(GetTickCount() - start, 3000u) << "the worker left by itself";
    EXPECT_TRUE(log.Contains(L"CDocToPic::ThreadProc Over !\n"));
    EXPECT_FALSE(log.Contains(L"Notify to UI!\n")) << "the queued job never started";
    EXPECT_EQ(StatusOf(id), 2);
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
}

struct StallCase {
    const char* name;
    RoadCall call;
    int nth;  // of the worker's calls of that kind
};

// Whatever spooler call the worker is caught in, a StopConvert of its job
// returns at once, CanUnloadNow returns in time when the worker's 5 seconds
// are over, and nothing is left held: the next job runs.
TEST_F(Road, AWorkerStalledInASpoolerCallIsEndedAndLeavesNothingHeld) {
    UseFakeSpooler();
    DriverScript driver(1, L"2");
    g_seam.threads = SeamState::RealThreads;
    const StallCase cases[] = {
        {"opening the printer", OpenPrinterCall, 1},
        {"the queue wait's EnumJobs", EnumJobsCall, 1},
        {"the print-job removal's EnumJobs", EnumJobsCall, 2},
        {"the print-job removal's SetJob", SetJobCall, 1},
        {"closing the printer", ClosePrinterCall, 1},
    };
    for (const StallCase& c : cases) {
        SetDefault(kBedPrinter);
        g_seam.spooler = FakeSpooler();
        g_seam.spooler.jobIds = {77};       // the job's own print job, once it has printed
        g_seam.spooler.emptyForCalls = 1;   // the queue wait finds the printer free
        ResetEvent(g_seam.misstep.reached);
        g_seam.misstep.call = c.call;
        g_seam.misstep.nth = c.nth;
        g_seam.misstep.kind = Misstep::Stall;
        g_seam.misstep.stallMs = 8000;
        g_seam.misstep.seen = 0;
        LONG stalled = Request(MakeDocument(dir, L"stalled.nvt"));
        ASSERT_EQ(WaitForSingleObject(g_seam.misstep.reached, 30000), WAIT_OBJECT_0) << c.name;
        DWORD cancelStart = GetTickCount();
        engine->CancelJob(stalled);
        EXPECT_LT(GetTickCount() - cancelStart, 1000u) << c.name << ": StopConvert of the running job";
        DWORD start = GetTickCount();
        engine->StopThreads();
        engine->ClearAll();
        EXPECT_LT(GetTickCount() - start, 5800u) << c.name;
        g_seam.misstep.call = NoCall;
        EXPECT_EQ(engine->bHoldsPrintEvent, 0) << c.name;
        LONG next = Request(MakeDocument(dir, L"next.nvt"));
        EXPECT_EQ(WaitEnd(next, 30000), 1) << c.name << ": the next job ran";
        engine->StopThreads();
        engine->ClearAll();
        log.Clear();
    }
}

struct ThrowCase {
    const char* name;
    RoadCall call;
    Misstep::Kind kind;
};

size_t NotificationsOf(const std::vector<testhost::CallbackCall>& calls, LONG id) {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [id](const testhost::CallbackCall& c) { return c.jobId == id; }));
}

// An exception out of a job ends that job failed, with its clean-up and its
// last notification, and the worker goes on with the next job.
TEST_F(Road, AJobThatThrowsEndsFailedAndTheWorkerGoesOn) {
    UseFakeSpooler();
    DriverScript driver(1, L"2");
    g_seam.threads = SeamState::RealThreads;
    const ThrowCase cases[] = {
        {"out of memory before the print lock", EnumJobsCall, Misstep::ThrowBadAlloc},
        {"a driver's exception once the document is handed over", TimedWaitCall, Misstep::ThrowOther},
    };
    const ConvertNotify notify = {5, (DWORD)(ULONG_PTR)&testhost::RecordingNotifyProc, 1, 0};
    for (const ThrowCase& c : cases) {
        SetDefault(kBedPrinter);
        log.Clear();
        testhost::TakeCallbackCalls();
        g_seam.misstep.call = c.call;
        g_seam.misstep.nth = 1;
        g_seam.misstep.kind = c.kind;
        g_seam.misstep.seen = 0;
        LONG bad = Request(MakeDocument(dir, L"throws.nvt"), notify);
        LONG next = Request(MakeDocument(dir, L"next.nvt"), notify);
        ASSERT_EQ(WaitEnd(next, 20000), 1) << c.name << ": the next job ran";
        EXPECT_EQ(StatusOf(bad), -1) << c.name;
        EXPECT_GE(NotificationsOf(testhost::TakeCallbackCalls(), bad), 2u) << c.name << ": started and ended";
        // The next job's state turns done before its clean-up ends with the
        // road's last line: the checks below are of that clean-up.
        EXPECT_TRUE(WaitCount(L"Finished !\n", 2, 10000)) << c.name;
        EXPECT_EQ(Count(L"Finished !\n"), 2) << c.name;
        EXPECT_EQ(Count(L"StopPrintJob!\n"), 2) << c.name;
        EXPECT_EQ(engine->bHoldsPrintEvent, 0) << c.name;
        EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << c.name;
        SetEvent(g_hPrintEvent);
        EXPECT_FALSE(engine->printSet.IsOpen()) << c.name;
        EXPECT_EQ(DefaultPrinter(), kBedPrinter) << c.name;
        engine->StopThreads();
        engine->ClearAll();
    }
}

// Whether the job's state is final (done or failed).
bool IsFinal(LONG jobId) {
    LONG status = 0;
    g_seam.engine->jobStates.Get(jobId, &status, nullptr, nullptr, nullptr);
    return status == 1 || status == -1;
}

struct CancelRaceCase {
    const char* name;
    HostPause::Point pause;
    bool nextRunsDuringThePause;
};

struct CancelArg {
    CDocToPic* engine;
    LONG job;
};

DWORD WINAPI CancelFromHost(LPVOID p) {
    auto* arg = static_cast<CancelArg*>(p);
    g_seam.hostPause.thread = GetCurrentThreadId();
    arg->engine->CancelJob(arg->job);
    return 0;
}

// StopConvert of the running job deletes that job's print job and never the
// one the next job has spooled, however far the worker has gone on while the
// host thread is between the cancel and the removal, or inside the removal.
TEST_F(Road, ACancelDeletesOnlyTheCancelledJobsPrintJob) {
    UseFakeSpooler();
    DriverScript driver(1, L"none");  // the jobs run until they are stopped
    g_seam.threads = SeamState::RealThreads;
    const CancelRaceCase cases[] = {
        {"the job ends and the next one spools before the removal", HostPause::AfterTheCancel, true},
        {"the job ends while the removal runs", HostPause::InEnumJobs, false},
    };
    for (const CancelRaceCase& c : cases) {
        SetDefault(kBedPrinter);
        log.Clear();
        g_seam.spooler = FakeSpooler();
        g_seam.spooler.spoolEachJob = true;
        ResetEvent(g_seam.hostPause.reached);
        ResetEvent(g_seam.hostPause.resume);
        g_seam.hostPause.point = c.pause;
        g_seam.hostPause.holdWorkerWaits = c.pause == HostPause::InEnumJobs;
        LONG cancelled = Request(MakeDocument(dir, L"cancelled.nvt"));
        LONG next = Request(MakeDocument(dir, L"next.nvt"));
        ASSERT_TRUE(WaitSpooled(1, 30000)) << c.name << ": the first job reached its completion wait";
        CancelArg arg = {engine.get(), cancelled};
        HANDLE host = CreateThread(nullptr, 0, CancelFromHost, &arg, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(g_seam.hostPause.reached, 10000), WAIT_OBJECT_0) << c.name;
        ASSERT_TRUE(WaitCount(L"Finished !\n", 1, 10000)) << c.name << ": the cancelled job ended";
        if (c.nextRunsDuringThePause) {
            ASSERT_TRUE(WaitSpooled(2, 30000)) << c.name << ": the next job spooled";
        } else {
            Sleep(1000);
            EXPECT_EQ(StatusOf(next), 2) << c.name << ": the next job waits until the removal is done";
        }
        SetEvent(g_seam.hostPause.resume);
        EXPECT_EQ(WaitForSingleObject(host, 10000), WAIT_OBJECT_0) << c.name;
        CloseHandle(host);
        EXPECT_TRUE(WaitSpooled(2, 30000)) << c.name << ": the next job ran";
        FakeSpooler spooler = Spooler();
        EXPECT_EQ(spooler.deleted, std::vector<DWORD>{SpooledId(cancelled)}) << c.name;
        EXPECT_EQ(spooler.jobIds, std::vector<DWORD>{SpooledId(next)}) << c.name << ": the next job's print job";
        EXPECT_EQ(StatusOf(next), 3) << c.name;
        g_seam.hostPause.holdWorkerWaits = false;
        engine->StopThreads();
        engine->ClearAll();
    }
}

// The host's log, forwarding every line to the test's log, that throws once
// on the line of a job's last notification when armed.
class ThrowingLog : public testhost::RecordingLog {
public:
    explicit ThrowingLog(testhost::RecordingLog* inner) : m_inner(inner) {}
    HRESULT Log(LPCWSTR format, ...) override {
        va_list args;
        va_start(args, format);
        std::wstring line = testhost::FormatLine(format, args);
        va_end(args);
        if (line == L"Notify to UI!\n" && IsFinal(g_seam.engine->currentJob.nJobId) &&
            InterlockedExchange(&armed, 0)) {
            InterlockedIncrement(&throws);
            throw std::runtime_error("the host's log let this through");
        }
        return m_inner->Log(L"%s", line.c_str());
    }
    LONG armed = 0;
    LONG throws = 0;

private:
    testhost::RecordingLog* m_inner;
};

LONG g_notifyThrows = 0;

// A kind-5 target that throws on the job's last notification.
LRESULT CALLBACK ThrowOnTheLastNotification(UINT message, LONG jobId, LONG zero1, LONG zero2, LONG context) {
    testhost::RecordingNotifyProc(message, jobId, zero1, zero2, context);
    if (IsFinal(jobId)) {
        InterlockedIncrement(&g_notifyThrows);
        throw std::runtime_error("the host's handler let this through");
    }
    return 0;
}

struct LastNotifyCase {
    const char* name;
    bool logThrows;  // else the notification function throws
};

// The job's last notification throws, in the host's function or its log,
// after the job has taken the print lock: the lock is given back all the
// same, and a later job gets it.
TEST_F(Road, AJobWhoseLastNotificationThrowsGivesBackThePrintLock) {
    UseFakeSpooler();
    DriverScript driver(1, L"2");
    g_seam.threads = SeamState::RealThreads;
    const LastNotifyCase cases[] = {{"the host's notification function throws", false},
                                    {"the host's log throws", true}};
    const ConvertNotify recording = {5, (DWORD)(ULONG_PTR)&testhost::RecordingNotifyProc, 1, 0};
    const ConvertNotify throwing = {5, (DWORD)(ULONG_PTR)&ThrowOnTheLastNotification, 1, 0};
    for (const LastNotifyCase& c : cases) {
        SetDefault(kBedPrinter);
        log.Clear();
        g_notifyThrows = 0;
        ThrowingLog throwingLog(&log);
        throwingLog.armed = c.logThrows ? 1 : 0;
        g_pFrameLog = &throwingLog;
        LONG bad = Request(MakeDocument(dir, L"last.nvt"), c.logThrows ? recording : throwing);
        LONG next = Request(MakeDocument(dir, L"next.nvt"), recording);
        EXPECT_EQ(WaitEnd(next, 30000), 1) << c.name << ": a later job got the print lock";
        EXPECT_NE(StatusOf(bad), 3) << c.name;
        EXPECT_EQ(c.logThrows ? throwingLog.throws : g_notifyThrows, 1) << c.name;
        // The next job's state turns done before its clean-up ends.
        EXPECT_TRUE(WaitCount(L"Finished !\n", 1, 10000)) << c.name;
        EXPECT_EQ(engine->bHoldsPrintEvent, 0) << c.name;
        EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << c.name << ": the print lock is free";
        SetEvent(g_hPrintEvent);
        EXPECT_FALSE(engine->printSet.IsOpen()) << c.name;
        engine->StopThreads();
        engine->ClearAll();
        g_pFrameLog = &log;
    }
}

volatile HANDLE g_stopThread = nullptr;
DWORD g_stopMs = 0;

// The host's CanUnloadNow on a thread of its own, once the worker is past
// the job's end.
DWORD WINAPI StopFromHost(LPVOID engine) {
    WaitForSingleObject(g_seam.jobEnd, 10000);
    DWORD start = GetTickCount();
    static_cast<CDocToPic*>(engine)->StopThreads();
    g_stopMs = GetTickCount() - start;
    return 0;
}

// A kind-5 target that stops the engine from another thread when it hears
// of the job's end.
LRESULT CALLBACK StopOnTheLastNotification(UINT message, LONG jobId, LONG zero1, LONG zero2, LONG context) {
    testhost::RecordingNotifyProc(message, jobId, zero1, zero2, context);
    if (IsFinal(jobId) && !g_stopThread) {
        // A job that starts after this never ends by itself.
        SetEnvironmentVariableW(L"NIVO_DRIVER_STATUS", L"none");
        g_stopThread = CreateThread(nullptr, 0, StopFromHost, g_seam.engine, 0, nullptr);
    }
    return 0;
}

// The host stops the engine when it hears that a job has ended, with another
// job queued; the stop lands once the worker is past that job's end. The
// queued job never starts, and nothing is left for the host's unload: the
// worker leaves by itself, the default printer is the saved one and no print
// job is left in the queue.
TEST_F(Road, AStopAfterAJobsEndKeepsTheQueuedJobFromStarting) {
    UseFakeSpooler();
    DriverScript driver(1, L"2");
    g_seam.threads = SeamState::RealThreads;
    g_seam.spooler.spoolEachJob = true;
    g_seam.holdAtJobEnd = true;
    g_stopThread = nullptr;
    g_stopMs = 0;
    testhost::TakeCallbackCalls();
    const ConvertNotify stopping = {5, (DWORD)(ULONG_PTR)&StopOnTheLastNotification, 1, 0};
    const ConvertNotify recording = {5, (DWORD)(ULONG_PTR)&testhost::RecordingNotifyProc, 1, 0};
    LONG ended = Request(MakeDocument(dir, L"ended.nvt"), stopping);
    LONG queued = Request(MakeDocument(dir, L"queued.nvt"), recording);
    ASSERT_EQ(WaitEnd(ended, 30000), 1);
    for (int i = 0; i < 200 && !g_stopThread; ++i) Sleep(50);
    ASSERT_NE(g_stopThread, nullptr) << "the host heard of the job's end";
    EXPECT_EQ(WaitForSingleObject(g_stopThread, 15000), WAIT_OBJECT_0);
    CloseHandle(g_stopThread);
    EXPECT_LT(g_stopMs, 3000u) << "the worker left by itself";
    EXPECT_TRUE(log.Contains(L"CDocToPic::ThreadProc Over !\n"));
    EXPECT_EQ(StatusOf(queued), 2) << "the queued job never started";
    EXPECT_EQ(NotificationsOf(testhost::TakeCallbackCalls(), queued), 0u);
    EXPECT_EQ(DefaultPrinter(), kBedPrinter);
    FakeSpooler spooler = Spooler();
    EXPECT_TRUE(spooler.jobIds.empty()) << "a print job is left: " << spooler.jobIds.front();
    EXPECT_EQ(spooler.deleted, std::vector<DWORD>{SpooledId(ended)});
    EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << "the print lock is free";
    SetEvent(g_hPrintEvent);
}

// Lines to compare; a line of the expected list that ends in '*' stands for
// every line that begins with the text before it (an error code follows).
void ExpectLines(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected,
                 const char* name) {
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        const std::wstring& e = expected[i];
        if (!e.empty() && e.back() == L'*')
            same = actual[i].compare(0, e.size() - 1, e, 0, e.size() - 1) == 0;
        else
            same = actual[i] == e;
    }
    if (!same) {
        std::wstring text;
        for (const std::wstring& l : actual) text += L"  " + l;
        ADD_FAILURE() << name << ": the road wrote\n" << Narrow(text);
    }
}

struct PathCase {
    const char* name;
    const wchar_t* document;
    bool nivoAlreadyDefault;
    bool noDefault;
    int setFailures;
    bool installer;
    bool dropRecord;  // the host removed the job's record: no picture name for the key
    LONG status;      // 0: no record to read
    std::vector<std::wstring> defaultsSet;
    std::wstring defaultAfter;
    std::vector<std::wstring> middle;  // the lines between the print-lock wait and the clean-up
    bool cancelOnceNivoIsDefault = false;  // the host cancels the job right after NivoPrinter became the default
};

TEST_F(Road, EachWayTheRoadEndsWritesItsLinesAndLeavesTheDefaultPrinterAsItShould) {
    InstallerPathGuard installerPath;
    const std::wstring nivo = L"NivoPrinter", bed = kBedPrinter;
    const std::wstring setLine = L"DPSetDefaultPrinter!\n";
    const std::wstring setFailed = L"DPSetDefaultPrinter failed,try to reinstall printer,error = 1801.\n";
    std::wstring doc = MakeDocument(dir, L"path.nvt");
    std::wstring odd = MakeDocument(dir, L"path.zzq");
    std::wstring page = MakeDocument(dir, L"path.htm");
    const std::vector<std::wstring> printed = {L"Start Convert!\n", L"ShellExecute print 1,file = " + doc + L".\n",
                                               L"ShellExecute print 2.\n"};
    auto join = [](std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const PathCase cases[] = {
        {"NivoPrinter is the default already", L"path.nvt", true, false, 0, false, false, 1, {}, nivo, printed},
        {"no default printer found", L"path.nvt", false, true, 0, false, false, 1, {nivo}, nivo,
         join({setLine}, printed)},
        {"setting fails and there is no installer", L"path.nvt", false, false, 1, false, false, -1, {nivo}, bed,
         {setLine, setFailed, L"InstallPrinter failed,error = *"}},
        {"setting fails, the installer runs, the second attempt succeeds", L"path.nvt", false, false, 1, true, false,
         1, {nivo, nivo, bed}, bed, join({setLine, setFailed}, printed)},
        {"both attempts fail", L"path.nvt", false, false, 2, true, false, -1, {nivo, nivo}, bed,
         {setLine, setFailed, L"Second DPSetDefaultPrinter failed,error = 1801.\n"}},
        // A job that made NivoPrinter the default gives the saved default
        // back however it ends, handed over or not.
        {"the PrintSet key cannot be prepared", L"path.nvt", false, false, 0, false, true, 0, {nivo, bed}, bed,
         {setLine, L"Pathinfo\xFF1A", L"Prepare print failed,error = *"}},
        {"the shell cannot print the file", L"path.zzq", false, false, 0, false, false, -1, {nivo, bed}, bed,
         {setLine, L"Start Convert!\n", L"ShellExecute print 1,file = " + odd + L".\n",
          L"ShellExecute error,ret = *"}},
        {"a cancel once NivoPrinter is the default", L"path.nvt", false, false, 0, false, false, -1, {nivo, bed},
         bed, {setLine, L"Start Convert!\n"}, true},
        // No HTML thread runs here, so the page's path cannot be posted: the
        // shell's "print" verb is asked instead of waiting for a driver that
        // nobody calls.
        {"an HTML page whose path cannot be posted", L"path.htm", false, false, 0, false, false, -1, {nivo, bed},
         bed,
         {setLine, L"Start Convert!\n", L"ShellExecute print 1,file = " + page + L".\n",
          L"ShellExecute error,ret = *"}},
    };
    const std::wstring journal = dir + L"install.journal";
    for (const PathCase& c : cases) {
        DriverScript driver(1, L"2");
        SetDefault(c.nivoAlreadyDefault ? L"NivoPrinter" : kBedPrinter);
        if (c.installer)
            installerPath.Set(L"\"" + ProgramDir() + L"nivo_install.exe\" --journal \"" + journal + L"\"");
        else
            installerPath.Remove();
        g_seam.noDefaultPrinter = c.noDefault;
        g_seam.setDefaultFailures = c.setFailures;
        g_seam.setDefaultError = ERROR_INVALID_PRINTER_NAME;
        g_seam.defaultsSet.clear();
        g_seam.cancelOnceNivoIsDefault = c.cancelOnceNivoIsDefault;
        log.Clear();
        LONG id = TakeJob(dir + c.document, 0);
        if (c.dropRecord) engine->jobStates.Remove(id);
        engine->DoConvert();
        std::vector<std::wstring> expected = {L"Notify to UI!\n", L"Start AutoStartService!\n",
                                              L"Over AutoStartService!\n", L"EnumJobs!\n",
                                              L"WaitForMultipleObjects g_hPrintEvent!\n"};
        expected = join(expected, c.middle);
        expected = join(expected, {L"StopPrintJob!\n", setLine, L"Notify to UI!\n", L"Finished !\n"});
        ExpectLines(RoadLines(), expected, c.name);
        if (c.status != 0) {
            EXPECT_EQ(StatusOf(id), c.status) << c.name;
        }
        EXPECT_EQ(g_seam.defaultsSet, c.defaultsSet) << c.name;
        EXPECT_EQ(DefaultPrinter(), c.defaultAfter) << c.name;
        EXPECT_EQ(WaitForSingleObject(g_hPrintEvent, 0), WAIT_OBJECT_0) << c.name << ": the print lock is free";
        SetEvent(g_hPrintEvent);
        EXPECT_FALSE(engine->printSet.IsOpen()) << c.name;
        engine->jobStates.Remove(id);
        ResetEvent(engine->hCancel.get());
    }
    g_seam.cancelOnceNivoIsDefault = false;
    g_seam.noDefaultPrinter = false;
    g_seam.setDefaultFailures = 0;
}

// The extension is compared in lower case on the road itself: Report.DOCX
// is printed by Word and deck.PPTX exported by PowerPoint.
TEST_F(Road, UpperCaseExtensionsTakeTheirOfficeRoutes) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        standintest::StandinControl word(L"Word");
        DriverScript driver(1, L"2");
        std::wstring doc = MakeDocument(dir, L"Report.DOCX");
        LONG id = TakeJob(doc, 0);
        engine->DoConvert();
        std::vector<std::wstring> calls = word.Calls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [](const std::wstring& l) { return l.compare(0, 15, L"Documents.Open ") == 0; }))
            << "Word opened the document";
        EXPECT_FALSE(log.Contains(L"ShellExecute print 1,file = " + doc + L".\n"));
        EXPECT_EQ(StatusOf(id), 1);
    }
    {
        standintest::StandinControl ppt(L"PowerPoint");
        ppt.Set(L"Slides", 2);
        log.Clear();
        LONG id = TakeJob(MakeDocument(dir, L"deck.PPTX"), 2);
        engine->DoConvert();
        EXPECT_TRUE(log.Contains(L"ConvertPPTFile,Start.\n"));
        EXPECT_FALSE(log.Contains(L"Start AutoStartService!\n")) << "the printer was not used";
        LONG s = 0, p = 0, n = 0;
        State(id, &s, &p, &n);
        EXPECT_EQ(s, 1);
        EXPECT_EQ(n, 2);
    }
    CoUninitialize();
}

// The "RunAs" fallback is not tested here: for a file it cannot start, the
// shell reports the failure in a message box, which nobody dismisses on the
// headless bed.

}  // namespace

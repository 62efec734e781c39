// Control key, journal reading and registrations for tests using the stand-ins.
#include "tests/office/StandinControl.h"

#include <cstdio>
#include <map>

namespace standintest {
namespace {
// Lets tests steer substitute programs through a registry key per program and read their events
// from a temporary file named in that key. The journal is read afresh on every query, so the
// waiting methods simply poll it, and the balance is worked out from its lines. The registration
// classes change machine-wide keys in both registry views listed here and undo the change in their
// destructors, so their lifetime must enclose the calls that depend on them.
const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

std::wstring ReadUtf8File(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return std::wstring();
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    fclose(f);
    // A zero length makes MultiByteToWideChar fail, so an empty file returns early. A file that
    // can't be opened gives the same empty text.
    if (bytes.empty()) return std::wstring();
    // The first call only counts. With an explicit byte length no terminator is included, so the
    // string gets exactly the converted characters.
    int chars = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], chars);
    return text;
}

std::wstring TempFolder() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return dir;
}
}  // namespace

StandinControl::StandinControl(const wchar_t* app) : m_key(std::wstring(L"Software\\NivoStandins\\") + app) {
    // Clears settings left by a run that ended without its destructor.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (key) RegCloseKey(key);
    wchar_t file[MAX_PATH];
    // The unique number 0 makes the call create the file, so an empty journal exists before a
    // program is started.
    GetTempFileNameW(TempFolder().c_str(), L"jnl", 0, file);
    m_journal = file;
    Set(L"Journal", m_journal);
}

StandinControl::~StandinControl() {
    RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
    DeleteFileW(m_journal.c_str());
}

void StandinControl::Set(const wchar_t* name, const std::wstring& value) const {
    // The size is in bytes and includes the terminator: "abc" is stored as 8 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void StandinControl::Set(const wchar_t* name, DWORD value) const {
    RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), name, REG_DWORD, &value, sizeof(value));
}

void StandinControl::Remove(const wchar_t* name) const { RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), name); }

// Text "a\nb" and text "a\nb\n" both give two lines: a final newline adds no empty line, and an
// unfinished last line is returned as it stands.
std::vector<std::wstring> StandinControl::Journal() const {
    std::wstring text = ReadUtf8File(m_journal);
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::wstring> StandinControl::Calls() const {
    std::vector<std::wstring> calls;
    for (const std::wstring& line : Journal())
        if (line.find(L" 0x") != std::wstring::npos && line.compare(0, 4, L"new ") != 0 &&
            line.compare(0, 8, L"release ") != 0 && line.compare(0, 7, L"create ") != 0)
            calls.push_back(line);
    return calls;
}

// Opening for writing cuts the file to zero length but keeps it, so the path stored in the key
// stays valid.
void StandinControl::ClearJournal() const {
    FILE* f = _wfopen(m_journal.c_str(), L"wb");
    if (f) fclose(f);
}

bool StandinControl::WaitForLine(const std::wstring& line, DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    for (;;) {
        for (const std::wstring& l : Journal())
            if (l == line) return true;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The journal is read before this test, so a timeout of 0 still gives one look.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
}

// Counts up for "new" and down for "release" per name and lists only what is not zero. Two "new X"
// and one "release X" give "X 1; ", surplus releases give a negative number, and empty text means
// balanced.
std::wstring StandinControl::Balance() const {
    std::map<std::wstring, int> alive;
    for (const std::wstring& line : Journal()) {
        if (line.compare(0, 4, L"new ") == 0) alive[line.substr(4)]++;
        if (line.compare(0, 8, L"release ") == 0) alive[line.substr(8)]--;
    }
    std::wstring text;
    for (const auto& entry : alive)
        if (entry.second != 0) text += entry.first + L" " + std::to_wstring(entry.second) + L"; ";
    return text;
}

// An empty journal is balanced too and returns true at once, so wait for the expected activity
// before calling this.
bool StandinControl::AllReleased(DWORD timeoutMs) const {
    DWORD start = GetTickCount();
    for (;;) {
        if (Balance().empty()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
}

ReaderRegistration::ReaderRegistration(const wchar_t* progId, const std::wstring& exe) : m_progId(progId) {
    // Both the program and the %1 placeholder are quoted so that paths with blanks stay whole.
    std::wstring command = L"\"" + exe + L"\" \"%1\"";
    std::wstring path = L"Software\\Classes\\" + m_progId + L"\\shell\\open\\command";
    for (REGSAM view : kViews) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
}

ReaderRegistration::~ReaderRegistration() {
    std::wstring path = L"Software\\Classes\\" + m_progId;
    for (REGSAM view : kViews) {
        HKEY classes = nullptr;
        // RegDeleteTreeW takes no view argument, so the view is chosen by the handle of the parent
        // key. The whole ProgID tree goes, not only the command.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_ALL_ACCESS | view, &classes) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(classes, m_progId.c_str());
            RegCloseKey(classes);
        }
    }
}

// Remembers the first non-empty CLSID found in either view, then deletes the link in both. That
// one value serves for restoring both views.
HiddenProgId::HiddenProgId(const wchar_t* progId) : m_progId(progId) {
    std::wstring path = L"Software\\Classes\\" + m_progId + L"\\CLSID";
    for (REGSAM view : kViews) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
            wchar_t value[64] = {};
            // Holds back one character of the zeroed buffer, so the text ends in a terminator even
            // if the stored value has none.
            DWORD bytes = sizeof(value) - sizeof(wchar_t);
            if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) ==
                    ERROR_SUCCESS &&
                m_clsid.empty())
                m_clsid = value;
            RegCloseKey(key);
        }
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }
}

HiddenProgId::~HiddenProgId() {
    // No CLSID was read, so no key is created for a ProgID that was not there.
    if (m_clsid.empty()) return;
    std::wstring path = L"Software\\Classes\\" + m_progId + L"\\CLSID";
    for (REGSAM view : kViews) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_clsid.c_str()),
                           static_cast<DWORD>((m_clsid.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
}

std::wstring BinDir() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    // Keeps the trailing separator, so "C:\\out\\t.exe" gives "C:\\out\\" and callers can append a
    // file name directly.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Joins dir and name as they are, so dir must end in a separator. An existing file is overwritten,
// and the path is returned even if the file could not be opened.
std::wstring MakeInputFile(const std::wstring& dir, const std::wstring& name, const char* content) {
    std::wstring path = dir + name;
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
        fputs(content, f);
        fclose(f);
    }
    return path;
}

}  // namespace standintest

// Test side of the Office, reader and WordPad stand-ins: the control key a
// test writes (HKCU "Software\NivoStandins\<App>", removed again afterwards)
// and the journal the stand-in writes back, one line per event.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace standintest {

class StandinControl {
public:
    // A fresh key for app ("PowerPoint", "Word", "Excel", "FoxitReader",
    // "AcroRd32", "WordPad") with a fresh, empty journal file.
    explicit StandinControl(const wchar_t* app);
    ~StandinControl();
    StandinControl(const StandinControl&) = delete;
    StandinControl& operator=(const StandinControl&) = delete;

    void Set(const wchar_t* name, const std::wstring& value) const;
    void Set(const wchar_t* name, DWORD value) const;
    void Remove(const wchar_t* name) const;

    const std::wstring& JournalPath() const { return m_journal; }
    std::vector<std::wstring> Journal() const;
    // Only the member calls (lines with a DISPID), in order.
    std::vector<std::wstring> Calls() const;
    void ClearJournal() const;
    // Waits up to timeoutMs until a journal line equals line.
    bool WaitForLine(const std::wstring& line, DWORD timeoutMs) const;
    // Every "new X" has its "release X": no object is left alive. Waits up to
    // timeoutMs for the last releases.
    bool AllReleased(DWORD timeoutMs = 5000) const;
    // The "new"/"release" balance per class, e.g. "Presentation 0" ... as text
    // for a failure message.
    std::wstring Balance() const;

private:
    std::wstring m_key;
    std::wstring m_journal;
};

// A PDF reader ProgID ("FoxitReader.Document", "AcroExch.Document") whose
// open command runs exe; removed on destruction.
class ReaderRegistration {
public:
    ReaderRegistration(const wchar_t* progId, const std::wstring& exe);
    ~ReaderRegistration();
    ReaderRegistration(const ReaderRegistration&) = delete;
    ReaderRegistration& operator=(const ReaderRegistration&) = delete;

private:
    std::wstring m_progId;
};

// Hides an Office ProgID ("Word.Application", ...) for the object's lifetime:
// its CLSID link is removed in both registry views and put back afterwards.
class HiddenProgId {
public:
    explicit HiddenProgId(const wchar_t* progId);
    ~HiddenProgId();
    HiddenProgId(const HiddenProgId&) = delete;
    HiddenProgId& operator=(const HiddenProgId&) = delete;

private:
    std::wstring m_progId;
    std::wstring m_clsid;
};

// The build's bin folder (the stand-ins lie beside the test programs).
std::wstring BinDir();
// A new empty file of the given name in a fresh temp folder; returns its path.
std::wstring MakeInputFile(const std::wstring& dir, const std::wstring& name, const char* content = "stand-in");

}  // namespace standintest

// Helpers of the web converter's tests: a converter whose fields the tests can
// reach, file helpers, and the page templates as the sources hold them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "classlib/AfxThread.h"
#include "webconv/DocToWeb.h"

namespace webtest {

class WebConverter : public CDocToWeb {
public:
    ~WebConverter() override { Stop(); }
    // Stores input and folder as StartConvert does, for a Convert run on the
    // test's own thread.
    void Prepare(const std::wstring& input, const std::wstring& folder);
    // Waits for the conversion thread to end.
    bool WaitThread(DWORD ms = 20000) const;
    HANDLE ThreadHandle() const { return m_pThread ? m_pThread->m_hThread : nullptr; }
    std::wstring Input() const { return m_szInputPath; }
    std::wstring OutputDir() const { return m_szOutputDir; }
    std::wstring MainPage() const { return m_szMainPage; }
    LONG State() const { return m_nState.load(); }
};

std::string ReadBytes(const std::wstring& path, bool* ok = nullptr);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool Exists(const std::wstring& path);
// Names (without the folder) in a folder, "." and ".." left out.
std::vector<std::wstring> ListNames(const std::wstring& folder);
// A template file's bytes from webconv/templates of the sources.
std::string SourceTemplate(const std::wstring& name);
// The page a template gives: every "%s" is text, every "%%" a single "%".
std::string ExpectedPage(const std::string& tpl, const std::string& text);
// The eight template names.
const std::vector<std::wstring>& TemplateNames();

}  // namespace webtest

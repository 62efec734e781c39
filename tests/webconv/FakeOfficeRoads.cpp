// The three Office roads defined here take the place of the module's own in
// this test program, so the converter's choice of road is seen without Office.
#include "FakeOfficeRoads.h"

#include <objbase.h>

#include <mutex>

#include "webconv/DocToWeb.h"

namespace {
std::mutex g_lock;
std::vector<FakeOfficeRoads::Call> g_calls;
LONG g_result = 1;

// Reads the converter's main page through a subclass view of its fields.
struct View : CDocToWeb {
    static std::wstring MainPage(CDocToWeb* conv) { return static_cast<View*>(conv)->m_szMainPage; }
};

LONG Record(CDocToWeb* conv, const wchar_t* road, LPCWSTR input, LPCWSTR output) {
    FakeOfficeRoads::Call call;
    call.road = road;
    call.input = input;
    call.output = output;
    call.mainPage = View::MainPage(conv);
    // Already initialised as a single-threaded apartment: S_FALSE.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    call.inApartment = hr == S_FALSE;
    if (SUCCEEDED(hr)) CoUninitialize();
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(call);
    return g_result;
}
}  // namespace

namespace FakeOfficeRoads {
void Reset(LONG result) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
    g_result = result;
}
std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}
}  // namespace FakeOfficeRoads

LONG CDocToWeb::ConvertPPTToWeb(LPCWSTR input, LPCWSTR output) { return Record(this, L"PowerPoint", input, output); }
LONG CDocToWeb::ConvertWordToWeb(LPCWSTR input, LPCWSTR output) { return Record(this, L"Word", input, output); }
LONG CDocToWeb::ConvertExcelToWeb(LPCWSTR input, LPCWSTR output) { return Record(this, L"Excel", input, output); }

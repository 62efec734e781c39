// Office saves a document as a web page or web archive through its automation
// server, on the conversion thread's apartment.
#include "webconv/DocToWeb.h"

// Until the automation layer is in, no Office road succeeds.
LONG CDocToWeb::ConvertPPTToWeb(LPCWSTR, LPCWSTR) { return 0; }
LONG CDocToWeb::ConvertWordToWeb(LPCWSTR, LPCWSTR) { return 0; }
LONG CDocToWeb::ConvertExcelToWeb(LPCWSTR, LPCWSTR) { return 0; }

#include "TemplateFolders.h"

#include "TestHost.h"

namespace webtest {

void TemplateFolders::SetUp() {
    src = testhost::MakeTempDir(L"websrc");
    out = testhost::MakeTempDir(L"webout");
    ASSERT_FALSE(src.empty());
    ASSERT_FALSE(out.empty());
}

void TemplateFolders::TearDown() {
    testhost::RemoveTree(src);
    testhost::RemoveTree(out);
}

LONG TemplateFolders::Run(const std::wstring& input) {
    conv.Prepare(input, out);
    conv.Convert();
    return conv.State();
}

}  // namespace webtest

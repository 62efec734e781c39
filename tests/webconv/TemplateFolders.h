// The template tests' fixture: a source and an output folder made for each
// test and removed after it, and a converter the test runs on its own thread.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "WebTestUtil.h"

namespace webtest {

class TemplateFolders : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs one conversion on this thread; returns the final state.
    LONG Run(const std::wstring& input);
    std::wstring src, out;
    WebConverter conv;
};

}  // namespace webtest

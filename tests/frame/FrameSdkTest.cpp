#include <gtest/gtest.h>
#include "frame/FrameSdk.h"
TEST(FrameSdk, Smoke) { EXPECT_EQ(0, FRAMEWORKSDK::FrameGetObjectCount()); }

/*
 * Checks that bin code 1 carries the name "Upper".
 */
#include <gtest/gtest.h>

#include "framework/gui/PrinterDevMode.h"

TEST(PrinterDevModeTest, Placeholder) { EXPECT_EQ(StandardBinName(1), "Upper"); }

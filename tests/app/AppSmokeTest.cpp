/*
 * Checks the program title and that the application object exists.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/AppVersion.h"

TEST(AppSmoke, RunsHeadless) {
  EXPECT_STREQ(kAppTitle, "Ombrin");
  EXPECT_NE(qApp, nullptr);
}

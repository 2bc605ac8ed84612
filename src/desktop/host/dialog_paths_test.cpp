/*
 * Checks that paths are compared after normalizing; the set is a singleton, so what one test adds
 * is still there for later ones in the process.
 */
#include "desktop/host/dialog_paths.hpp"

#include <gtest/gtest.h>

namespace qx::desktop::host {
namespace {

TEST(DialogPaths, OnlyReturnedPathsCount) {
  auto& paths = DialogPaths::instance();
  paths.add("/home/u/books/march.xlsx");
  EXPECT_TRUE(paths.contains("/home/u/books/march.xlsx"));
  EXPECT_TRUE(paths.contains("/home/u/books/./march.xlsx"));
  EXPECT_FALSE(paths.contains("/home/u/books/april.xlsx"));
  EXPECT_FALSE(paths.contains("/home/u/books/../books/other.xlsx"));
}

}  // namespace
}  // namespace qx::desktop::host

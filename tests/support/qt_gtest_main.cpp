#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

// Widget tests need one QApplication for the whole run, created before any
// test and living until the last one ends. Listing the tests needs none, so
// that the build can list them without a display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  if (!::testing::GTEST_FLAG(list_tests)) app = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}

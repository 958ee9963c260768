#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need one QApplication for the whole run, created before any
// test and living until the last one ends.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

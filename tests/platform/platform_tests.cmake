vellumor_add_test(platform_tests GUI
  SOURCES ClipboardTest.cpp
  LIBS vellumor_platform)

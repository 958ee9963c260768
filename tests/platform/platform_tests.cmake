vellumor_add_test(platform_tests GUI
  SOURCES ClipboardTest.cpp MemoEditorTest.cpp
  LIBS vellumor_platform)

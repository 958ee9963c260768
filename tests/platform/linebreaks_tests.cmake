# The editor's and the clipboard's line-break conversions; no display needed.
vellumor_add_test(platform_linebreaks_tests
  SOURCES LineBreaksTest.cpp
  LIBS vellumor_platform)

# Pure logic, no display: the retry scheme with a recording sleeper.
vellumor_add_test(platform_retry_tests
  SOURCES RetryTest.cpp
  LIBS vellumor_platform)

# A real X server with xclip as the other program.
vellumor_add_test(platform_tests GUI
  SOURCES ClipboardTest.cpp ErrorBoxTest.cpp MemoEditorTest.cpp
  LIBS vellumor_platform)

# With trayer as the notification area.
vellumor_add_test(tray_tests GUI
  SOURCES TrayTest.cpp
  LIBS vellumor_platform)

# No tray host at the start; the test starts one itself.
vellumor_add_test(tray_notray_tests GUI NO_TRAY
  SOURCES TrayNoHostTest.cpp
  LIBS vellumor_platform)

# The main window's notification-area icon and window commands, each file in
# its own X session. The no-host file starts without a tray host.
foreach(area window menu)
  vellumor_add_test(unit1_tray_${area}_tests GUI
    SOURCES tray_${area}_tests.cpp tray_support.h unit1_support.h
    LIBS vellumor_ui)
endforeach()

vellumor_add_test(unit1_tray_nohost_tests GUI NO_TRAY
  SOURCES tray_nohost_tests.cpp tray_support.h unit1_support.h
  LIBS vellumor_ui)

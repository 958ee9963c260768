# The exclusion list dialog, driven through a real X session on its own,
# without the main window.
vellumor_add_test(unit2_dialog_tests GUI
  SOURCES unit2_dialog_tests.cpp
  LIBS vellumor_ui
)

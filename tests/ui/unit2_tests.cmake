# The exclusion list dialog, driven through a real X session. Unit2 is built
# into the test on its own so the dialog is tested without the main window.
vellumor_add_test(unit2_dialog_tests GUI
  SOURCES
    unit2_dialog_tests.cpp
    ${PROJECT_SOURCE_DIR}/ui/Unit2.h
    ${PROJECT_SOURCE_DIR}/ui/Unit2.cpp
    ${PROJECT_SOURCE_DIR}/ui/Controls.h
    ${PROJECT_SOURCE_DIR}/ui/Controls.cpp
  LIBS vellumor_platform Qt6::Widgets
)
target_include_directories(unit2_dialog_tests PRIVATE ${PROJECT_SOURCE_DIR}/ui)

# The main window's settings store and window placement, each area its own
# program in its own X session.
foreach(area list placement)
  vellumor_add_test(storage_${area}_tests
    SOURCES storage_${area}_tests.cpp storage_support.h unit1_support.h
    LIBS vellumor_ui
    GUI)
endforeach()

# Without a notification area a minimised window stays minimised.
vellumor_add_test(storage_showstate_tests
  SOURCES storage_showstate_tests.cpp storage_support.h unit1_support.h
  LIBS vellumor_ui
  GUI NO_TRAY)

# A user's restart, with the real program in a folder of its own.
vellumor_add_test(storage_program_tests
  SOURCES storage_program_tests.cpp
  LIBS Qt6::Widgets
  GUI)
if(TARGET Vellumor)
  target_compile_definitions(storage_program_tests PRIVATE VELLUMOR_PROGRAM="$<TARGET_FILE:Vellumor>")
  add_dependencies(storage_program_tests Vellumor)
endif()

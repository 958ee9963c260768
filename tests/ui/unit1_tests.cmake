# Main-window tests. Each file is its own program so that they run in
# parallel, each in its own X session (Xvfb, openbox, trayer).
set(UNIT1_TEST_LIBS vellumor_ui)

foreach(area startup clipboard editor retry layout e2e)
  vellumor_add_test(unit1_${area}_tests
    SOURCES unit1_${area}_tests.cpp unit1_support.h
    LIBS ${UNIT1_TEST_LIBS}
    GUI)
endforeach()

vellumor_add_test(unit1_ending_tests
  SOURCES unit1_ending_tests.cpp unit1_support.h
  LIBS ${UNIT1_TEST_LIBS}
  GUI)
if(TARGET Vellumor)
  target_compile_definitions(unit1_ending_tests PRIVATE VELLUMOR_PROGRAM="$<TARGET_FILE:Vellumor>")
  add_dependencies(unit1_ending_tests Vellumor)
endif()

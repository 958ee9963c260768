# Another program's 100 MB copy, picked up by the main window in a private X
# session. About 1.5 GB at its peak; the pick-up takes a few seconds.
vellumor_add_test(unit1_large_text_tests
  SOURCES large_text_tests.cpp unit1_support.h
  LIBS vellumor_ui
  GUI
  TIMEOUT 150)

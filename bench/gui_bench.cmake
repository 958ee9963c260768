# The window's end-to-end benchmark. It needs an X display:
# bench/run-benchmarks starts it inside tests/support/xsession.
if(TARGET vellumor_ui)
  add_executable(vellumor-gui-bench GuiBench.cpp)
  target_link_libraries(vellumor-gui-bench PRIVATE vellumor_ui vellumor_bench_corpus
                        benchmark::benchmark Qt6::Widgets Qt6::Test)
  set_target_properties(vellumor-gui-bench PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# Script-running fuzz target: compile and run under a small budget and memory limit.
mirl6_add_fuzzer(fuzz_run ENGINE_ONLY
  ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tests/lua/runner/runner.cpp
  ${PROJECT_SOURCE_DIR}/tests/lua/test_host.cpp)

# Compiler fuzz target: any bytes compile to a function or give an error, and closing the state
# frees every block.
mirl6_add_fuzzer(fuzz_compile ENGINE_ONLY
  ${CMAKE_CURRENT_SOURCE_DIR}/compile_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/tests/lua/test_host.cpp)

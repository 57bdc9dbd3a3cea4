mirl6_add_fuzzer(fuzz_serial ${CMAKE_CURRENT_SOURCE_DIR}/serial.cpp)

# The cart source stages: code tabs, token count, flattening, limits, assembly and compile.
mirl6_add_fuzzer(fuzz_cart_source ${CMAKE_CURRENT_SOURCE_DIR}/cart_source.cpp)

# The cart source pipeline: code tabs, token count, flattening, assembly, compile and a few slices.
mirl6_add_fuzzer(fuzz_cart_source ${CMAKE_CURRENT_SOURCE_DIR}/cart_source.cpp)

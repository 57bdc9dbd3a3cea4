# A whole cart run: code tabs, run start, assembly, compile, the cart hash and a few slices.
mirl6_add_fuzzer(fuzz_cart_run ${CMAKE_CURRENT_SOURCE_DIR}/cart_run.cpp)

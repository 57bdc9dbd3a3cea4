# The string tables (downloaded cart records) and the TGA and BMP readers.
mirl6_add_fuzzer(fuzz_stable stable_fuzz.cpp)
mirl6_add_fuzzer(fuzz_picture picture_fuzz.cpp)

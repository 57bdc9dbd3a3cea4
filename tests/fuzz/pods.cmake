# The pod file reader and the PNG loader face files from outside.
mirl6_add_fuzzer(fuzz_pod_file pod_file_fuzz.cpp)
mirl6_add_fuzzer(fuzz_png png_fuzz.cpp)

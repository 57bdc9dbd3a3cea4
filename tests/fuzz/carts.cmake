# The cart readers face files, pictures, code regions and web addresses from outside.
mirl6_add_fuzzer(fuzz_text_cart text_cart_fuzz.cpp)
mirl6_add_fuzzer(fuzz_png_cart png_cart_fuzz.cpp)
mirl6_add_fuzzer(fuzz_code code_fuzz.cpp)
mirl6_add_fuzzer(fuzz_url url_fuzz.cpp)

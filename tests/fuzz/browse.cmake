# The BBS client's readers: list pages (raw PNG bytes, and text rows inside a valid page), and the
# text forms (favourites.txt lines, cart records to entries).
mirl6_add_fuzzer(fuzz_bbs_page ${CMAKE_CURRENT_SOURCE_DIR}/bbs_page.cpp)
mirl6_add_fuzzer(fuzz_bbs_text ${CMAKE_CURRENT_SOURCE_DIR}/bbs_text.cpp)

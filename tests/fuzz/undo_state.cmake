mirl6_add_fuzzer(fuzz_undo_state ${CMAKE_CURRENT_SOURCE_DIR}/undo_state.cpp)

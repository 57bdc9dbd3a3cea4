mirl6_add_fuzzer(fuzz_sound ${CMAKE_CURRENT_SOURCE_DIR}/sound.cpp)
if(MIRL6_FUZZ)
  # The mixer's per-sample loops compare every sample with constants (the mixdown's knee, the effects):
  # handing each comparison to libFuzzer took half of every input's time and guides nothing. Their
  # edges are still counted and the sanitizers still check them.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/vell/sound/mixer.cpp TARGET_DIRECTORY vell
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()

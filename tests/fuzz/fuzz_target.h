// The entry points of every fuzz target: each defines the first, fuzz_init.cpp the second for all;
// libFuzzer (or replay_main.cpp) calls them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

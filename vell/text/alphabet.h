// The 6-bit character alphabet.
#pragma once

#include <cstdint>

// The 6-bit alphabet: . A-Z 0-4 _ a-z 5-9.
int vell_int6_to_ascii(int32_t code);
int32_t vell_ascii_to_int6(int character);

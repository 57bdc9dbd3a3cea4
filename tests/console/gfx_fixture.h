// Test support for the rasteriser and print tests: the console ready to draw (gfx_console, shared with
// the benchmark), the system font from assets/font.txt, frames as hex text, CPU charges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gfx_console.h"
#include "vell/gfx/bitmap.h"

// The system font built from the asset text (item g of a pod = glyph g), once per process.
void gfx_load_system_font();
// Cycles charged to the cart so far (spend_cpu adds 2 * max(1, n) per call).
int32_t gfx_cycles();

// A 128x128 frame as 128 lines of 128 hex digits.
std::string frame_to_text(const vell_bitmap* bm);
bool frame_from_text(const std::string& text, std::vector<uint8_t>& pixels);

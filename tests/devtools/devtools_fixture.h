// A console with a loaded cart and the editors' dbmp records, as start-up makes them, for the
// tests of the development tools.
#pragma once

#include "tests/support/headless_console.h"

#include <gtest/gtest.h>

#include "console/tools/dbmp.h"
#include "tests/console/machine.h"

namespace dt {

// A sound effect whose notes all sound (volume >= 1) and differ by seed.
inline sfx_record make_sfx(int seed, int speed = 8) {
  sfx_record s{};
  s.speed = speed;
  for (int n = 0; n < SFX_NOTE_COUNT; n++) {
    s.notes[n].pitch = (seed * 7 + n) & 63;
    s.notes[n].waveform = (seed + n) & 7;
    s.notes[n].volume = 1 + (seed + n) % 7;
    s.notes[n].effect = n & 7;
  }
  return s;
}

// An instrument user: every note plays custom instrument `inst`.
inline sfx_record make_custom_sfx(int seed, int inst) {
  sfx_record s = make_sfx(seed);
  for (auto& note : s.notes) {
    note.custom = 128;
    note.waveform = inst;
  }
  return s;
}

}  // namespace dt

class Devtools : public ::testing::Test {
 protected:
  mirl6_test::headless_console console_lines;  // the tools' reports reach standard output
  void SetUp() override {
    mt::start_machine();
    for (auto& d : pstate.editor.gfx_dbmp) d = create_dbmp(128, 128);
    for (auto& d : pstate.editor.sfx_dbmp) d = create_dbmp(8, 32);
  }
  void TearDown() override {
    for (auto* d : pstate.editor.gfx_dbmp) destroy_dbmp(d);
    for (auto* d : pstate.editor.sfx_dbmp) destroy_dbmp(d);
    for (auto* b : pstate.editor.map_bitmaps) vell_destroy_bitmap(b);
    mt::stop_machine();
  }
  static cart_record* cart() { return loaded_cart(); }
};

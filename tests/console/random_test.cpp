// The machine's random generator: reseeding repeats the sequence; one step by hand.
#include <gtest/gtest.h>

#include "console/machine/random.h"

TEST(MachineRandom, SeedRepeatsAndStepsByHand) {
  // Seeding with 0 must always give the same pair of state words, read through indices 0 and 1, so
  // reseeding replays the same draws.
  mirl6_srand(0);
  uint32_t h0 = get_rand_seed(0), l0 = get_rand_seed(1);
  uint32_t first[4];
  for (uint32_t& v : first) v = mirl6_random(1000);
  mirl6_srand(0);
  EXPECT_EQ(get_rand_seed(0), h0);
  EXPECT_EQ(get_rand_seed(1), l0);
  for (uint32_t v : first) EXPECT_EQ(mirl6_random(1000), v);
  // A range of 0 returns 0 and leaves both state words unchanged.
  uint32_t h = get_rand_seed(0), l = get_rand_seed(1);
  EXPECT_EQ(mirl6_random(0), 0u);  // no step
  EXPECT_EQ(get_rand_seed(0), h);
  EXPECT_EQ(get_rand_seed(1), l);
  // One step by hand.
  set_rand_seed(0, 0x11111111);
  set_rand_seed(1, 0x22222222);
  // The high word is rotated by 16 and the low word is added. 0x11111111 rotates to itself, so nh
  // is 0x33333333, and the low word then becomes 0x55555555.
  uint32_t nh = ((0x11111111u << 16) | (0x11111111u >> 16)) + 0x22222222u;
  EXPECT_EQ(mirl6_random(0xffffffffu), nh % 0xffffffffu);
  EXPECT_EQ(get_rand_seed(1), 0x22222222u + nh);
  // Index 2 is past the two state words and reads as 0.
  EXPECT_EQ(get_rand_seed(2), 0u);
  for (int i = 0; i < 100; i++) EXPECT_LT(mirl6_random(7), 7u);
}

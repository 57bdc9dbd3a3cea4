// The console state record and the cart record's new state.
#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/state.h"
#include "vell/gfx.h"

TEST(CartRecord, NewRecordState) {
  cart_record* cart = vell_create_mirl6_cart();
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->sprite_source, cart->sprite_sheet);
  EXPECT_EQ(cart->sfx[0].speed, 1);
  EXPECT_EQ(cart->sfx[1].speed, 16);
  EXPECT_EQ(cart->music_channels[5][2], 0x43u);
  vell_destroy_mirl6_cart(cart);
}

// The memory map: page formats and the byte translation between console addresses and storage.
#include "console/mem.h"

#include "console/cart.h"
#include "console/state.h"

uint8_t mem_section[256];

void mirl6_poke(console_state*, cart_record*, int32_t, int32_t) {}
int mirl6_peek(console_state*, const cart_record*, int32_t) { return 0; }
void update_mem_section_formats() {}
uint8_t* get_memcpy_byte(console_state* state, cart_record*, int32_t, int32_t addr) {
  return state->memory + (addr & 0xffff);
}

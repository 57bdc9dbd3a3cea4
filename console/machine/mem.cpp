// The memory map: the storage format of every page and the byte translation between console
// addresses and their structured storage, the register file 0x5f00-0x5f7f included.
#include "console/machine/mem.h"
#include "console/machine/serial.h"

#include <array>

#include "console/machine/cart.h"
#include "console/machine/map.h"
#include "console/machine/random.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/sound/audio.h"
#include "vell/gfx/bitmap.h"

namespace {

// Page formats by high address byte, fixed at compile time: 0x0000-0x1fff sprite pixels,
// 0x2000-0x2fff map bytes, 0x3000-0x42ff and 0x5e00-0x5fff structured, 0x4300-0x5dff user bytes,
// 0x6000-0x7fff screen pixels. The rest are plain bytes until update_mem_section_formats marks the
// bitmap banks.
constexpr std::array<uint8_t, 256> initial_sections() {
  std::array<uint8_t, 256> t{};
  for (int p = 0; p < 256; p++) {
    if (p < 0x20) t[p] = MEM_SPRITE_PIXELS;
    else if (p < 0x30) t[p] = MEM_MAP_BYTES;
    else if (p < 0x43) t[p] = MEM_STRUCTURED;
    else if (p < 0x5e) t[p] = MEM_USER_BYTES;
    else if (p < 0x60) t[p] = MEM_STRUCTURED;
    else if (p < 0x80) t[p] = MEM_SCREEN_PIXELS;
    else t[p] = MEM_PLAIN_BYTES;
  }
  return t;
}

// Screen and bank bytes mask both pixels; the sprite region packs them as stored.
inline uint32_t get_pair_masked(vell_bitmap* b, uint32_t row, uint32_t x) {
  const uint8_t* p = mem_pair_at(b, row, x);
  // Example: pixels 0x13 and 0x2a give (0xa << 4) | 0x3 = 0xa3.
  return p ? (uint32_t(p[1] & 15) << 4) | (p[0] & 15) : 0;
}

inline int32_t set_low_byte(int32_t word, uint32_t v) { return int32_t((uint32_t(word) & ~0xffu) | v); }
// High byte written: sign-extended, the low byte kept.
inline int32_t set_high_byte(int32_t word, uint32_t v) {
  // Example: word 0x0034 with 0xff written gives -256 + 0x34 = -204.
  return int32_t(int8_t(uint8_t(v))) * 256 + int32_t(uint32_t(word) & 0xff);
}

inline uint32_t get_byte(uint32_t word, uint32_t i) { return (word >> (8 * i)) & 0xff; }
// Byte i counts from the low end: set_byte(0x11223344, 1, 0xaa) is 0x1122aa44.
inline uint32_t set_byte(uint32_t word, uint32_t i, uint32_t v) {
  return (word & ~(0xffu << (8 * i))) | (v << (8 * i));
}

// Registers held in the draw state, the audio registers, the seeds and the button bytes are read
// from their live storage, and the palettes take a & 15 as the entry. Any register with no case
// here, 0x5f34 among them, answers with the raw byte that mirl6_poke stored.
int register_read(console_state* s, uint32_t a) {
  const draw_state& d = s->draw_state;
  const uint32_t r = s->memory[a];
  const uint32_t i = a & 15;
  switch (a) {
    case 0x5f20: return d.clip_x0 & 0xff;
    case 0x5f21: return d.clip_y0 & 0xff;
    case 0x5f22: return d.clip_x1 & 0xff;
    case 0x5f23: return d.clip_y1 & 0xff;
    case 0x5f24: return d.print_home_x & 0xff;
    case 0x5f25: return d.pen_colour & 0xff;
    case 0x5f26: return d.cursor_x & 0xff;
    case 0x5f27: return d.cursor_y & 0xff;
    case 0x5f28: return d.camera_x & 0xff;
    case 0x5f29: return (d.camera_x >> 8) & 0xff;
    case 0x5f2a: return d.camera_y & 0xff;
    case 0x5f2b: return (d.camera_y >> 8) & 0xff;
    case 0x5f2c: return d.screen_mode & 0xff;
    case 0x5f31: return int(get_byte(d.fill_pattern, 0));
    case 0x5f32: return int(get_byte(d.fill_pattern, 1));
    case 0x5f33: return int(get_byte(d.fill_pattern, 2));
    case 0x5f35: return d.line_end_invalid & 0xff;
    case 0x5f3c: return d.line_end_x & 0xff;
    case 0x5f3d: return (d.line_end_x >> 8) & 0xff;
    case 0x5f3e: return d.line_end_y & 0xff;
    case 0x5f3f: return (d.line_end_y >> 8) & 0xff;
    case 0x5f5e: return d.bitplane_byte & 0xff;
    default: break;
  }
  if (a < 0x5f10) return d.draw_palette[i] & 0xff;
  if (a < 0x5f20) return d.screen_palette[i] & 0xff;
  if (a >= 0x5f40 && a < 0x5f44) return int(audio_register_load(*s, int32_t(a - 0x5f40)) & 0xff);
  // (a - 0x5f44) >> 2 picks the seed word and a & 3 picks its byte: 0x5f49 is byte 1 of word 1.
  if (a >= 0x5f44 && a < 0x5f4c) return int(get_byte(get_rand_seed(int(a - 0x5f44) >> 2), a & 3));
  if (a >= 0x5f4c && a < 0x5f54) {
    const uint32_t p = a - 0x5f4c;
    // Bits 6 and 7 combine the raw byte with the live state, because a write copies only bits 0-5
    // into button_state. Each byte a - 0x5f4c belongs to one player.
    uint32_t bits = r & 0xc0;
    for (uint32_t b = 0; b < 8; b++)
      if (s->button_state[p][b]) bits |= 1u << b;
    return int(bits);
  }
  if (a >= 0x5f60 && a < 0x5f70) return s->draw_state.secondary_palette[i] & 0xff;
  return int(r);  // raw registers
}

// Relies on mirl6_poke having stored the raw byte first: update_map_mapping, for one, reads 0x5f56
// and 0x5f57 from memory and not from v.
void register_write(console_state* s, uint32_t a, uint32_t v) {
  draw_state& d = s->draw_state;
  const uint32_t i = a & 15;
  switch (a) {
    case 0x5f20: d.clip_x0 = int32_t(v); update_gfx_clipping(); return;
    case 0x5f21: d.clip_y0 = int32_t(v); update_gfx_clipping(); return;
    case 0x5f22: d.clip_x1 = int32_t(v); update_gfx_clipping(); return;
    case 0x5f23: d.clip_y1 = int32_t(v); update_gfx_clipping(); return;
    case 0x5f24: d.print_home_x = int32_t(v); return;
    case 0x5f25: d.pen_colour = int32_t(v); return;
    case 0x5f26: d.cursor_x = int32_t(v); return;
    case 0x5f27: d.cursor_y = int32_t(v); return;
    case 0x5f28: d.camera_x = set_low_byte(d.camera_x, v); return;
    case 0x5f29: d.camera_x = set_high_byte(d.camera_x, v); return;
    case 0x5f2a: d.camera_y = set_low_byte(d.camera_y, v); return;
    case 0x5f2b: d.camera_y = set_high_byte(d.camera_y, v); return;
    case 0x5f2c: d.screen_mode = int32_t(v); return;
    case 0x5f31: d.fill_pattern = set_byte(d.fill_pattern, 0, v); return;
    case 0x5f32: d.fill_pattern = set_byte(d.fill_pattern, 1, v); return;
    case 0x5f33: d.fill_pattern = set_byte(d.fill_pattern, 2, v); return;
    case 0x5f34: d.colour_arg_mode = int32_t(v); return;
    case 0x5f35: d.line_end_invalid = int32_t(v); return;
    case 0x5f3c: d.line_end_x = set_low_byte(d.line_end_x, v); return;
    case 0x5f3d: d.line_end_x = set_high_byte(d.line_end_x, v); return;
    case 0x5f3e: d.line_end_y = set_low_byte(d.line_end_y, v); return;
    case 0x5f3f: d.line_end_y = set_high_byte(d.line_end_y, v); return;
    case 0x5f54:
    case 0x5f55: set_draw_display(s->display_index); return;
    case 0x5f56:
    case 0x5f57: update_map_mapping(); return;
    case 0x5f5e:
      d.bitplane_byte = int32_t(v);
      // Example: 0x3c gives write mask 12 and read mask 3. The whole byte is kept so it reads back
      // unchanged.
      d.bitplane_write_mask = int32_t(v & 15);
      d.bitplane_read_mask = int32_t(v >> 4);
      return;
    default: break;
  }
  if (a < 0x5f10) {
    d.draw_palette[i] = int32_t(v);
  } else if (a < 0x5f20) {
    d.screen_palette[i] = int32_t(v);
    // Any screen palette value with bit 7 set also calls activate_extpal_glitch.
    if (v & 0x80) activate_extpal_glitch();
  } else if (a >= 0x5f40 && a < 0x5f44) {
    audio_register_store(*s, int32_t(a - 0x5f40), v);
  } else if (a >= 0x5f44 && a < 0x5f4c) {
    // 0x5f44-0x5f47 the generator's high word, 0x5f48-0x5f4b its low word, little-endian.
    const int word = int(a - 0x5f44) >> 2;
    set_rand_seed(word, set_byte(get_rand_seed(word), a & 3, v));
  } else if (a >= 0x5f4c && a < 0x5f54) {
    const uint32_t p = a - 0x5f4c;
    for (uint32_t b = 0; b < 6; b++) s->button_state[p][b] = (v >> b) & 1;
  } else if (a >= 0x5f60 && a < 0x5f70) {
    d.secondary_palette[i] = int32_t(v);
  }
  // Every other register is raw: the byte stored by mirl6_poke is all there is.
}

// Sound-effect and music bytes: the mixer reads these records on the audio thread.
void write_sound_byte(cart_record* cart, uint32_t a, uint32_t v) {
  vell_audio_lock lock;
  // Music bytes 0x3100-0x31ff come four per pattern: the low 7 bits are a channel and bit 7 is
  // flag bit c. Example: 0xc2 at 0x3105 sets pattern 1, channel 1 to 0x42 and sets flag bit 1.
  if (a < 0x3200) {
    const uint32_t n = (a - 0x3100) >> 2, c = a & 3;
    cart->sound.music_channels[n][c] = v & 0x7f;
    cart->sound.music_flags[n] = (cart->sound.music_flags[n] & ~(1u << c)) | ((v >> 7) << c);
    return;
  }
  // Effects take 68 bytes each from 0x3200: 32 two-byte notes, then filters, speed and the loop
  // bounds. Example: 0x3250 is offset 80, effect 1, byte 12, the even byte of note 6.
  const uint32_t off = a - 0x3200;
  sfx_record& sfx = cart->sound.sfx[off / 68];
  const uint32_t o = off % 68;
  if (o < 64) {
    sfx_note& note = sfx.notes[o >> 1];
    // Even bytes hold pitch (bits 0-5) and waveform bits 0-1 (bits 6-7). Odd bytes hold waveform
    // bit 2, volume, effect and custom, kept as 0 or 0x80. Each byte keeps the waveform bits the
    // other byte owns.
    if ((o & 1) == 0) {
      note.pitch = int32_t(v & 0x3f);
      note.waveform = (note.waveform & 4) | int32_t(v >> 6);
    } else {
      note.custom = int32_t(v & 0x80);
      note.waveform = (note.waveform & 3) | int32_t((v & 1) << 2);
      note.volume = int32_t((v >> 1) & 7);
      note.effect = int32_t((v >> 4) & 7);
    }
  } else if (o == 64) {
    // Filters stay unshifted in bits 1-7, so reading them back needs no shift.
    sfx.filters = int32_t(v & 0xfe);
    sfx.editor_mode = int32_t(v & 1);
  } else if (o == 65) {
    sfx.speed = int32_t(v);
  } else if (o == 66) {
    sfx.loop_start = int32_t(v);
  } else {
    sfx.loop_end = int32_t(v);
  }
}

// The inverse of write_sound_byte: each byte is rebuilt from the fields it was split into.
uint32_t read_sound_byte(const cart_record* cart, uint32_t a) {
  if (a < 0x3200) {
    const uint32_t n = (a - 0x3100) >> 2, c = a & 3;
    return (cart->sound.music_channels[n][c] & 0x7f) | (((cart->sound.music_flags[n] >> c) & 1) << 7);
  }
  const uint32_t off = a - 0x3200;
  const sfx_record& sfx = cart->sound.sfx[off / 68];
  const uint32_t o = off % 68;
  if (o < 64) {
    const sfx_note& note = sfx.notes[o >> 1];
    if ((o & 1) == 0) return ((uint32_t(note.waveform) << 6) & 0xff) | uint32_t(note.pitch & 0xff);
    return ((uint32_t(note.waveform) >> 2) & 1) | ((uint32_t(note.volume) << 1) & 0x0e) |
           ((uint32_t(note.effect) << 4) & 0x70) | (uint32_t(note.custom) & 0x80);
  }
  if (o == 64) return (uint32_t(sfx.filters) & 0xfe) | (uint32_t(sfx.editor_mode) & 1);
  if (o == 65) return uint32_t(sfx.speed) & 0xff;
  if (o == 66) return uint32_t(sfx.loop_start) & 0xff;
  return uint32_t(sfx.loop_end) & 0xff;
}

}  // namespace

// One format code per 256-byte page, indexed by address >> 8.
std::array<uint8_t, 256> mem_section = initial_sections();

void update_mem_section_formats() {
  for (int32_t b = 0; b < 4; b++) {
    // Bank b starts at page 0x80 + 32b and spans 8 KiB: bank 1 is 0xa000-0xbfff.
    const uint8_t code = pstate.bank_is_bitmap[b] ? uint8_t(MEM_BANK0_PIXELS + b) : uint8_t(MEM_PLAIN_BYTES);
    for (int32_t p = 0; p < 32; p++) mem_section[0x80 + 32 * b + p] = code;
  }
}

void mirl6_poke(console_state* state, cart_record* cart, int32_t addr, int32_t value) {
  const uint32_t a = uint32_t(addr) & 0xffff;
  const uint32_t v = uint32_t(value) & 0xff;
  // While reset_glitch is positive, writes to 0x4300-0x5eff are dropped whole, the raw byte
  // included.
  if (state && state->reset_glitch > 0 && a >= 0x4300 && a < 0x5f00) return;
  // The raw byte is stored for every address before dispatch, so raw registers and user memory
  // need nothing more. Without a state, only the cart region 0x0000-0x42ff is written.
  if (state) state->memory[a] = uint8_t(v);
  else if (a >= 0x4300) return;

  if (a >= 0x8000) {
    const uint32_t bank = (a - 0x8000) >> 13;
    // (a - 0x8000) >> 13 picks one of four 8 KiB banks and (a >> 6) & 127 picks its row, at 64
    // bytes per 128-pixel row. A byte-mode bank keeps only the raw byte.
    if (state->bank_is_bitmap[bank]) mem_put_pair(state->bank_bitmap[bank], (a >> 6) & 127, 2 * (a & 63), v);
    return;
  }
  if (a < 0x4300) {
    if (!cart) return;
    if (a < 0x2000) {
      // Example: 0x1234 is sprite row 72, pixels 104 and 105. From 0x1000 on, the same byte is
      // also map offset 0x1234: row 36, column 52.
      mem_put_pair(cart->sprite_source, a >> 6, 2 * (a & 63), v);
      if (a >= 0x1000)
        if (uint8_t* cell = cart_map_cell(cart, int32_t(a))) *cell = uint8_t(v);
    } else if (a < 0x3000) {
      if (uint8_t* cell = cart_map_cell(cart, int32_t(a - 0x2000))) *cell = uint8_t(v);
    } else if (a < 0x3100) {
      cart->sprite_flags[a - 0x3000] = v;
    } else {
      write_sound_byte(cart, a, v);
    }
    return;
  }
  if (a < 0x5e00) return;  // user memory: the raw byte is the storage
  if (a < 0x5f00) {
    uint32_t& word = state->cart_data[(a - 0x5e00) >> 2];
    const uint32_t changed = set_byte(word, a & 3, v);
    // cart_data_dirty is set only when the word really changes, so rewriting the same value leaves
    // the flag as it was.
    if (changed != word) {
      word = changed;
      state->cart_data_dirty = 1;
    }
    return;
  }
  if (a < 0x5f80) {
    register_write(state, a, v);
    return;
  }
  if (a < 0x6000) {
    // 0x5f80-0x5fff goes to GPIO indices 0-127.
    gpio_write(int32_t(a - 0x5f80), int32_t(v));
    return;
  }
  // Screen bytes 0x6000-0x7fff go to whatever bitmap is the draw target, rows 0-127.
  mem_put_pair(state->draw_target, (a - 0x6000) >> 6, 2 * (a & 63), v);
}

// Mirrors mirl6_poke: the cart region is read from the record and works without a state, while
// user memory and byte-mode banks come from raw memory.
int mirl6_peek(console_state* state, const cart_record* cart, int32_t addr) {
  const uint32_t a = uint32_t(addr) & 0xffff;
  if (a < 0x4300) {
    if (!cart) return 0;
    if (a < 0x2000) {
      const uint8_t* p = mem_pair_at(cart->sprite_source, a >> 6, 2 * (a & 63));
      return p ? int((uint32_t(p[1]) << 4) + p[0]) & 0xff : 0;
    }
    if (a < 0x3000) {
      const uint8_t* cell = cart_map_cell(cart, int32_t(a - 0x2000));
      return cell ? *cell : 0;
    }
    if (a < 0x3100) return int(cart->sprite_flags[a - 0x3000] & 0xff);
    return int(read_sound_byte(cart, a));
  }
  if (!state) return 0;
  if (a < 0x5e00) return state->memory[a];
  if (a < 0x5f00) return int(get_byte(state->cart_data[(a - 0x5e00) >> 2], a & 3));
  if (a < 0x5f80) return register_read(state, a);
  if (a < 0x6000) return gpio_read(int32_t(a - 0x5f80));
  if (a < 0x8000) return int(get_pair_masked(state->draw_target, (a - 0x6000) >> 6, 2 * (a & 63)));
  const uint32_t bank = (a - 0x8000) >> 13;
  if (state->bank_is_bitmap[bank]) return int(get_pair_masked(state->bank_bitmap[bank], (a >> 6) & 127, 2 * (a & 63)));
  return state->memory[a];
}

// Returns where a console byte of the given page format is stored, for copies that walk the
// storage directly. That is the first of its two pixels for pixel formats, the cell for map bytes,
// and the raw byte otherwise. It returns null when the storage is absent or is not a full console
// bitmap.
uint8_t* get_memcpy_byte(console_state* state, cart_record* cart, int32_t format, int32_t addr) {
  const uint32_t a = uint32_t(addr) & 0xffff;
  // Direct copies run over whole regions of packed 128-pixel rows: only a full console bitmap serves.
  auto page_in = [](vell_bitmap* b, uint32_t row) -> uint8_t* {
    // The width must be exactly 128 so that consecutive console bytes are consecutive pixel pairs
    // along one row.
    if (!b || b->depth != 8 || b->width != 128 || b->height < 128) return nullptr;
    return b->rows[row];
  };
  switch (format) {
    case MEM_SPRITE_PIXELS: {
      uint8_t* row = cart ? page_in(cart->sprite_source, (a >> 6) & 127) : nullptr;
      return row ? row + 2 * (a & 63) : nullptr;
    }
    case MEM_SCREEN_PIXELS: {
      uint8_t* row = state ? page_in(state->draw_target, ((a - 0x6000) >> 6) & 127) : nullptr;
      return row ? row + 2 * (a & 63) : nullptr;
    }
    case MEM_BANK0_PIXELS:
    case MEM_BANK0_PIXELS + 1:
    case MEM_BANK0_PIXELS + 2:
    case MEM_BANK0_PIXELS + 3: {
      uint8_t* row = state ? page_in(state->bank_bitmap[format - MEM_BANK0_PIXELS], (a >> 6) & 127) : nullptr;
      return row ? row + 2 * (a & 63) : nullptr;
    }
    case MEM_MAP_BYTES: {
      // The & 0x1fff keeps the offset inside the 128x64 map.
      const uint32_t offset = (a - 0x2000) & 0x1fff;
      vell_bitmap* m = cart ? cart->map : nullptr;
      if (!m || m->depth != 8 || m->width != 128 || m->height < 64) return nullptr;
      return m->rows[offset >> 7] + (offset & 127);
    }
    default: return state ? state->memory + a : nullptr;
  }
}

uint8_t* mem_pair_at(vell_bitmap* b, uint32_t row, uint32_t x) {
  // Null unless the bitmap is depth 8 and holds both pixels, x and x + 1, on that row.
  if (!b || b->depth != 8 || int32_t(row) >= b->height || int32_t(x) + 1 >= b->width) return nullptr;
  return b->rows[row] + x;
}

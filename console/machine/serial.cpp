// Serial channels, GPIO bytes and dropped files. The sound ring is shared with the audio thread:
// its bytes are written before its count grows (release), and the mixer reads the count first
// (acquire); a full ring drops new bytes instead of overwriting unread ones.
#include "console/machine/serial.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/gfx/image.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "console/machine/notice.h"
#include "lua/lhost.h"
#include "console/machine/hooks.h"
#include "console/machine/runner_state.h"

namespace {

// Largest bit count a block takes before append_bit opens a new one; it is a multiple of 8, so a
// split always falls on a byte edge, and it fits the 16-bit count field.
constexpr int32_t BLOCK_BITS_MAX = 0xfff8;

// One record per channel, created with defaults by channel_record on first use; null entries are
// channels never touched.
serial_channel_record* channels[SERIAL_CHANNEL_COUNT];
uint8_t* gpio_out = nullptr;  // the frame bit stream
int32_t block_data = 0;       // data position of the current block
int32_t block_bits = 0;       // bits written into it
int32_t block_count_at = -1;  // position of its bit count; -1 when no block is open
int32_t previous_channel = -1;
int32_t stream_end = 0;       // bytes past this have never been written since the last emptying

// Copies of the dropped file and of the packed dropped picture, read forward by read_dropped; each
// pos counts the bytes already handed out.
uint8_t* dropped_file = nullptr;
int32_t dropped_file_len = 0, dropped_file_pos = 0;
uint8_t* dropped_image = nullptr;
int32_t dropped_image_len = 0, dropped_image_pos = 0;

uint8_t* sound_ring = nullptr;
// sound_pos is the index of the oldest unread ring byte and sound_count how many follow it; only
// the mixer moves sound_pos.
std::atomic<int32_t> sound_pos{0};
std::atomic<int32_t> sound_count{0};
// State of mix_serial_sound_buffer: the ring byte being held, the counter that holds it for four
// samples, and the last unsmoothed value.
int32_t mix_counter = 0, mix_current = 128, mix_previous = 0;

// Console addresses are 16 bits: offsets wrap in unsigned arithmetic whatever the base address.
int32_t address_at(int32_t address, int32_t offset) {
  return int32_t((uint32_t(address) + uint32_t(offset)) & 0xffff);
}

// Returns null for channels outside the table or when allocation fails; otherwise the record,
// zero-filled apart from the defaults, so invert, leds and used start at 0. Example: channel 0x808
// gets bank 8, index 8.
serial_channel_record* channel_record(int32_t channel) {
  if (channel < 0 || channel >= SERIAL_CHANNEL_COUNT) return nullptr;
  if (!channels[channel]) {
    auto* r = static_cast<serial_channel_record*>(std::calloc(1, sizeof(serial_channel_record)));
    if (!r) return nullptr;
    r->channel = channel;
    r->bank = channel / 256;
    r->index = channel & 255;
    r->dma = 10;
    r->freq = 800000;
    r->type = 0x00100800;
    r->brightness = 55;
    channels[channel] = r;
  }
  return channels[channel];
}

bool ensure_stream() {
  // The stream is allocated once and zero-filled, so empty_stream only has to clear what was
  // written.
  if (!gpio_out) gpio_out = static_cast<uint8_t*>(std::calloc(SERIAL_STREAM_SIZE, 1));
  return gpio_out != nullptr;
}

// Writes the open block's bit count into its header and moves block_data past its data, rounded up
// to whole bytes; a block with no bits keeps the zero count open_block wrote. Example: 13 bits
// advance block_data by 2.
void close_block() {
  if (block_count_at < 0) return;
  if (block_bits > 0) {
    gpio_out[block_count_at] = uint8_t(block_bits);
    gpio_out[block_count_at + 1] = uint8_t(block_bits >> 8);
  }
  block_data += (block_bits + 7) / 8;
  block_bits = 0;
  block_count_at = -1;
}

// A block header is the channel then the bit count, each 16-bit little-endian, with the count zero
// until close_block; the data starts 4 bytes after the header.
void open_block(int32_t channel) {
  close_block();
  gpio_out[block_data] = uint8_t(channel);
  gpio_out[block_data + 1] = uint8_t(channel >> 8);
  block_count_at = block_data + 2;
  gpio_out[block_count_at] = gpio_out[block_count_at + 1] = 0;
  block_data += 4;
  block_bits = 0;
  stream_end = std::max(stream_end, block_data);
}

void append_bit(int32_t bit) {
  // A block's bit count is 16 bits: a long transfer goes on in a new block of the same channel,
  // cut at a whole byte so the bytes played at the frame end are the same.
  if (block_bits >= BLOCK_BITS_MAX) open_block(previous_channel);
  const int32_t at = block_data + block_bits / 8;
  uint8_t& byte = gpio_out[at];
  // Bits fill each byte from bit 0 upward; clearing as well as setting lets a bit be written
  // whatever the byte held.
  if (bit) byte |= uint8_t(1u << (block_bits & 7));
  else byte &= uint8_t(~(1u << (block_bits & 7)));
  block_bits++;
  stream_end = std::max(stream_end, at + 1);
}

// The low `count` (1-8) bits of `value`, as that many append_bit calls would leave them; a whole
// byte at once while the block is at a byte boundary with room for it.
void append_bits(uint32_t value, int32_t count) {
  // The fast path replaces only the low count bits of the byte; the bit-by-bit path takes over
  // when the block is mid-byte or would pass BLOCK_BITS_MAX, so block splitting stays in
  // append_bit.
  if ((block_bits & 7) == 0 && block_bits + count <= BLOCK_BITS_MAX) {
    const int32_t at = block_data + block_bits / 8;
    const uint32_t mask = (1u << count) - 1;
    gpio_out[at] = uint8_t((gpio_out[at] & ~mask) | (value & mask));
    block_bits += count;
    stream_end = std::max(stream_end, at + 1);
    return;
  }
  for (int32_t i = 0; i < count; i++) append_bit(int32_t((value >> i) & 1));
}

void empty_stream() {
  // Only the written part needs zeroing: the rest has stayed zero since the last emptying.
  if (gpio_out) std::memset(gpio_out, 0, size_t(stream_end));
  stream_end = 0;
  block_data = block_bits = 0;
  block_count_at = -1;
  previous_channel = -1;
}

// Copies bits / 8 dropped bytes into console memory from address on, charging 4 CPU per bit, and
// returns the bits taken. Under 8 bits nothing is read but the count is still returned; with no
// data left it returns 0. Example: 40 bits with 3 bytes left pokes 3 bytes, charges 96 and returns
// 24.
int32_t read_dropped(uint8_t* data, int32_t len, int32_t& pos, int32_t address, int32_t bits) {
  const int32_t n = bits / 8;
  if (n == 0) {
    spend_cpu(bits * 4);
    return bits;
  }
  if (!data || pos >= len) return 0;
  int32_t k = 0;
  for (; k < n && pos < len; k++) mirl6_poke(&pstate, pstate.live_cart, address_at(address, k), data[pos++]);
  if (k == n) {
    spend_cpu(bits * 4);
    return bits;
  }
  spend_cpu(k * 32);
  return k * 8;
}

// -1 when stat fails, -2 for a directory, else the size in bytes; handle_dropped_file branches on
// these values.
int64_t file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return -2;
  return int64_t(st.st_size);
}

// Case-insensitive substring test trying every start offset; an empty part matches any string.
bool contains_ci(const char* s, const char* part) {
  const size_t n = std::strlen(s), m = std::strlen(part);
  for (size_t i = 0; i + m <= n; i++)
    if (strncasecmp(s + i, part, m) == 0) return true;
  return false;
}

}  // namespace

// Unlike channel_record, this never allocates.
const serial_channel_record* get_serial_channel(int32_t channel) {
  return channel >= 0 && channel < SERIAL_CHANNEL_COUNT ? channels[channel] : nullptr;
}

// Creates the channel's record with its defaults when the channel is in range.
void allocate_channel(int32_t channel) { channel_record(channel); }

// Returns the bits taken, or 0 when nothing is done. Channels 0-255 append to the frame stream,
// 256 and 257 rewrite memory bytes with their own values, 0x800 and 0x802 read dropped data, 0x808
// feeds the sound ring; any other in-range channel gets a record but returns 0.
int32_t write_to_serial_channel(int32_t channel, int32_t address, int32_t bits) {
  if (bits < 1) return 0;
  serial_channel_record* rec = channel_record(channel);
  if (!rec) return 0;  // outside the table: no channel
  if (channel >= 0 && channel <= 255) {
    if (!ensure_stream()) return 0;
    // Channel 255 stores a 16-bit length (bits / 8) instead of memory bytes, and serial_end_frame
    // skips its blocks.
    const int64_t bits_needed = channel == 255 ? 16 : bits;
    // Consecutive writes to the same channel extend one open block; channel 255 always opens its
    // own block.
    const bool continuing = channel == previous_channel && channel != 255 && block_count_at >= 0;
    // Room for the bits and every block header they need, counted in 64 bits so nothing wraps.
    const int64_t data_at = continuing ? block_data : block_data + (block_bits + 7) / 8;
    const int64_t in_block = continuing ? block_bits : 0;
    const int64_t headers = 4 * (1 + (in_block + bits_needed) / BLOCK_BITS_MAX);
    // Example: a fresh 100-bit write at block_data 0 needs 13 data bytes plus one 4-byte header,
    // 17 in all. On overflow nothing is appended and 0 is returned.
    if ((in_block + bits_needed + 7) / 8 + data_at + headers > SERIAL_STREAM_SIZE - 6) {
      show_message("serial buffer overflow", 1000);
      block_bits = 0;
      return 0;
    }
    if (!continuing) open_block(channel);
    previous_channel = channel;
    if (channel == 255) {
      const uint32_t v = uint32_t(bits / 8);
      append_bits(v & 0xff, 8);
      append_bits((v >> 8) & 0xff, 8);
    } else {
      // Bit j is bit j & 7 of the byte at address + j / 8: each byte is read once.
      for (int32_t j = 0; j < bits; j += 8) {
        const int32_t byte = mirl6_peek(&pstate, pstate.live_cart, address_at(address, j >> 3));
        append_bits(uint32_t(byte), std::min(8, bits - j));
      }
    }
    rec->used = 1;
    return bits;
  }
  if (channel == 256 || channel == 257) {
    // Rounded up to whole bytes and capped at 0x10000, so each address of the 64 KiB space is
    // visited at most once.
    const int32_t n = int32_t((int64_t(bits) + 7) / 8);
    for (int32_t i = 0; i < n && i < 0x10000; i++) {
      const int32_t at = address_at(address, i);
      mirl6_poke(&pstate, pstate.live_cart, at, mirl6_peek(&pstate, pstate.live_cart, at));
    }
    rec->used = 1;
    return bits;
  }
  if (channel == 0x800) return read_dropped(dropped_file, dropped_file_len, dropped_file_pos, address, bits);
  if (channel == 0x802) return read_dropped(dropped_image, dropped_image_len, dropped_image_pos, address, bits);
  if (channel == 0x808) {
    if (!sound_ring) sound_ring = static_cast<uint8_t*>(std::calloc(SERIAL_SOUND_RING, 1));
    if (!sound_ring) return 0;
    const int32_t n = bits / 8;
    // Each byte is stored before sound_count grows, so the mixer never reads a slot still being
    // written; the count is reloaded per byte because the mixer may drain it meanwhile. The return
    // is bits even when bytes are dropped.
    for (int32_t i = 0; i < n; i++) {
      const int32_t count = sound_count.load(std::memory_order_acquire);
      if (count >= SERIAL_SOUND_RING) break;  // full: new bytes are dropped
      const int32_t at = (sound_pos.load(std::memory_order_acquire) + count) % SERIAL_SOUND_RING;
      sound_ring[at] = uint8_t(mirl6_peek(&pstate, pstate.live_cart, address_at(address, i)));
      sound_count.fetch_add(1, std::memory_order_release);
    }
    rec->used = 1;
    return bits;
  }
  return 0;
}

// Ignored once the channel has been written to. Text is either a bare number, taken as the
// frequency, or space-separated key:value words such as "freq:1000 dma:5"; parsing stops at the
// first word without a colon and unknown keys are skipped.
void set_serial_parameters(int32_t channel, const char* text) {
  serial_channel_record* rec = channel_record(channel);
  if (!rec || !text || rec->used) return;
  // A text whose first character is at least '0' and whose second is below ':' is read as a bare
  // frequency; if sscanf finds no number the old frequency stays and nothing else is parsed.
  if (text[0] >= '0' && text[0] != '\0' && (text[1] < ':' )) {
    int32_t f = rec->freq;
    if (std::sscanf(text, "%d", &f) == 1) rec->freq = f;
    return;
  }
  const char* p = text;
  while (*p == ' ') p++;
  char word[1024];
  while (*p && std::sscanf(p, "%1023s", word) == 1) {
    char* colon = std::strchr(word, ':');
    if (!colon) break;
    *colon = '\0';
    int32_t v = 0;
    // The value must be a decimal integer; a word like "dma:x" changes nothing but parsing goes
    // on.
    if (std::sscanf(colon + 1, "%d", &v) == 1) {
      if (!std::strcmp(word, "freq")) rec->freq = v;
      else if (!std::strcmp(word, "dma")) rec->dma = v;
      else if (!std::strcmp(word, "type")) rec->type = v;
      else if (!std::strcmp(word, "brightness")) rec->brightness = v;
      else if (!std::strcmp(word, "invert")) rec->invert = v;
      else if (!std::strcmp(word, "leds")) rec->leds = v;
    }
    // Past this word, on to the next lower-case letter (the next key).
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
    while (*p && !std::islower(uint8_t(*p))) p++;
  }
}

// Empties the sound ring and resets the mixer; channel records and the stream are cleared only
// once the stream exists.
void serial_init_runtime() {
  sound_count.store(0, std::memory_order_release);
  sound_pos.store(0, std::memory_order_release);
  mix_counter = 0;
  mix_current = 128;
  if (!gpio_out) return;
  for (auto* r : channels)
    if (r) std::memset(r, 0, sizeof *r);
  empty_stream();
}

void serial_exit_runtime() {}

void serial_init_frame() { empty_stream(); }

// Replays the frame's blocks in order, sending each data byte of channels other than 255 to
// gpio_write on the pin equal to its channel, so the last byte written per channel is what stays
// in memory. The stream is then emptied for the next frame.
void serial_end_frame() {
  if (!gpio_out) return;
  close_block();
  int32_t at = 0;
  // Walks header by header; after close_block, block_data is the end of the last block.
  while (at + 4 <= block_data) {
    const int32_t c = gpio_out[at] | gpio_out[at + 1] << 8;
    const int32_t bits = gpio_out[at + 2] | gpio_out[at + 3] << 8;
    const int32_t bytes = (bits + 7) / 8;
    at += 4;
    if (c != 255)
      for (int32_t i = 0; i < bytes && at + i < SERIAL_STREAM_SIZE; i++) gpio_write(c, gpio_out[at + i]);
    at += bytes;
  }
  empty_stream();
}

// Charges 4 CPU per unit and hands n back, the same rate read_dropped charges per bit.
int32_t serial_return(int32_t n) {
  spend_cpu(n * 4);
  return n;
}

// Each ring byte is unsigned 8-bit audio centred on 128 and is held for four output samples.
// Example: byte 192 at volume 256 adds 16384 per sample before smoothing. An empty ring gives 128,
// which adds nothing.
void mix_serial_sound_buffer(int16_t* samples, int32_t count) {
  if (!sound_ring || count < 1 || vell_state.audio_silenced.load() != 0) return;
  if (sound_count.load(std::memory_order_acquire) <= 0) return;
  int32_t volume = vell_config_load_word(vconfig.sound_volume);
  // Clamped to 0-256, so (byte - 128) * volume stays within -32768 to 32512.
  volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
  // Bit 0x20 of 0x5f36 turns off the two-sample averaging.
  const bool raw = (pstate.memory[0x5f36] & 0x20) != 0;
  for (int32_t i = 0; i < count; i++) {
    if (mix_counter == 0) {
      // The count is acquired before the slot is read, pairing with the writer's release of the
      // count after it stored the byte.
      if (sound_count.load(std::memory_order_acquire) > 0) {
        const int32_t pos = sound_pos.load(std::memory_order_relaxed);
        mix_current = sound_ring[pos];
        sound_pos.store((pos + 1) % SERIAL_SOUND_RING, std::memory_order_release);
        sound_count.fetch_sub(1, std::memory_order_acq_rel);
      } else {
        mix_current = 128;
      }
    }
    mix_counter = (mix_counter + 1) & 3;
    int32_t v = (mix_current - 128) * volume;
    if (!raw) {
      const int32_t smoothed = (v + mix_previous) / 2;
      mix_previous = v;
      v = smoothed;
    }
    int32_t out = samples[i] + v;
    // Clamped to plus or minus 32767; -32768 is never produced.
    samples[i] = int16_t(out < -32767 ? -32767 : out > 32767 ? 32767 : out);
  }
}

// Adds source into destination sample by sample with the same plus or minus 32767 saturation.
void mirl6_mix_down(int16_t* destination, const int16_t* source, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    const int32_t v = destination[i] + source[i];
    destination[i] = int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
  }
}

// Replaces any earlier dropped file with a private copy of the file's bytes, read from the start;
// a null or empty file only clears it.
void serial_set_dropped_file(vell_file* file) {
  std::free(dropped_file);
  dropped_file = nullptr;
  dropped_file_len = dropped_file_pos = 0;
  if (!file || !file->data || file->size <= 0) return;
  dropped_file = static_cast<uint8_t*>(std::malloc(size_t(file->size)));
  if (!dropped_file) return;
  std::memcpy(dropped_file, file->data, size_t(file->size));
  dropped_file_len = file->size;
}

// Packs an 8-bit picture of at most 128x128 as width and height, each 16-bit little-endian, then
// the rows back to back. Example: 16x8 gives 4 + 128 = 132 bytes. Any other picture just clears
// the dropped image.
void serial_set_dropped_image_file(vell_bitmap* b) {
  std::free(dropped_image);
  dropped_image = nullptr;
  dropped_image_len = dropped_image_pos = 0;
  if (!b || b->depth != 8 || b->width <= 0 || b->height <= 0 || b->width > 128 || b->height > 128) return;
  const int32_t len = 4 + b->width * b->height;
  dropped_image = static_cast<uint8_t*>(std::malloc(size_t(len)));
  if (!dropped_image) return;
  dropped_image[0] = uint8_t(b->width);
  dropped_image[1] = uint8_t(b->width >> 8);
  dropped_image[2] = uint8_t(b->height);
  dropped_image[3] = uint8_t(b->height >> 8);
  for (int32_t y = 0; y < b->height; y++) std::memcpy(dropped_image + 4 + y * b->width, b->rows[y], size_t(b->width));
  dropped_image_len = len;
}

int32_t get_serial_file_remaining() { return dropped_file_len - dropped_file_pos; }
int32_t get_serial_image_file_remaining() { return dropped_image_len - dropped_image_pos; }

// Leaves the buffers allocated but makes both read as empty; they are freed by the next set call
// or by serial_release.
void reset_serial_file_buffers() {
  dropped_file_len = dropped_file_pos = 0;
  dropped_image_len = dropped_image_pos = 0;
}

void gpio_write(int32_t pin, int32_t value) {
  // Pins 0-127 are the GPIO bytes; channel blocks 128-254 land in raw bytes above them.
  if (pin < 0 || pin > 0xffff - 0x5f80) return;
  pstate.memory[0x5f80 + pin] = uint8_t(value);
}

int32_t gpio_read(int32_t pin) {
  if (pin < 0 || pin > 0xffff - 0x5f80) return 0;
  return pstate.memory[0x5f80 + pin];
}

void gpio_open() {}
void gpio_close() {}

int32_t serial_sound_buffer_len() { return sound_count.load(std::memory_order_acquire); }
void handle_dropped_file_html() {}

// Handles the pending dropped name once, clearing it at the end. In order: a file of at most 4 MiB
// that loads as a cart is discarded with a message; an idle console only gets a console line;
// names containing ".png", except qvm.png, become the dropped image in the screen's 16 colours;
// folders and files over SERIAL_STREAM_SIZE are refused; anything else becomes the dropped file.
void handle_dropped_file() {
  char* name = vell_state.dropped_file;
  if (!name[0]) return;
  const int64_t size = file_size(name);
  if (cart_record* cart = size >= 0 && size <= 0x400000 ? machine_hook.load_cart_any_format(name) : nullptr) {
    vell_destroy_mirl6_cart(cart);
    show_message("can not load", 2000);
  } else if (mirl6_serial_console_idle()) {
    machine_hook.print("could not load cartridge");
  } else if (contains_ci(name, "qvm.png")) {
    show_message("qvm.png not supported", 2000);
  } else if (contains_ci(name, ".png")) {
    // PNG files up to 0x4000000 bytes are decoded; the picture must be at most 128 pixels each
    // way.
    if (vell_bitmap* pic = size > 0 && size <= 0x4000000 ? vell_load_png(name) : nullptr) {
      if (pic->width > 128 || pic->height > 128) {
        show_message("image is too large (128 max)", 2000);
      } else if (vell_bitmap* indexed = vell_create_bitmap(pic->width, pic->height, 8)) {
        // The palette is item 1 of the resource pod, null when there is no pod.
        auto* pal = pstate.resource_pod
                        ? static_cast<vell_rgb_palette*>(vpod_get_item(pstate.resource_pod, 1, VPOD_PALETTE))
                        : nullptr;
        mirl6_convert_bitmap_to_screen_pal(pic, indexed, pal);
        serial_set_dropped_image_file(indexed);
        vell_destroy_bitmap(indexed);
      }
      vell_destroy_bitmap(pic);
    }
  } else if (size == -2) {
    show_message("can not load", 2000);  // a folder has no bytes to read
  } else if (size > SERIAL_STREAM_SIZE) {
    // The size is checked before reading: a huge file is never pulled into memory.
    show_message("file is too large (512k max)", 2000);
  } else if (vell_file* f = size >= 0 ? vell_load_file(name) : nullptr) {
    serial_set_dropped_file(f);
    vell_fclose(f);
  }
  name[0] = '\0';
}

// Frees every buffer and returns the indices to the no-block state, so the next use allocates from
// scratch.
void serial_release() {
  for (auto*& r : channels) {
    std::free(r);
    r = nullptr;
  }
  std::free(gpio_out);
  gpio_out = nullptr;
  std::free(dropped_file);
  std::free(dropped_image);
  dropped_file = dropped_image = nullptr;
  reset_serial_file_buffers();
  std::free(sound_ring);
  sound_ring = nullptr;
  sound_count = 0;
  sound_pos = 0;
  block_data = block_bits = stream_end = 0;
  block_count_at = -1;
  previous_channel = -1;
}

// Only the running flag and the machine mode are tested.
int32_t mirl6_serial_console_idle() {
  return !runner.cart_running && runner.machine_mode == MODE_CONSOLE;
}

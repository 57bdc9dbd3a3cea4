// Serial channels: bit streams played into the GPIO bytes at the frame end (channels 0-255), a
// dropped file or picture to read (0x800, 0x802), 8-bit sound into the mix (0x808); and the
// handling of files dropped on the window.
#pragma once

#include <atomic>
#include <cstdint>

struct vell_file;
struct vell_bitmap;

constexpr int32_t SERIAL_CHANNEL_COUNT = 4096;
constexpr int32_t SERIAL_STREAM_SIZE = 524288;
constexpr int32_t SERIAL_SOUND_RING = 2048;

struct serial_channel_record {
  int32_t channel, bank, index;
  int32_t dma, freq, type, brightness, invert, leds;
  int32_t used;
};
// Null until the channel's first use; channels outside 0-4095 have none.
const serial_channel_record* get_serial_channel(int32_t channel);

int32_t write_to_serial_channel(int32_t channel, int32_t address, int32_t bits);
void set_serial_parameters(int32_t channel, const char* text);
void serial_init_runtime();
void serial_exit_runtime();
void serial_end_frame();
void serial_init_frame();
int32_t serial_return(int32_t n);
// The post-mix hook (audio thread): adds the sound stream to count int16 samples.
void mix_serial_sound_buffer(int16_t* samples, int32_t count);
void mirl6_mix_down(int16_t* destination, const int16_t* source, int32_t count);
void serial_set_dropped_file(vell_file* file);
void serial_set_dropped_image_file(vell_bitmap* bitmap);
int32_t get_serial_file_remaining();
int32_t get_serial_image_file_remaining();
void reset_serial_file_buffers();
void allocate_channel(int32_t channel);
// GPIO byte `pin` (0-127 at 0x5f80-0x5fff) in raw memory; blocks of channels 128-254 reach the raw
// bytes just above. Pins outside the 64 KiB memory are ignored (read as 0).
void gpio_write(int32_t pin, int32_t value);
int32_t gpio_read(int32_t pin);
// Bytes waiting in the serial sound ring (stat).
int32_t serial_sound_buffer_len();
void gpio_open();
void gpio_close();
void handle_dropped_file();
void handle_dropped_file_html();
// Non-zero while the console view is idle (no cart running, machine mode and view 0): a dropped
// file then only gets a console line.
int32_t mirl6_serial_console_idle();
// Serial state back to the start (frees the stream, channels, dropped data and ring).
void serial_release();

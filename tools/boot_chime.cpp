// Renders the boot sound (sound effect 0 of the system cart) through the mixer's own playback and
// recording path into a WAV, and draws its spectrogram: build/boot-chime.wav and .png. The system
// cart is read with the asset reader; its first "__sfx__" line is decoded as the text cart does.
// Usage: mirl6_boot_chime <assets folder> <out.wav> <out.png>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/assets.h"
#include "tools/sound_files.h"
#include "vell/core/mem.h"
#include "vell/core/numeric.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/lifetime/lifetime.h"
#include "vell/sound/playback.h"

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hex_at(const std::string& line, size_t at, size_t digits) {
  int v = 0;
  for (size_t i = 0; i < digits; i++) {
    const int d = at + i < line.size() ? hex(line[at + i]) : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The first effect line of the "__sfx__" section into an effect; false when there is none.
bool read_sfx0(const std::string& cart_text, sfx_record* s) {
  const size_t at = cart_text.find("\n__sfx__\n");
  if (at == std::string::npos) return false;
  const size_t start = at + 9, end = cart_text.find('\n', start);
  const std::string line = cart_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (line.size() < 168) return false;
  const int flags = hex_at(line, 0, 2), speed = hex_at(line, 2, 2), loop_start = hex_at(line, 4, 2),
            loop_end = hex_at(line, 6, 2);
  if (flags < 0 || speed < 0 || loop_start < 0 || loop_end < 0) return false;
  *s = {};
  s->filters = flags & 0xFE;
  s->editor_mode = flags & 1;
  s->speed = speed;
  s->loop_start = loop_start;
  s->loop_end = loop_end;
  for (int i = 0; i < 32; i++) {
    const size_t n = 8 + 5 * size_t(i);
    const int pitch = hex_at(line, n, 2), wave = hex_at(line, n + 2, 1), volume = hex_at(line, n + 3, 1),
              effect = hex_at(line, n + 4, 1);
    if (pitch < 0 || wave < 0 || volume < 0 || effect < 0) return false;
    s->notes[i] = {pitch & 63, wave & 7, volume & 7, effect & 7, (wave & 8) || (effect & 8) ? 128 : 0};
  }
  return true;
}

}  // namespace

// The library's application hooks and the machine the mixer asks about: none here.
void vell_main_init(int, char**) {}
void vell_main_update() {}
void vell_main_draw() {}
void vell_main_exit() {}
uint32_t vell_host_audio_register(int32_t) { return 0; }
uint32_t vell_host_music_channel_mask() { return 0; }

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <assets folder> <out.wav> <out.png>\n", argv[0]);
    return 2;
  }
  std::string cart_text;
  try {
    cart_text = mirl6_assets::load_assets(argv[1]).system_cart;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  auto* cart = static_cast<cart_sound*>(vell_calloc(int32_t(sizeof(cart_sound))));
  if (!cart || !read_sfx0(cart_text, &cart->sfx[0])) {
    std::fprintf(stderr, "the system cart has no readable sound effect 0\n");
    return 1;
  }
  vell_config_store_word(vconfig.sound_volume, 256);
  vell_config_store_word(vconfig.music_volume, 256);
  vell_config_store_word(vconfig.mixer_console_mode, 1);
  vell_sound_init(22050, 1);  // no platform device: rendered by hand below
  vell_state.requested_audio_rate = 22050;
  vell_state.requested_audio_channels = 1;
  vell_random_set_seeds(1, 1);

  vell_play_sfx(&cart->sfx[0], cart);
  vell_audio_rec();
  std::vector<int16_t> buffer(1024);
  int tail = 0;
  // Until the effect has ended, then a quarter second for its echo to die away (10 s at most).
  for (int b = 0; b < 22050 * 10 / 1024 && tail < 6; b++) {
    vell_mixer_callback_0(nullptr, buffer.data(), 2 * int(buffer.size()));
    if (!ms0[0].sfx) tail++;
  }
  vell_file* rec = vell_audio_end();
  if (!rec || rec->size < 2) {
    std::fprintf(stderr, "nothing was recorded\n");
    return 1;
  }
  std::vector<int16_t> samples(size_t(rec->size / 2));
  for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(rec->data[2 * i] | rec->data[2 * i + 1] << 8);
  if (!sound_files::write_wav(argv[2], samples) || !sound_files::write_spectrogram(argv[3], samples)) {
    std::fprintf(stderr, "cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  std::printf("boot chime: %zu samples (%.2f s)\n", samples.size(), samples.size() / 22050.0);
  vell_free(cart);
  return 0;
}

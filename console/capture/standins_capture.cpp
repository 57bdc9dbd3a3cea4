// Stand-ins for the services the captures call (declared in console/services.h) until their owners
// land: the application's title, glitch and capture words, printh's file output folder, the mixer
// and its recording. Each does the smallest thing that keeps the captures sane.
#include <cstdio>
#include <cstring>

#include "console/machine/state.h"

#include "console/services.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/files/pod.h"
#include "vell/platform/host.h"

// Replaced by the application's: the text of item 4 of the resource pod, "" without one.
const char* get_embedded_cart_title() {
  auto* f = pstate.resource_pod ? static_cast<vell_file*>(vpod_get_item(pstate.resource_pod, 4, VPOD_FILE)) : nullptr;
  if (!f || !f->data || f->size <= 0) return "";
  static char title[256];
  const int32_t n = f->size < int32_t(sizeof title) - 1 ? f->size : int32_t(sizeof title) - 1;
  std::memcpy(title, f->data, size_t(n));
  title[n] = '\0';
  return title;
}

// Replaced by the application's frame composition.
void draw_extpal_glitch(vell_bitmap*) {}

namespace {
int32_t capture_words[6] = {3, 3, 16, 0, 0, 0};  // the application's defaults
}  // namespace

// Replaced by the application record's fields of the same names.
int32_t& app_capture_setting(app_capture_word word) { return capture_words[int(word) % 6]; }

// Replaced by printh's file output folder: appdata/<title>/ in the app-data folder.
void prefix_with_file_output_path(const char* name, char* out) {
  char folder[1024];
  vell_prefix_with_appdata_path("appdata/", folder);
  vell_mkdir(folder);
  vell_prefix_with_appdata_path("appdata/mirl-6/", folder);
  vell_mkdir(folder);
  std::snprintf(out, 1024, "%s%s", folder, name ? name : "");
}

namespace {
vell_file* recording = nullptr;
}  // namespace

// Replaced by the mixer: silence, appended to the recording while one runs.
void vell_mixer_callback_0(void*, int16_t* stream, int len) {
  if (!stream || len <= 0) return;
  for (int i = 0; i < len / 2; i++) stream[i] = 0;
  if (vell_state.recording.load() && recording) vell_fwrite_int16s(stream, len / 2, recording);
}

// Replaced by the sound system's recording.
void vell_audio_rec() {
  if (!recording) recording = vell_create_buffer(352000);
  if (!recording) return;
  recording->size = 0;
  recording->position = 0;
  vell_state.recording = 1;
}

// Replaced by the sound system's recording.
vell_file* vell_audio_end() {
  if (!vell_state.recording.load()) return nullptr;
  vell_state.recording = 0;
  return recording;
}

// Replaced by the mixer's music playback: no music plays.
void vell_play_mirl6_song(cart_record*, int, int) {}
int vell_music_is_playing() { return 0; }

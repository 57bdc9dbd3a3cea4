// Starting, stopping and asking about what the mixer plays: sound effects, cart music with its
// fade, library sounds, module music objects and the recording of the output. Main thread only;
// each operation takes one level of the audio lock (which nests) around its channel work.
#pragma once

#include <atomic>
#include <cstdint>

#include "vell/sound/mixer.h"

struct vell_sound;
struct vell_file;
struct vmusic;
struct xm_module;

// ---- Sound effects ------------------------------------------------------------------------------

// sfx null stops (channel -1: every console channel, or all 16 outside console mode); length 0 or
// -1 plays every note; channel -1 picks one. The channel used, or -1.
int vell_play_sfx_ex(sfx_record* sfx, int offset, int length, cart_sound* owner, int channel);
void vell_play_sfx(sfx_record* sfx, cart_sound* owner);
void vell_stop_sfx(sfx_record* sfx);  // wherever it plays; null: every non-music channel
void vell_release_looping_mirl6_channel(int channel);  // -1: all 16
void vell_stop_all_sounds();
int vell_sfx_is_playing(sfx_record* sfx);
int vell_get_sfx_playing_note(sfx_record* sfx);  // -1 when it plays nowhere
sfx_record* vell_get_mirl6_channel_sfx(int channel);  // null when idle (or no such channel)
// The state of a channel (-1: the music channel furthest on) as heard at time t_ms.
mixer_state_record* vell_get_mirl6_mixer_state(int channel, int t_ms);
// A channel clear: nothing plays on it afterwards.
void vell_clear_channel(mixer_channel* channel);

// ---- Music and fades ----------------------------------------------------------------------------

extern std::atomic<int32_t> fade_vol;  // 0..0x10000; the audio thread reads it
extern int32_t fade0, fade1, fade_len, fade_start_t;

void vell_play_mirl6_song(cart_sound* cart, int n, int fade_ms);
void vell_stop_mirl6_song(cart_sound* cart);  // the cart's music channels; null: all music
void vell_update_music_fading();
// Fades all music out over fade_ms (0: at once); at silence module music and every music channel stop.
void vmusic_stop(vmusic* music, int32_t fade_ms);
int vell_music_is_playing();
int vell_music_get_fading_state();  // 0 none, 1 fading in, 2 fading out
int vell_mirl6_song_is_playing(cart_sound* cart);
int vell_get_mirl6_song_ticks();
int vell_get_mirl6_song_pattern();          // the playing pattern, -1 when none
int vell_get_mirl6_song_patterns_played();  // patterns finished since the song started

// ---- Library sounds -----------------------------------------------------------------------------

void vell_play_sound(vell_sound* sound);
void vell_stop_sound(vell_sound* sound);
// Clears every channel that plays the sound (its destruction is next).
void vell_sound_forget(vell_sound* sound);
int vell_sound_is_playing(vell_sound* sound);
void vsound_set_volume(vell_sound* sound, uint32_t volume);
int vell_get_sound_position(vell_sound* sound);
void vell_set_sound_position(vell_sound* sound, int position);
int vell_sound_status(vell_sound* sound);
int vell_any_sound_is_playing();

// ---- Module music objects -----------------------------------------------------------------------

struct vmusic {
  xm_module* module;  // owned; null when none
};

extern vmusic* vell_current_music;

vmusic* vell_create_music();
void vell_destroy_music(vmusic* music);
int vmusic_load(vmusic* music, const char* name);
int vmusic_load_from_file(vmusic* music, vell_file* file);
void vmusic_play(vmusic* music, int fade_ms, int order, int loop);
void disable_music(vmusic* music);
vmusic* vell_get_current_music();

// ---- Recording ----------------------------------------------------------------------------------

extern vell_file* vell_audio_buffer;
void vell_audio_rec();
vell_file* vell_audio_end();  // null when not recording; the buffer stays the sound system's
